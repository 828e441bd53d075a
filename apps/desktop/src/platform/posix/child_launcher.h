// The child-process launcher on POSIX systems: executables beside the shell's
// own executable, started with piped standard streams. Each run has a waiter
// thread that reaps the process and a reader thread that turns its output into
// line events; the run's channel ends after its one Terminated event.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/result.h"

namespace tolvane::platform {

// The folder that holds the running executable (from /proc/self/exe).
Result<std::filesystem::path> executable_dir();

class PosixChildLauncher final : public ChildLauncher {
 public:
  // Resolves executables in executable_dir().
  PosixChildLauncher() = default;
  // Resolves executables in a fixed folder instead.
  explicit PosixChildLauncher(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // The command for the executable `name` (a plain file name) in the folder.
  Result<Command> sidecar(const std::string& name) override;
  // Starts the program without arguments, in the inherited working folder,
  // with the inherited environment plus command.env (each variable set in
  // order, replacing an inherited one of the same name), and standard input,
  // output and error connected to pipes. Fails with the system's error text.
  Result<Spawned> spawn(const Command& command) override;

 private:
  std::optional<std::filesystem::path> dir_;
};

namespace detail {
// Takes the next complete line off the front of buffer: up to and including
// the first line feed, or, when the buffer holds no line feed, up to and
// including the first carriage return. Nothing when neither is there.
std::optional<std::string> take_line(std::string& buffer);
}  // namespace detail

}  // namespace tolvane::platform
