// A backend for unit tests of shell logic: records windows and their calls,
// exit requests, posted work and the services' order; runs nothing on its
// own. Drive it with run_posted() / run_tasks() / the deliver_* helpers.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/backend_base.h"
#include "platform/runtime.h"

namespace tolvane::platform::fake {

// Keeps spawned work until the test runs it.
class FakeRuntime : public Runtime {
 public:
  void spawn(std::function<void()> task) override;
  std::future<void> spawn_blocking(std::function<void()> work) override;
  // Runs queued tasks (and what they queue) until none is left; returns how
  // many ran.
  int run_tasks();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

class FakeWindow : public Window {
 public:
  explicit FakeWindow(WindowConfig config, bool webview = true);
  std::string label() const override { return config_.label; }
  bool is_webview_window() const override { return webview_; }
  Status unminimize() override { return record("unminimize"); }
  Status show() override { return record("show"); }
  Status hide() override { return record("hide"); }
  Status set_focus() override { return record("set_focus"); }
  Status eval(const std::string& script) override;

  const WindowConfig& config() const { return config_; }
  std::vector<std::string> calls() const;
  std::vector<std::string> scripts() const;
  void clear_calls();
  // Calls with these names fail (and are still recorded).
  void fail(std::set<std::string> names);

 private:
  Status record(const std::string& name);
  WindowConfig config_;
  bool webview_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> scripts_;
  std::set<std::string> failing_;
};

class FakeBackend : public BackendBase {
 public:
  explicit FakeBackend(std::vector<std::string> args = {"tolvane"});

  // ---- Backend
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  void post_main(std::function<void()> work) override;
  Status request_exit(int code) override;

  // ---- test controls
  FakeRuntime& fake_runtime() { return *runtime_; }
  // Runs posted main-thread work until none is left; returns how many ran.
  int run_posted();
  // Runs posted work and runtime tasks until both are idle.
  void run_until_idle();
  // Makes create_window fail with this text.
  void fail_create_window(std::string message) { create_error_ = std::move(message); }
  // Adds a window that is not a web-view window.
  std::shared_ptr<FakeWindow> add_plain_window(const std::string& label);
  std::shared_ptr<FakeWindow> window(const std::string& label);
  std::vector<WindowConfig> created_windows() const;
  std::vector<int> exit_requests() const;
  std::vector<std::string> service_names() const;
  // Delivers an event to the window listener as the window would.
  WindowEvent deliver_window_event(const std::string& label, WindowEventKind kind);
  void deliver_run_event(RunEvent event) { dispatch_run_event(event); }
  // Installs the run-event callback without a loop (run() does it too).
  void set_run_callback(RunEventCallback callback);
  // Runs the setup hook as the loop's start would; the error text, if any.
  std::optional<std::string> run_setup();
  bool quit() const { return quit_code_.has_value(); }
  std::optional<int> quit_code() const { return quit_code_; }

 protected:
  int run_loop() override;
  void quit_loop(int code) override { quit_code_ = code; }
  [[noreturn]] void fatal(const std::string& message) override;

 private:
  FakeRuntime* runtime_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<WindowConfig> created_;
  std::vector<int> exit_requests_;
  std::optional<std::string> create_error_;
  std::optional<int> quit_code_;
  RunEventCallback test_callback_;
};

// Thrown by FakeBackend::fatal so a test can see the process would end.
struct FatalExit {
  std::string message;
};

}  // namespace tolvane::platform::fake
