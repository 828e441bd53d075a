// The layer's async run time on standalone Asio.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/runtime.h"

namespace tolvane::platform {

class AsioRuntime : public Runtime {
 public:
  AsioRuntime(std::size_t workers, std::size_t blocking_threads);
  ~AsioRuntime() override;  // waits for the pools' threads
  void spawn(std::function<void()> task) override;
  std::future<void> spawn_blocking(std::function<void()> work) override;
  // Stops taking work; queued work that has not begun is dropped.
  void stop();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

std::unique_ptr<AsioRuntime> make_asio_runtime();

}  // namespace tolvane::platform
