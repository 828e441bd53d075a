// The desktop application layer: application builder and handle, managed
// state, windows with a web view, run and window events, and the services the
// shell registers at start-up. The shell is written against these interfaces
// only; gtk/ implements them on GTK 3 + WebKitGTK 4.1 and fake/ for tests.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/result.h"

namespace tolvane::platform {

class AppHandle;
class Runtime;         // platform/runtime.h
class ChildLauncher;   // platform/process.h
class Notifier;        // platform/notification.h
class UrlOpener;       // platform/opener.h
class DeepLinks;       // platform/deep_link.h
class UpdaterService;  // platform/updater/updater.h
class Tray;            // platform/tray.h

// ---- events ---------------------------------------------------------------

enum class RunEventKind { Ready, ExitRequested, Exit, Reopen, Other };

struct RunEvent {
  RunEventKind kind = RunEventKind::Other;
  std::optional<int> exit_code;  // ExitRequested: the requested code; Exit: the loop's code
};

enum class WindowEventKind { CloseRequested, Focused, Resized, Moved, Destroyed, Other };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for CloseRequested: keeps the window open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

// ---- windows --------------------------------------------------------------

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class Theme { System, Light, Dark };

// An image of 8-bit red, green, blue and alpha, row by row.
struct WindowIcon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct WindowConfig {
  std::string label;
  std::string path = "/";  // page of the app origin to load
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  Theme theme = Theme::System;
  std::optional<Rgba> background;
  std::optional<WindowIcon> icon;
  // Scripts run at the start of every page load in the main frame only,
  // before the page's own scripts.
  std::vector<std::string> initialization_scripts;
};

// A window of the application. Safe to call from any thread: calls from
// other threads are posted to the main thread by the layer.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual bool is_webview_window() const = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  // Evaluates a script in the main frame of the window's web view.
  virtual Status eval(const std::string& script) = 0;
};

// ---- managed state ---------------------------------------------------------

// At most one value per type, registered once, looked up from any thread.
class StateRegistry {
 public:
  // Registering a type twice is a programming error: the process aborts.
  void manage(std::type_index type, std::shared_ptr<void> value, const char* type_name);
  std::shared_ptr<void> get(std::type_index type) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// ---- IPC --------------------------------------------------------------------

// Answers one IPC call exactly once: a JSON value (as text) or an error text.
class IpcResolver {
 public:
  virtual ~IpcResolver() = default;
  virtual void resolve_json(std::string json) = 0;
  virtual void reject(std::string message) = 0;
};

struct IpcMessage {
  std::string command;
  std::string args_json;  // the call's arguments, a JSON object
  std::shared_ptr<IpcResolver> resolver;
};

// Returns true when it took the message (and answers through the resolver).
using CommandRouter = std::function<bool(AppHandle, IpcMessage)>;

// ---- the backend --------------------------------------------------------------

// What a backend (GTK or fake) provides behind the handle.
class Backend {
 public:
  virtual ~Backend() = default;
  StateRegistry& state() { return state_; }

  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  virtual std::shared_ptr<Window> webview_window(const std::string& label) = 0;
  virtual void post_main(std::function<void()> work) = 0;
  // Asks the event loop to exit with the code; the run-event callback sees
  // ExitRequested first.
  virtual Status request_exit(int code) = 0;
  // Ends the loop through an exit request, then starts the application again.
  virtual void restart() = 0;
  virtual Runtime& runtime() = 0;
  virtual ChildLauncher& launcher() = 0;
  virtual Notifier& notifier() = 0;
  virtual UrlOpener& opener() = 0;
  virtual DeepLinks& deep_links() = 0;
  virtual UpdaterService& updater() = 0;
  virtual Result<std::shared_ptr<Tray>> tray() = 0;
  // The application's resource folder, or a failure.
  virtual Result<std::filesystem::path> resource_dir() = 0;
  // Application events by name (the deep-link service's "deep-link://new-url").
  virtual void listen(const std::string& event, std::function<void(const std::string& payload)> handler) = 0;

 private:
  StateRegistry state_;
};

// Cheap to copy; every task that needs it gets its own copy.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  template <class T>
  void manage(std::shared_ptr<T> value) {
    backend_->state().manage(typeid(T), std::move(value), typeid(T).name());
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(backend_->state().get(typeid(T)));
  }

  Backend& backend() const { return *backend_; }
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& c) const { return backend_->create_window(c); }
  std::shared_ptr<Window> webview_window(const std::string& label) const { return backend_->webview_window(label); }
  void post_main(std::function<void()> work) const { backend_->post_main(std::move(work)); }
  Status request_exit(int code) const { return backend_->request_exit(code); }
  void restart() const { backend_->restart(); }
  Runtime& runtime() const { return backend_->runtime(); }
  ChildLauncher& launcher() const { return backend_->launcher(); }
  Notifier& notifier() const { return backend_->notifier(); }
  UrlOpener& opener() const { return backend_->opener(); }
  DeepLinks& deep_links() const { return backend_->deep_links(); }
  UpdaterService& updater() const { return backend_->updater(); }
  Result<std::filesystem::path> resource_dir() const { return backend_->resource_dir(); }
  void listen(const std::string& event, std::function<void(const std::string&)> handler) const {
    backend_->listen(event, std::move(handler));
  }

 private:
  std::shared_ptr<Backend> backend_;
};

}  // namespace tolvane::platform
