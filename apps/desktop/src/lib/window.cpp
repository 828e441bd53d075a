/*
 * Looks up the main window through the app handle and turns a close request into hiding, so the
 * window stays alive and show_main_window can bring it back.
 */
#include "lib/window.h"

namespace tolvane {

std::shared_ptr<platform::Window> main_window(const platform::AppHandle& app) {
  auto window = app.webview_window(kMainWindowLabel);
  // A label naming a window without a web view counts as no main window.
  if (!window || !window->is_webview_window()) return nullptr;
  return window;
}

void show_main_window(const platform::AppHandle& app) {
  auto window = main_window(app);
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  (void)window.hide();
}

}  // namespace tolvane
