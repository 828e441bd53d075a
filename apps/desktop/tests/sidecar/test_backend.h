// A minimal application backend for the supervisor: a real launcher, a
// run time of plain threads, and a resource folder that can fail. Nothing
// else of the desktop layer is used by the supervisor.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/posix/child_launcher.h"
#include "platform/runtime.h"

namespace tolvane::testing {

// Each task on a thread of its own; join() waits for every task, including
// the ones started meanwhile.
class ThreadRuntime final : public platform::Runtime {
 public:
  explicit ThreadRuntime(bool run_tasks = true) : run_tasks_(run_tasks) {}
  ~ThreadRuntime() override { join(); }

  // Counts the task, and runs it unless the run time only counts.
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    ++spawned_;
    if (run_tasks_) threads_.emplace_back(std::move(task));
  }
  // A future that may be dropped without waiting, like the real pool's.
  std::future<void> spawn_blocking(std::function<void()> work) override {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    std::future<void> done = task->get_future();
    std::lock_guard lock(mutex_);
    threads_.emplace_back([task] { (*task)(); });
    return done;
  }
  void join() {
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard lock(mutex_);
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.join();
    }
  }
  int spawned() {
    std::lock_guard lock(mutex_);
    return spawned_;
  }

 private:
  bool run_tasks_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  int spawned_ = 0;
};

class TestBackend final : public platform::Backend {
 public:
  TestBackend(platform::Runtime& runtime, std::filesystem::path launcher_dir,
              std::optional<std::filesystem::path> resources)
      : runtime_(runtime), launcher_(std::move(launcher_dir)), resources_(std::move(resources)) {}

  platform::Runtime& runtime() override { return runtime_; }
  platform::ChildLauncher& launcher() override { return launcher_; }
  platform::Result<std::filesystem::path> resource_dir() override {
    if (resources_) return *resources_;
    return platform::make_error("no resource folder");
  }

  // Not used by the supervisor.
  platform::Result<std::shared_ptr<platform::Window>> create_window(const platform::WindowConfig&) override {
    return platform::make_error("no windows here");
  }
  std::shared_ptr<platform::Window> webview_window(const std::string&) override { return nullptr; }
  void post_main(std::function<void()>) override { std::abort(); }
  platform::Status request_exit(int) override { return platform::make_error("no event loop"); }
  void restart() override { std::abort(); }
  platform::Notifier& notifier() override { std::abort(); }
  platform::UrlOpener& opener() override { std::abort(); }
  platform::DeepLinks& deep_links() override { std::abort(); }
  platform::UpdaterService& updater() override { std::abort(); }
  platform::Result<std::shared_ptr<platform::Tray>> tray() override { return platform::make_error("no tray"); }
  void listen(const std::string&, std::function<void(const std::string&)>) override {}

 private:
  platform::Runtime& runtime_;
  platform::PosixChildLauncher launcher_;
  std::optional<std::filesystem::path> resources_;
};

}  // namespace tolvane::testing
