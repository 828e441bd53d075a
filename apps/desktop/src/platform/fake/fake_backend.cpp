#include "platform/fake/fake_backend.h"

namespace tolvane::platform::fake {

// ---- FakeRuntime

void FakeRuntime::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

std::future<void> FakeRuntime::spawn_blocking(std::function<void()> work) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
  auto future = task->get_future();
  spawn([task] { (*task)(); });
  return future;
}

int FakeRuntime::run_tasks() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t FakeRuntime::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// ---- FakeWindow

FakeWindow::FakeWindow(WindowConfig config, bool webview) : config_(std::move(config)), webview_(webview) {}

Status FakeWindow::record(const std::string& name) {
  std::lock_guard lock(mutex_);
  calls_.push_back(name);
  if (failing_.count(name)) return make_error(name + " failed");
  return ok_status();
}

Status FakeWindow::eval(const std::string& script) {
  {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
  }
  return record("eval");
}

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::vector<std::string> FakeWindow::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}
void FakeWindow::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  scripts_.clear();
}
void FakeWindow::fail(std::set<std::string> names) {
  std::lock_guard lock(mutex_);
  failing_ = std::move(names);
}

// ---- FakeBackend

FakeBackend::FakeBackend(std::vector<std::string> args)
    : BackendBase(std::make_unique<FakeRuntime>(), std::move(args)) {
  runtime_ = static_cast<FakeRuntime*>(&runtime());
}

Result<std::shared_ptr<Window>> FakeBackend::create_window(const WindowConfig& config) {
  {
    std::lock_guard lock(mutex_);
    created_.push_back(config);
  }
  if (create_error_) return make_error(*create_error_);
  if (webview_window(config.label)) return make_error("a window labelled '" + config.label + "' already exists");
  auto window = std::make_shared<FakeWindow>(config);
  add_window(window);
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<FakeWindow> FakeBackend::add_plain_window(const std::string& label) {
  WindowConfig config;
  config.label = label;
  auto window = std::make_shared<FakeWindow>(config, false);
  add_window(window);
  return window;
}

std::shared_ptr<FakeWindow> FakeBackend::window(const std::string& label) {
  return std::dynamic_pointer_cast<FakeWindow>(webview_window(label));
}

void FakeBackend::post_main(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
}

Status FakeBackend::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    exit_requests_.push_back(code);
  }
  return BackendBase::request_exit(code);
}

int FakeBackend::run_posted() {
  int ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    ++ran;
  }
}

void FakeBackend::run_until_idle() {
  while (run_posted() + runtime_->run_tasks() > 0) {
  }
}

std::vector<WindowConfig> FakeBackend::created_windows() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::vector<int> FakeBackend::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exit_requests_;
}
std::vector<std::string> FakeBackend::service_names() const {
  std::vector<std::string> names;
  for (const auto& service : services()) names.push_back(service->name());
  return names;
}

WindowEvent FakeBackend::deliver_window_event(const std::string& label, WindowEventKind kind) {
  WindowEvent event(kind);
  if (auto window = webview_window(label)) dispatch_window_event(*window, event);
  return event;
}

void FakeBackend::set_run_callback(RunEventCallback callback) { install_run_callback(std::move(callback)); }

std::optional<std::string> FakeBackend::run_setup() {
  try {
    loop_started();
  } catch (const FatalExit& e) {
    return e.message;
  }
  return std::nullopt;
}

int FakeBackend::run_loop() {
  loop_started();
  run_until_idle();
  return quit_code_.value_or(0);
}

void FakeBackend::fatal(const std::string& message) { throw FatalExit{message}; }

}  // namespace tolvane::platform::fake
