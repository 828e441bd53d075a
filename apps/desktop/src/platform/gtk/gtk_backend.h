// The GTK 3 + WebKitGTK 4.1 backend: the main loop, windows with a web view,
// the app protocol (app://localhost), initialization scripts and the IPC
// bridge window.__SHELL_IPC__.invoke(cmd, args).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_protocol.h"
#include "platform/backend_base.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tolvane::platform::gtk {

struct GtkBackendConfig {
  std::string identifier;  // names the data folder
  ProtocolHandler protocol;  // answers app://localhost requests
  // Website data (cookies, local storage); default: the app's data folder.
  std::filesystem::path data_dir;
  // Cache folder; default: $XDG_CACHE_HOME (or ~/.cache) / identifier.
  std::filesystem::path cache_dir;
  // Copies the pages' console lines to standard output (test harnesses, or
  // TVN_PAGE_CONSOLE=1 for the shell); otherwise the shell's standard
  // output holds its log lines only.
  bool page_console = false;
};

// A window made by this backend; for tests that need the native widgets.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual GtkWidget* gtk_window() const = 0;
  virtual WebKitWebView* web_view() const = 0;
};

// args: the process's arguments, argv[0] first. GTK starts in start().
std::shared_ptr<BackendBase> make_gtk_backend(GtkBackendConfig config, std::vector<std::string> args);

// The shim that defines window.__SHELL_IPC__ for one web view; its calls
// carry the token so the bridge can tell them from other senders.
std::string bridge_script(const std::string& token);
// The page's speech recogniser (manifest/page_scripts/speech.js) for one
// web view, talking to the shell over its speech channel with the token.
std::string speech_script(const std::string& token);

}  // namespace tolvane::platform::gtk
