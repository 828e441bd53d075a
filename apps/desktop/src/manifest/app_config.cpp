/*
 * Builds the compiled-in manifest once, on the first app_config() call, and answers per-service
 * plug-in settings from it. The update endpoint and public key come from build_values constants;
 * every other value is a literal here.
 */
#include "manifest/app_config.h"

#include "manifest/build_values.h"

namespace tolvane::manifest {

namespace {

AppConfig make_app_config() {
  AppConfig c;
  c.product_name = "Tolvane";
  c.version = "2026.1002.1";
  c.identifier = "com.tolvane.app";
  c.security.csp =
      "default-src 'self'; connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost; "
      "img-src 'self' data: blob: http://127.0.0.1:* https:; media-src 'self' blob: data:; "
      "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; frame-src 'none'; "
      "object-src 'none'";
  c.build.dev_url = "http://127.0.0.1:5299/";
  c.build.frontend_dist = "../../web/dist";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.png"};
  c.bundle.external_executables = {"binaries/tolvane-server"};
  c.deep_link.desktop_schemes = {"tolvane"};
  c.updater.endpoints = {std::string(build_values::kUpdateEndpoint)};
  c.updater.pubkey = std::string(build_values::kUpdaterPubkey);
  return c;
}

}  // namespace

const AppConfig& app_config() {
  // A function-local static: initialised once, thread-safely, on first call, and every caller
  // shares this one object.
  static const AppConfig config = make_app_config();
  return config;
}

// Example: "deep-link" yields {"desktop":{"schemes":["tolvane"]}}; any name other than the two
// yields JSON null.
nlohmann::json AppConfig::plugin_settings(const std::string& service) const {
  if (service == "deep-link") {
    return {{"desktop", {{"schemes", deep_link.desktop_schemes}}}};
  }
  if (service == "updater") {
    return {{"endpoints", updater.endpoints}, {"pubkey", updater.pubkey}};
  }
  return nullptr;
}

// These must be exactly the names plugin_settings answers for, so every listed name gets non-null
// settings.
std::vector<std::string> AppConfig::plugin_names() const { return {"deep-link", "updater"}; }

}  // namespace tolvane::manifest
