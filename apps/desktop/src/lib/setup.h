// The setup hook: where the local server is, the main window with the
// server-origin script, then the tray and deep links.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace tolvane {

struct SidecarState;

inline constexpr const char* kServerEnvVar = "TVN_DESKTOP_SERVER";
inline constexpr std::string_view kExternalServerPrefix = "http://127.0.0.1:";

// The accepted value of TVN_DESKTOP_SERVER as the server origin (trailing
// "/" removed), or nothing when it is unset or not accepted.
std::optional<std::string> external_server_origin(const std::optional<std::string>& value);

// "window.__TVN_API_BASE__ = " + the origin as a JSON string + ";".
platform::Result<std::string> api_base_script(const std::string& origin);

// The main window's attributes, with the API-base script as its one
// initialization script.
platform::WindowConfig main_window_config(std::string api_base_script);

// What setup_app reaches outside itself; tests replace them.
struct SetupDeps {
  std::optional<std::string> server_env;  // TVN_DESKTOP_SERVER as read
  std::function<bool(std::uint16_t)> port_is_free;
  std::function<void(platform::AppHandle, std::shared_ptr<SidecarState>)> start_sidecar;
  std::function<platform::Status(platform::AppHandle)> setup_tray;
  std::function<void(platform::AppHandle)> setup_deep_links;
};

// The real ones: the environment, the supervisor, the tray, deep links.
SetupDeps default_setup_deps();

platform::Status setup_app(platform::AppHandle app);
platform::Status setup_app(platform::AppHandle app, const SetupDeps& deps);

}  // namespace tolvane
