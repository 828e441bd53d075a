/*
 * Tests the POSIX logging pieces: the layout of one line, the size rules of the log file, the
 * global logging service, and where the log folder goes. Line tests call format_log_line directly
 * with fixed UTC times. File tests drive a LogFile in a temporary folder. Service tests call
 * init_logging again in each test, log through the level functions, and read the file back.
 */
#include "platform/posix/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "../support/temp_dir.h"

namespace tolvane::platform {
namespace {

using testing::TempDir;
using testing::read_file;
using testing::write_file;

// Builds a time point from a civil date and time read as UTC, with no time zone involved.
std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST(LogLine, Layout) {
  struct Case {
    LogLevel level;
    std::string target, message, expected;
  } cases[] = {
      {LogLevel::Info, "tolvane_lib::sidecar", "[tolvane] server ready on 8899",
       "[2024-03-05][07:08:09][tolvane_lib::sidecar][INFO] [tolvane] server ready on 8899\n"},
      {LogLevel::Error, "t", "x", "[2024-03-05][07:08:09][t][ERROR] x\n"},
      {LogLevel::Warn, "t", "", "[2024-03-05][07:08:09][t][WARN] \n"},
      {LogLevel::Debug, "t", "{} {0} %s", "[2024-03-05][07:08:09][t][DEBUG] {} {0} %s\n"},
      {LogLevel::Trace, "t", "progress\r", "[2024-03-05][07:08:09][t][TRACE] progress\r\n"},
  };
  for (const auto& c : cases) {
    // The 999 ms are dropped, not rounded, so the seconds still read 09. The message goes out
    // unchanged, braces, percent and CR included, with one LF added.
    EXPECT_EQ(format_log_line(utc(2024, 3, 5, 7, 8, 9) + std::chrono::milliseconds(999), c.target, c.level, c.message),
              c.expected);
  }
  EXPECT_EQ(format_log_line(utc(1999, 12, 31, 23, 59, 59), "a", LogLevel::Info, "b"),
            "[1999-12-31][23:59:59][a][INFO] b\n");
}

TEST(LogLine, ClockIsUtcWhateverTheTimeZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  // These zones lie on both sides of UTC, so a clock using local time would move the date or hour.
  for (const char* tz : {"Pacific/Kiritimati", "America/Los_Angeles", "UTC"}) {
    setenv("TZ", tz, 1);
    tzset();
    EXPECT_EQ(format_log_line(utc(2024, 1, 1, 0, 30, 0), "t", LogLevel::Info, "m"),
              "[2024-01-01][00:30:00][t][INFO] m\n")
        << tz;
  }
  // TZ is restored and reread so later tests see the usual zone.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Size rules of the file, with the real limit.
TEST(LogFileRules, StartAndLineRotation) {
  struct Case {
    const char* name;
    std::size_t existing;                 // bytes already in the file
    std::vector<std::size_t> lines;       // lengths of the lines written, LF included
    std::size_t size_after_open;
    std::size_t final_size;
    std::size_t final_lines;              // lines of this run in the final file
  } cases[] = {
      {"40000 at start is deleted", 40000, {}, 0, 0, 0},
      {"39999 at start is kept", 39999, {}, 39999, 39999, 0},
      {"39999 then a line rotates", 39999, {2}, 39999, 2, 1},
      {"39990 + 20 starts a new file", 39990, {20}, 39990, 20, 1},
      {"39990 + 10 reaches 40000 exactly", 39990, {10}, 39990, 40000, 1},
      {"a long line to an empty file is written whole", 0, {40010}, 0, 40010, 1},
      {"the line after a long one rotates", 0, {40010, 5}, 0, 5, 1},
      {"filling up then rotating", 0, {20000, 20000, 1}, 0, 1, 1},
  };
  // The cases show the rules with a 40000-byte limit. A file of 40000 bytes or more is deleted at
  // open. A line that would push a non-empty file past the limit starts a new file, so 39990 + 20
  // rotates while 39990 + 10 = 40000 still fits. A line longer than the limit goes whole into an
  // empty file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "Tolvane.log";
    if (c.existing) write_file(path, std::string(c.existing, 'o'));
    LogFile file(path, kMaxLogFileBytes);
    ASSERT_TRUE(file.open());
    EXPECT_EQ(file.size(), c.size_after_open);
    EXPECT_EQ(std::filesystem::file_size(path), c.size_after_open);
    std::string last;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      last = std::string(c.lines[i] - 1, static_cast<char>('a' + i)) + "\n";
      file.write_line(last);
    }
    std::string content = read_file(path);
    EXPECT_EQ(content.size(), c.final_size);
    EXPECT_EQ(file.size(), c.final_size);
    std::size_t ours = 0;
    // The existing content is all 'o' with no LF, so counting LFs counts only this run's lines.
    for (char ch : content) ours += ch == '\n';
    EXPECT_EQ(ours, c.final_lines);
    if (!last.empty()) {
      EXPECT_EQ(content.substr(content.size() - last.size()), last);
    }
  }
}

TEST(LogFileRules, CreatedReadWriteForAllBeforeUmask) {
  TempDir dir;
  mode_t old = umask(022);
  {
    LogFile file(dir / "a.log", kMaxLogFileBytes);
    ASSERT_TRUE(file.open());
  }
  umask(0);
  {
    LogFile file(dir / "b.log", kMaxLogFileBytes);
    ASSERT_TRUE(file.open());
  }
  umask(old);
  struct stat a{}, b{};
  ASSERT_EQ(stat((dir / "a.log").c_str(), &a), 0);
  ASSERT_EQ(stat((dir / "b.log").c_str(), &b), 0);
  // The file is created with mode 0666 before the umask: 0666 & ~022 gives 0644, and with umask 0
  // it stays 0666.
  EXPECT_EQ(a.st_mode & 0777, 0644u);
  EXPECT_EQ(b.st_mode & 0777, 0666u);
}

TEST(LogFileRules, UnopenableFileIsReported) {
  TempDir dir;
  write_file(dir / "file", "x");
  // A regular file sits where a folder is needed, so open fails, and write_line afterwards must do
  // nothing.
  LogFile file(dir / "file" / "Tolvane.log", kMaxLogFileBytes);
  EXPECT_FALSE(file.open());
  file.write_line("ignored\n");  // no crash
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LoggingService, LevelFilterFileAndFolderCreation) {
  TempDir dir;
  LogConfig config;
  config.to_stdout = false;
  config.file = dir / "state" / "com.example.app" / "Tolvane.log";
  // init_logging creates the missing state and app folders. At the level it is left with, Error to
  // Info pass while Debug and Trace are dropped.
  init_logging(config);
  EXPECT_TRUE(enabled(LogLevel::Error));
  EXPECT_TRUE(enabled(LogLevel::Info));
  EXPECT_FALSE(enabled(LogLevel::Debug));
  log_error("a::b", "one");
  log_warn("a::b", "two");
  log_info("c", "three {}");
  log_debug("c", "dropped");
  log_trace("c", "dropped");
  auto lines = lines_of(read_file(*config.file));
  ASSERT_EQ(lines.size(), 3u);
  // Captures target, level and message; the {} in "three {}" shows that messages are not treated
  // as format strings.
  std::regex layout(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]*)\]\[([A-Z]+)\] (.*))");
  const char* expected[][3] = {{"a::b", "ERROR", "one"}, {"a::b", "WARN", "two"}, {"c", "INFO", "three {}"}};
  for (std::size_t i = 0; i < 3; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, layout)) << lines[i];
    EXPECT_EQ(m[1], expected[i][0]);
    EXPECT_EQ(m[2], expected[i][1]);
    EXPECT_EQ(m[3], expected[i][2]);
  }
}

TEST(LoggingService, SameLinesOnStdoutAndFile) {
  TempDir dir;
  LogConfig config;
  config.file = dir / "Tolvane.log";
  init_logging(config);
  ::testing::internal::CaptureStdout();
  log_info("t", "hello");
  log_warn("t", "world");
  std::string out = ::testing::internal::GetCapturedStdout();
  // With stdout left on, the same bytes go to both outputs.
  EXPECT_EQ(out, read_file(*config.file));
  EXPECT_EQ(lines_of(out).size(), 2u);
}

TEST(LoggingService, UnwritableFolderLogsToStdoutOnly) {
  TempDir dir;
  write_file(dir / "not-a-folder", "x");
  LogConfig config;
  config.file = dir / "not-a-folder" / "id" / "Tolvane.log";
  init_logging(config);
  ::testing::internal::CaptureStdout();
  // The folder cannot be created beneath a regular file, yet the line still reaches stdout.
  log_info("t", "still here");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[t][INFO] still here\n"), std::string::npos);
}

TEST(LoggingService, LinesFromManyThreadsStayWhole) {
  TempDir dir;
  LogConfig config;
  config.to_stdout = false;
  config.file = dir / "Tolvane.log";
  // 1200 lines of 134 bytes make 160800 bytes, so the limit is raised well above that, and no
  // rotation drops lines.
  config.max_file_bytes = 1 << 24;
  init_logging(config);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 300; ++i) log_info("t" + std::to_string(t), std::string(100, static_cast<char>('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  auto lines = lines_of(read_file(*config.file));
  ASSERT_EQ(lines.size(), 1200u);
  // \2{99} demands 100 copies of one letter, so a line mixed with another thread's bytes fails.
  // The letter must also match the thread named in the target.
  std::regex whole(R"(\[[-0-9]{10}\]\[[:0-9]{8}\]\[t([0-3])\]\[INFO\] ([a-d])\2{99})");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    EXPECT_EQ(m[1].str()[0] - '0', m[2].str()[0] - 'a');
  }
}

TEST(LogFolder, FromStateHomeOrHome) {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";

  setenv("XDG_STATE_HOME", "/var/state-test", 1);
  // An absolute XDG_STATE_HOME is used as is. Without it, or when it is relative, the folder falls
  // back to HOME/.local/state.
  EXPECT_EQ(app_log_dir("com.example.app"), std::filesystem::path("/var/state-test/com.example.app"));
  EXPECT_EQ(default_log_config("com.example.app", "Tolvane").file,
            std::filesystem::path("/var/state-test/com.example.app/Tolvane.log"));
  unsetenv("XDG_STATE_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(app_log_dir("com.example.app"), std::filesystem::path("/home/someone/.local/state/com.example.app"));
  setenv("XDG_STATE_HOME", "relative/ignored", 1);
  EXPECT_EQ(app_log_dir("com.example.app"), std::filesystem::path("/home/someone/.local/state/com.example.app"));
  // Ids that are empty, dot or dot-dot, or that contain a slash, give no folder, and a bad file
  // name gives no file.
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(app_log_dir(bad)) << bad;
  EXPECT_FALSE(default_log_config("com.example.app", "../x").file);

  if (xdg) setenv("XDG_STATE_HOME", saved_xdg.c_str(), 1); else unsetenv("XDG_STATE_HOME");
  if (home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
}  // namespace tolvane::platform
