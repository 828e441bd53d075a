#include "platform/builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <spdlog/spdlog.h>

namespace tolvane::platform {

AppBuilder& AppBuilder::service(std::shared_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandRouter router) {
  router_ = std::move(router);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventListener listener) {
  window_listener_ = std::move(listener);
  return *this;
}
AppBuilder& AppBuilder::sender_check(SenderCheck check) {
  sender_check_ = std::move(check);
  return *this;
}

AppBuilder& AppBuilder::command_access(CommandAccess access) {
  access_ = std::move(access);
  return *this;
}

Result<App> AppBuilder::build(std::shared_ptr<BackendBase> backend) {
  AppHandle app = backend->handle();
  for (auto& register_state : states_) register_state(app);
  for (auto& service : services_) {
    if (auto status = backend->add_service(service); !status)
      return make_error("service '" + service->name() + "' failed to start: " + status.error().message);
  }
  backend->set_command_router(router_);
  backend->set_setup_hook(setup_);
  backend->set_window_listener(window_listener_);
  backend->set_command_access(access_);
  backend->set_sender_check(sender_check_);
  TVN_TRY(backend->start());
  return App(std::move(backend));
}

namespace {
// The executable's path, taken before anything (an update) can replace it.
const std::filesystem::path& executable_path() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
  }();
  return path;
}
[[maybe_unused]] const auto& early_executable_path = executable_path();

void flush_logs() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
}
}  // namespace

int App::run_until_exit(RunEventCallback callback) {
  int code = backend_->run(std::move(callback));
  if (backend_->restart_requested()) {
    flush_logs();
    // The new start gets no arguments: links of the first launch were
    // already delivered.
    std::vector<std::string> args{backend_->args().empty() ? executable_path().string() : backend_->args().front()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(executable_path().c_str(), argv.data());
    std::fprintf(stderr, "cannot start the application again: %s\n", std::strerror(errno));
    return 1;
  }
  return code;
}

void App::run(RunEventCallback callback) {
  int code = run_until_exit(std::move(callback));
  flush_logs();
  // Worker threads may still be busy; leave without running destructors.
  std::_Exit(code);
}

}  // namespace tolvane::platform
