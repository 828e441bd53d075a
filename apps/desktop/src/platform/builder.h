// The application builder: services in registration order, managed state,
// the command router, the setup hook and the window event listener; and the
// built application that runs the event loop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/app.h"
#include "platform/backend_base.h"
#include "platform/service.h"

namespace tolvane::platform {

class App {
 public:
  explicit App(std::shared_ptr<BackendBase> backend) : backend_(std::move(backend)) {}
  AppHandle handle() const { return backend_->handle(); }
  BackendBase& backend() const { return *backend_; }
  // Runs the event loop; returns its exit code. When a restart was asked
  // for, replaces the process with a new start of the program instead.
  int run_until_exit(RunEventCallback callback);
  // Runs the event loop and ends the process with the loop's exit code.
  [[noreturn]] void run(RunEventCallback callback);

 private:
  std::shared_ptr<BackendBase> backend_;
};

class AppBuilder {
 public:
  AppBuilder& service(std::shared_ptr<Service> service);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_.push_back([value](AppHandle app) { app.manage<T>(value); });
    return *this;
  }
  AppBuilder& invoke_handler(CommandRouter router);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventListener listener);
  AppBuilder& command_access(CommandAccess access);
  AppBuilder& sender_check(SenderCheck check);

  // Registers the managed state (so services find it in their setup), sets
  // the services up in registration order (a failure ends the build with
  // that service's error), installs the hooks, then starts the backend.
  Result<App> build(std::shared_ptr<BackendBase> backend);

 private:
  std::vector<std::shared_ptr<Service>> services_;
  std::vector<std::function<void(AppHandle)>> states_;
  CommandRouter router_;
  SetupHook setup_;
  WindowEventListener window_listener_;
  CommandAccess access_;
  SenderCheck sender_check_;
};

}  // namespace tolvane::platform
