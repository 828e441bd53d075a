// The C++ tests' IPC resolver: it keeps every answer a call gives, in order,
// each as its prefix (resolved or rejected) followed by the JSON or the
// message.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"

namespace tolvane::test_support {

class RecordingResolver : public platform::IpcResolver {
 public:
  explicit RecordingResolver(std::string resolved = "resolve:", std::string rejected = "reject:")
      : resolved_(std::move(resolved)), rejected_(std::move(rejected)) {}
  void resolve_json(std::string json) override { record(resolved_ + json); }
  void reject(std::string message) override { record(rejected_ + message); }
  std::vector<std::string> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  // The last answer; "" before any.
  std::string last() const {
    std::lock_guard lock(mutex_);
    return answers_.empty() ? std::string() : answers_.back();
  }

 private:
  void record(std::string answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  const std::string resolved_, rejected_;
  mutable std::mutex mutex_;
  std::vector<std::string> answers_;
};

}  // namespace tolvane::test_support
