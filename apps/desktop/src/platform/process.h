// The child-process launcher: executables shipped beside the shell's own
// executable, started with piped standard streams; their output arrives as
// line events on a channel that ends after the run's last event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tolvane::platform {

struct CommandEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind;
  std::string bytes;            // Stdout/Stderr: one line, end character included
  std::string error;            // Error: the launcher's report
  std::optional<int32_t> code;  // Terminated: exit status when it exited normally
  std::optional<int32_t> signal;  // Terminated: the signal that ended it
};

// Receiving end of one run's events. recv() blocks until the next event and
// returns nothing once the channel has ended (after Terminated).
class CommandEvents {
 public:
  virtual ~CommandEvents() = default;
  virtual std::optional<CommandEvent> recv() = 0;
};

// Owns the write end of the child's standard input. Destroying it closes that
// pipe; it never signals, kills or waits for the process.
class ChildHandle {
 public:
  virtual ~ChildHandle() = default;
  virtual int pid() const = 0;
};

struct Command {
  std::string program;  // absolute path of the executable
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment, in order
};

struct Spawned {
  std::unique_ptr<CommandEvents> events;
  std::unique_ptr<ChildHandle> child;
};

class ChildLauncher {
 public:
  virtual ~ChildLauncher() = default;
  // The command for an executable beside the shell's own executable.
  virtual Result<Command> sidecar(const std::string& name) = 0;
  virtual Result<Spawned> spawn(const Command& command) = 0;
};

}  // namespace tolvane::platform
