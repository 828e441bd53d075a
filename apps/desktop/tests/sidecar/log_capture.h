// Sends the log to a file of the test's own and reads it back, each line
// without its date and time.
#pragma once

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/logging.h"
#include "../support/temp_dir.h"

namespace tolvane::testing {

class LogCapture {
 public:
  LogCapture() {
    platform::LogConfig config;
    config.to_stdout = false;
    config.file = dir_ / "Tolvane.log";
    config.max_file_bytes = 1 << 24;
    init_logging(config);
  }

  // "[target][LEVEL] message" per line; the message keeps a carriage return.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_ / "Tolvane.log"));
    for (std::string line; std::getline(in, line);) {
      out.push_back(line.size() >= 22 ? line.substr(22) : line);  // "[YYYY-MM-DD][HH:MM:SS]"
    }
    return out;
  }

  std::size_t count(const std::string& line) const {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
  }

  // Waits (with a generous deadline, for failures only) until the condition
  // holds for the log's lines.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& condition) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(lines())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition(lines());
  }
  bool wait_for_count(const std::string& line, std::size_t n) const {
    return wait_until([&](const std::vector<std::string>&) { return count(line) >= n; });
  }

 private:
  TempDir dir_;
};

}  // namespace tolvane::testing
