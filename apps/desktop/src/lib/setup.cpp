#include "lib/setup.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "lib/link_forwarding.h"
#include "lib/tray_menu.h"
#include "lib/window.h"
#include "manifest/context.h"
#include "platform/utf8.h"
#include "sidecar/sidecar.h"

namespace tolvane {

std::optional<std::string> external_server_origin(const std::optional<std::string>& value) {
  // Accepted only as valid UTF-8 (no overlong forms, surrogates or values
  // above U+10FFFF).
  if (!value || !platform::decode_utf8(*value)) return std::nullopt;
  if (value->size() < kExternalServerPrefix.size() || value->compare(0, kExternalServerPrefix.size(), kExternalServerPrefix) != 0)
    return std::nullopt;
  std::string origin = *value;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

platform::Result<std::string> api_base_script(const std::string& origin) {
  try {
    return "window.__TVN_API_BASE__ = " + nlohmann::json(origin).dump() + ";";
  } catch (const nlohmann::json::exception& e) {
    return platform::make_error(std::string("cannot encode the server origin: ") + e.what());
  }
}

platform::WindowConfig main_window_config(std::string script) {
  platform::WindowConfig config;
  config.label = kMainWindowLabel;
  config.path = "/";  // the embedded index.html, at the root of the app origin
  config.title = "Tolvane";
  config.width = 1200;
  config.height = 800;
  config.min_width = 380;
  config.min_height = 560;
  config.theme = platform::Theme::Dark;
  config.background = platform::Rgba{22, 28, 38, 255};
  config.initialization_scripts = {std::move(script)};
  return config;
}

SetupDeps default_setup_deps() {
  SetupDeps deps;
  if (const char* value = std::getenv(kServerEnvVar)) deps.server_env = std::string(value);
  deps.port_is_free = port_is_free;
  deps.start_sidecar = start_sidecar;
  deps.setup_tray = setup_tray;
  deps.setup_deep_links = setup_deep_links;
  return deps;
}

platform::Status setup_app(platform::AppHandle app) { return setup_app(std::move(app), default_setup_deps()); }

platform::Status setup_app(platform::AppHandle app, const SetupDeps& deps) {
  std::string origin;
  if (auto external = external_server_origin(deps.server_env)) {
    // The user's own server: nothing to start or supervise.
    origin = *external;
  } else {
    std::uint16_t port = choose_api_port(deps.port_is_free);
    auto state = std::make_shared<SidecarState>(port);
    origin = std::string(kExternalServerPrefix) + std::to_string(port);
    app.manage<SidecarState>(state);
    deps.start_sidecar(app, state);
  }

  auto config = main_window_config(TVN_TRY(api_base_script(origin)));
  if (auto context = app.try_state<manifest::AppContext>()) {
    // The manifest's default window icon.
    const auto& icon = context->default_window_icon;
    config.icon = platform::WindowIcon{icon.width, icon.height, icon.rgba};
  }
  TVN_TRY(app.create_window(config));
  TVN_TRY(deps.setup_tray(app));
  deps.setup_deep_links(app);
  return platform::ok_status();
}

}  // namespace tolvane
