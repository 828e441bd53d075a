#include "platform/backend_base.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "platform/app_protocol.h"
#include "platform/deep_link.h"
#include "platform/notification.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/tray.h"

namespace tolvane::platform {

namespace {

// Stand-ins for facilities no service provided: every call fails clearly.
class MissingLauncher : public ChildLauncher {
 public:
  Result<Command> sidecar(const std::string&) override { return make_error("no child-process launcher is registered"); }
  Result<Spawned> spawn(const Command&) override { return make_error("no child-process launcher is registered"); }
};
class MissingNotifier : public Notifier {
 public:
  void show(const std::string&, const std::string&) override {}
};
class MissingOpener : public UrlOpener {
 public:
  Status open_url(const std::string&) override { return make_error("no URL opener is registered"); }
};
class MissingDeepLinks : public DeepLinks {
 public:
  std::vector<std::string> current() override { return {}; }
};

template <class T, class Missing>
T& or_missing(const std::shared_ptr<T>& provided) {
  static Missing missing;
  return provided ? *provided : missing;
}

// Runs a handler; a throw becomes the call's rejection. True when it threw.
template <class F>
bool guarded(const std::shared_ptr<IpcResolver>& resolver, F&& f) {
  try {
    f();
    return false;
  } catch (const std::exception& e) {
    resolver->reject(e.what());
  } catch (...) {
    resolver->reject("command failed");
  }
  return true;
}

}  // namespace

BackendBase::BackendBase(std::unique_ptr<Runtime> runtime, std::vector<std::string> args)
    : runtime_(std::move(runtime)), args_(std::move(args)) {}

BackendBase::~BackendBase() = default;

std::shared_ptr<Window> BackendBase::webview_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void BackendBase::add_window(std::shared_ptr<Window> window) {
  std::lock_guard lock(mutex_);
  windows_[window->label()] = std::move(window);
}

void BackendBase::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

std::size_t BackendBase::window_count() const {
  std::lock_guard lock(mutex_);
  return windows_.size();
}

Status BackendBase::request_exit(int code) {
  auto self = shared_from_this();
  post_main([self, code] { self->handle_exit_request(code); });
  return ok_status();
}

void BackendBase::handle_exit_request(int code) {
  // A second request while the first is being handled changes nothing.
  if (exiting_.exchange(true)) return;
  RunEvent event;
  event.kind = RunEventKind::ExitRequested;
  event.exit_code = code;
  dispatch_run_event(event);
  quit_loop(code);
}

void BackendBase::restart() {
  restart_requested_ = true;
  (void)request_exit(0);
}

ChildLauncher& BackendBase::launcher() { return or_missing<ChildLauncher, MissingLauncher>(provided_.launcher); }
Notifier& BackendBase::notifier() { return or_missing<Notifier, MissingNotifier>(provided_.notifier); }
UrlOpener& BackendBase::opener() { return or_missing<UrlOpener, MissingOpener>(provided_.opener); }
DeepLinks& BackendBase::deep_links() { return or_missing<DeepLinks, MissingDeepLinks>(provided_.deep_links); }

UpdaterService& BackendBase::updater() {
  if (!provided_.updater) {
    std::fprintf(stderr, "no self-updater service is registered\n");
    std::abort();
  }
  return *provided_.updater;
}

Result<std::shared_ptr<Tray>> BackendBase::tray() {
  if (!provided_.tray) return make_error("no tray facility is available");
  return provided_.tray;
}

Result<std::filesystem::path> BackendBase::resource_dir() { return paths::resource_dir(); }

void BackendBase::listen(const std::string& event, std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  listeners_.emplace(event, std::move(handler));
}

void BackendBase::emit(const std::string& event, const std::string& payload) {
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lock(mutex_);
    auto [begin, end] = listeners_.equal_range(event);
    for (auto it = begin; it != end; ++it) handlers.push_back(it->second);
  }
  for (auto& handler : handlers) handler(payload);
}

Status BackendBase::add_service(std::shared_ptr<Service> service) {
  services_.push_back(service);
  TVN_TRY(service->setup(handle()));
  service->provide(provided_);
  return ok_status();
}

std::vector<std::string> BackendBase::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& service : services_)
    for (auto& script : service->page_scripts()) scripts.push_back(std::move(script));
  return scripts;
}

void BackendBase::dispatch_ipc(const IpcCaller& caller, IpcMessage message) {
  const std::string command = message.command;
  auto resolver = message.resolver;
  // The access hook decides every call; without one, nothing runs.
  Status admitted = access_ ? access_(handle(), caller, command) : Status(make_error(not_allowed_text(command)));
  if (!admitted) {
    resolver->reject(admitted.error().message);
    return;
  }
  bool taken = false;
  if (guarded(resolver, [&] { taken = router_ && router_(handle(), message); })) return;
  if (!taken) resolver->reject("Command " + command + " not found");
}

void BackendBase::dispatch_speech(const IpcCaller& caller, const std::string& body_json,
                                  std::shared_ptr<IpcResolver> reply) {
  auto admitted = sender_check_ ? sender_check_(handle(), caller) : Status(make_error("speech not allowed"));
  if (!admitted) {
    reply->reject(admitted.error().message);
    return;
  }
  if (!provided_.speech) {
    reply->reject("no speech recogniser is registered");
    return;
  }
  provided_.speech->message(caller.window_label, body_json, std::move(reply));
}

bool BackendBase::speech_for_window(const std::string& label) {
  if (!provided_.speech || !sender_check_) return false;
  IpcCaller page{label, std::string(kAppOrigin) + "/", true};
  return bool(sender_check_(handle(), page));
}

void BackendBase::speech_window_event(const std::string& label, SpeechWindowEvent event) {
  if (!provided_.speech) return;
  switch (event) {
    case SpeechWindowEvent::PageUnloaded:
      provided_.speech->page_unloaded(label);
      break;
    case SpeechWindowEvent::Hidden:
      provided_.speech->window_hidden(label);
      break;
    case SpeechWindowEvent::Shown:
      provided_.speech->window_shown(label);
      break;
  }
}

bool BackendBase::tray_host_present() { return provided_.tray && provided_.tray->host_present(); }

void BackendBase::dispatch_window_event(Window& window, WindowEvent& event) {
  if (window_listener_) window_listener_(window, event);
  if (event.kind() == WindowEventKind::CloseRequested && event.close_prevented() && !tray_host_present())
    (void)request_exit(0);
}

void BackendBase::dispatch_run_event(const RunEvent& event) {
  if (run_callback_) run_callback_(handle(), event);
}

void BackendBase::fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  _exit(1);
}

void BackendBase::loop_started() {
  if (setup_hook_) {
    Status status = setup_hook_(handle());
    if (!status) fatal("Failed to setup app: " + status.error().message);
  }
  dispatch_run_event(RunEvent{RunEventKind::Ready, std::nullopt});
}

int BackendBase::run(RunEventCallback callback) {
  run_callback_ = std::move(callback);
  int code = run_loop();
  dispatch_run_event(RunEvent{RunEventKind::Exit, code});
  return code;
}

}  // namespace tolvane::platform
