// The logging service: one line per record, to standard output and to a log
// file that is kept under a size limit by deleting it and starting afresh.
//
// Line layout: [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message, then a line
// feed; the clock is UTC whatever the system's time zone.
//
// Nothing is logged before init_logging() is called. Safe from any thread;
// each line is written whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
const char* log_level_name(LogLevel level);

inline constexpr std::uint64_t kMaxLogFileBytes = 40000;

struct LogConfig {
  LogLevel level = LogLevel::Info;  // records above this level are dropped
  bool to_stdout = true;
  std::optional<std::filesystem::path> file;  // none: standard output only
  std::uint64_t max_file_bytes = kMaxLogFileBytes;
};

// The user's log folder for the application: on Linux
// $XDG_STATE_HOME (default ~/.local/state)/<identifier>, on macOS
// ~/Library/Logs/<identifier>. Nothing when no home folder is known or the
// identifier is not a plain folder name.
std::optional<std::filesystem::path> app_log_dir(const std::string& identifier);

// The standard configuration: level Info, standard output, and the file
// "<product name>.log" in app_log_dir(identifier) when that is known.
LogConfig default_log_config(const std::string& identifier, const std::string& product_name);

// Sets up (or replaces) the logging service. The log file's folder is created
// when missing; when the file cannot be opened, logging goes on to standard
// output alone.
void init_logging(const LogConfig& config);

// Whether a record at the level would be written.
bool enabled(LogLevel level);

void log(LogLevel level, std::string_view target, std::string_view message);
inline void log_error(std::string_view target, std::string_view message) { log(LogLevel::Error, target, message); }
inline void log_warn(std::string_view target, std::string_view message) { log(LogLevel::Warn, target, message); }
inline void log_info(std::string_view target, std::string_view message) { log(LogLevel::Info, target, message); }
inline void log_debug(std::string_view target, std::string_view message) { log(LogLevel::Debug, target, message); }
inline void log_trace(std::string_view target, std::string_view message) { log(LogLevel::Trace, target, message); }

// One record as its line, the final line feed included.
std::string format_log_line(std::chrono::system_clock::time_point time, std::string_view target, LogLevel level,
                            std::string_view message);

// The log file and its size rule. Not thread-safe on its own: the logging
// service calls it under its lock.
class LogFile {
 public:
  LogFile(std::filesystem::path path, std::uint64_t max_bytes);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens the file for appending (created with mode 0666 before the umask).
  // A file already at max_bytes or more is deleted and begun anew. False when
  // the file cannot be opened.
  bool open();
  bool is_open() const { return fd_ >= 0; }
  // Appends one line whole. When the file is not empty and the line would take
  // it beyond max_bytes, the file is deleted first and the line starts a new
  // one.
  void write_line(std::string_view line);
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool open_fresh();
  void close_fd();

  std::filesystem::path path_;
  std::uint64_t max_bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace tolvane::platform
