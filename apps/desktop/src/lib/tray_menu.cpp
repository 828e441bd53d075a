#include "lib/tray_menu.h"

#include <unistd.h>

#include <cstdio>

#include "lib/update_flow.h"
#include "lib/window.h"
#include "platform/posix/logging.h"
#include "platform/runtime.h"
#include "sidecar/sidecar.h"

namespace tolvane {

std::vector<platform::MenuItem> tray_menu() {
  std::vector<platform::MenuItem> items(4);
  items[0].id = kTrayOpenId;
  items[0].text = "Open Tolvane";
  items[1].id = kTrayUpdatesId;
  items[1].text = "Check for Updates\u2026";
  items[2].separator = true;
  items[3].id = kTrayQuitId;
  items[3].text = "Quit Tolvane";
  items[3].accelerator = "CmdOrCtrl+Q";
  return items;
}

platform::Status setup_tray(platform::AppHandle app) {
  auto tray = TVN_TRY(app.backend().tray());
  platform::TrayConfig config;
  config.id = kTrayId;
  auto png = tray_icon_png();
  config.png.assign(png.begin(), png.end());
  config.template_image = true;
  config.tooltip = kTrayTooltip;
  config.menu = tray_menu();
  config.menu_on_left_click = false;
  config.on_icon_event = [app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); };
  config.on_menu_event = [app](const std::string& id) { on_tray_menu_event(app, id); };
  return tray->create(std::move(config));
}

void on_tray_icon_event(platform::AppHandle app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEvent::Kind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::ButtonState::Up)
    show_main_window(app);
}

void on_tray_menu_event(platform::AppHandle app, const std::string& item_id) {
  if (item_id == kTrayUpdatesId) {
    // The flow blocks on the network: it runs on the blocking pool, and
    // nothing waits for it.
    (void)app.runtime().spawn_blocking([app] { check_updates_from_menu(app); });
  } else if (item_id == kTrayOpenId) {
    show_main_window(app);
  } else if (item_id == kTrayQuitId) {
    if (auto sidecar = app.try_state<SidecarState>()) stop_sidecar(*sidecar);
    if (auto requested = app.request_exit(0); !requested) {
      if (platform::enabled(platform::LogLevel::Error))
        platform::log_error(kDesktopLayerLogTarget, "failed to exit: " + requested.error().message);
      // The clean-up that precedes a normal exit: flush what is buffered.
      std::fflush(nullptr);
      _exit(0);
    }
  }
}

}  // namespace tolvane
