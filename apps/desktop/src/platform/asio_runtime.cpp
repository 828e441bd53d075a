#include "platform/asio_runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tolvane::platform {

// Each pool starts its threads on first use, so a process that never
// spawns (a second launch, a run without its own server) never pays for
// them, and start-up does not wait for them.
class LazyPool {
 public:
  explicit LazyPool(std::size_t threads) : threads_(std::max<std::size_t>(1, threads)) {}
  // The pool, its threads started now if they were not; nothing once stopped.
  asio::thread_pool* get() {
    std::lock_guard lock(mutex_);
    if (!pool_ && !stopped_) pool_.emplace(threads_);
    return pool_ ? &*pool_ : nullptr;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (pool_) pool_->stop();
  }
  void join() {
    asio::thread_pool* pool;
    {
      std::lock_guard lock(mutex_);
      pool = pool_ ? &*pool_ : nullptr;
    }
    if (pool) pool->join();
  }

 private:
  const std::size_t threads_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::optional<asio::thread_pool> pool_;
};

struct AsioRuntime::Pools {
  Pools(std::size_t workers, std::size_t blocking) : workers(workers), blocking(blocking) {}
  LazyPool workers;
  LazyPool blocking;
};

AsioRuntime::AsioRuntime(std::size_t workers, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(workers, blocking_threads)) {}

AsioRuntime::~AsioRuntime() {
  pools_->workers.join();
  pools_->blocking.join();
}

void AsioRuntime::spawn(std::function<void()> task) {
  asio::thread_pool* pool = pools_->workers.get();
  if (!pool) return;  // stopped: the task is dropped
  asio::post(*pool, [task = std::move(task)] {
    // A task's failure ends that task only.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "async task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "async task failed\n");
    }
  });
}

std::future<void> AsioRuntime::spawn_blocking(std::function<void()> work) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
  auto future = task->get_future();
  // Stopped: the work is dropped and the future reports a broken promise.
  if (asio::thread_pool* pool = pools_->blocking.get()) asio::post(*pool, [task] { (*task)(); });
  return future;
}

void AsioRuntime::stop() {
  pools_->workers.stop();
  pools_->blocking.stop();
}

std::unique_ptr<AsioRuntime> make_asio_runtime() {
  std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
  return std::make_unique<AsioRuntime>(cores, 16);
}

}  // namespace tolvane::platform
