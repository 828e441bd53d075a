// The tray icon with its menu, and its handlers.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/tray.h"

namespace tolvane {

inline constexpr const char* kTrayId = "main";
inline constexpr const char* kTrayTooltip = "Tolvane";
inline constexpr const char* kTrayOpenId = "open";
inline constexpr const char* kTrayUpdatesId = "updates";
inline constexpr const char* kTrayQuitId = "quit";
// The desktop layer's own log target (the "failed to exit: " line).
inline constexpr const char* kDesktopLayerLogTarget = "tolvane::platform";

// The compiled-in 44 x 44 RGBA PNG: a black glyph, its shape in alpha.
std::span<const unsigned char> tray_icon_png();

// "Open Tolvane", "Check for Updates…", a separator, "Quit Tolvane" (with
// "CmdOrCtrl+Q"), in that order.
std::vector<platform::MenuItem> tray_menu();

// Builds the tray icon and menu; a failure ends setup.
platform::Status setup_tray(platform::AppHandle app);

// A left click released on the icon raises the main window; every other
// icon event is ignored.
void on_tray_icon_event(platform::AppHandle app, const platform::TrayIconEvent& event);

// "open" raises the main window, "updates" starts an update flow, "quit"
// stops the local server and asks the application to exit with 0.
void on_tray_menu_event(platform::AppHandle app, const std::string& item_id);

}  // namespace tolvane
