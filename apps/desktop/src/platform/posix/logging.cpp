#include "platform/posix/logging.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

namespace tolvane::platform {

namespace {

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Warn: return spdlog::level::warn;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

LogLevel from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return LogLevel::Trace;
    case spdlog::level::debug: return LogLevel::Debug;
    case spdlog::level::info: return LogLevel::Info;
    case spdlog::level::warn: return LogLevel::Warn;
    default: return LogLevel::Error;
  }
}

// Writes all of data, retrying after interruptions and short writes.
// Returns the number of bytes written.
std::size_t write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool plain_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// The sink behind every logger: formats the line and writes it to standard
// output and to the log file, one line at a time under the sink's lock.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LineSink(bool to_stdout, std::unique_ptr<LogFile> file) : to_stdout_(to_stdout), file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line = format_log_line(msg.time, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                       from_spdlog(msg.level),
                                       std::string_view(msg.payload.data(), msg.payload.size()));
    if (to_stdout_) write_all(STDOUT_FILENO, line);
    if (file_) file_->write_line(line);
  }
  void flush_() override {}

 private:
  bool to_stdout_;
  std::unique_ptr<LogFile> file_;
};

struct Service {
  std::mutex mutex;
  std::shared_ptr<LineSink> sink;
  spdlog::level::level_enum level = spdlog::level::info;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

// Never destroyed: tasks on other threads may still log while the process
// runs its exit handlers.
Service& service() {
  static Service* s = new Service;
  return *s;
}

// The most verbose level written, or -1 before init_logging.
std::atomic<int> g_max_level{-1};

}  // namespace

const char* log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_log_line(std::chrono::system_clock::time_point time, std::string_view target, LogLevel level,
                            std::string_view message) {
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(time));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line;
  line.reserve(40 + target.size() + message.size());
  line += stamp;
  line += '[';
  line += target;
  line += "][";
  line += log_level_name(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

// ---- LogFile ----------------------------------------------------------------

LogFile::LogFile(std::filesystem::path path, std::uint64_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {}

LogFile::~LogFile() { close_fd(); }

void LogFile::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool LogFile::open() {
  close_fd();
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  struct stat st{};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close_fd();
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  if (size_ >= max_bytes_) return open_fresh();
  return true;
}

// Deletes the file (never moves it aside) and begins a new, empty one.
bool LogFile::open_fresh() {
  close_fd();
  ::unlink(path_.c_str());
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void LogFile::write_line(std::string_view line) {
  if (fd_ < 0) return;
  if (size_ > 0 && size_ + line.size() > max_bytes_) {
    if (!open_fresh()) return;
  }
  size_ += write_all(fd_, line);
}

// ---- the service ---------------------------------------------------------------

std::optional<std::filesystem::path> app_log_dir(const std::string& identifier) {
  if (!plain_folder_name(identifier)) return std::nullopt;
#if defined(__APPLE__)
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Library" / "Logs" / identifier;
#else
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::filesystem::path(state) / identifier;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "state" / identifier;
#endif
}

LogConfig default_log_config(const std::string& identifier, const std::string& product_name) {
  LogConfig config;
  if (auto dir = app_log_dir(identifier); dir && plain_folder_name(product_name)) {
    config.file = *dir / (product_name + ".log");
  }
  return config;
}

void init_logging(const LogConfig& config) {
  std::unique_ptr<LogFile> file;
  if (config.file) {
    std::error_code ec;
    std::filesystem::create_directories(config.file->parent_path(), ec);
    file = std::make_unique<LogFile>(*config.file, config.max_file_bytes);
    if (!file->open()) file.reset();
  }
  Service& s = service();
  std::lock_guard lock(s.mutex);
  s.sink = std::make_shared<LineSink>(config.to_stdout, std::move(file));
  s.level = to_spdlog(config.level);
  s.loggers.clear();
  g_max_level.store(static_cast<int>(config.level), std::memory_order_release);
}

bool enabled(LogLevel level) {
  return static_cast<int>(level) <= g_max_level.load(std::memory_order_acquire);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::shared_ptr<spdlog::logger> logger;
  {
    Service& s = service();
    std::lock_guard lock(s.mutex);
    if (!s.sink) return;
    auto& slot = s.loggers[std::string(target)];
    if (!slot) {
      slot = std::make_shared<spdlog::logger>(std::string(target), s.sink);
      slot->set_level(s.level);
    }
    logger = slot;
  }
  logger->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace tolvane::platform
