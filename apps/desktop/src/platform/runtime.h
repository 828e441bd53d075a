// The async run time: a worker pool for tasks and a separate pool for
// blocking work (sleeps, file and network I/O that would hold a worker).
#pragma once

#include <functional>
#include <future>

namespace tolvane::platform {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Runs a task on a worker; nothing waits for it.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs blocking work on the blocking pool; the future reports its end
  // (or the exception it ended with).
  virtual std::future<void> spawn_blocking(std::function<void()> work) = 0;
};

}  // namespace tolvane::platform
