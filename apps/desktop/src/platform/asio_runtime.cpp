#include "platform/asio_runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tolvane::platform {

struct AsioRuntime::Pools {
  Pools(std::size_t workers, std::size_t blocking) : workers(workers), blocking(blocking) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
};

AsioRuntime::AsioRuntime(std::size_t workers, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(std::max<std::size_t>(1, workers), std::max<std::size_t>(1, blocking_threads))) {}

AsioRuntime::~AsioRuntime() {
  pools_->workers.join();
  pools_->blocking.join();
}

void AsioRuntime::spawn(std::function<void()> task) {
  asio::post(pools_->workers, [task = std::move(task)] {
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
  asio::post(pools_->blocking, [task] { (*task)(); });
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
