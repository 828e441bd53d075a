// The application manifest compiled into the shell: identity, the web view's
// content security policy, build and bundle settings, and the settings handed
// to the deep-link service and the self-updater. Nothing here is read at run
// time; the update endpoint and public key are fixed by the build
// (TOLVANE_UPDATE_ENDPOINT, TOLVANE_UPDATER_PUBKEY).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/semver.h"

namespace tolvane::manifest {

struct SecurityConfig {
  std::string csp;                     // one policy for every build
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  // The page server adds the embedded script hashes to the policy of every
  // HTML response.
  bool add_hashes_per_page = true;
  std::map<std::string, std::string> extra_headers;  // none
  bool asset_protocol = false;                       // no local-file protocol for the page
};

struct BuildConfig {
  std::string dev_url;          // the development server a development build loads
  std::string frontend_dist;    // what a release build embeds, relative to the desktop folder
};

struct BundleConfig {
  std::vector<std::string> icons;                // in bundle order
  std::vector<std::string> external_executables; // shipped beside the shell
  std::vector<std::string> resources;            // none
};

struct DeepLinkConfig {
  std::vector<std::string> desktop_schemes;  // {"tolvane"}
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // one static feed URL
  std::string pubkey;                  // minisign public key file, Base64, one line
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  // Windows declared by the manifest: none, the main window is created in code.
  std::vector<std::string> windows;
  SecurityConfig security;
  bool with_global_script_interface = false;  // the client calls the bridge itself
  std::vector<std::string> inline_capabilities; // none: the capability is its own file
  BuildConfig build;
  BundleConfig bundle;
  bool tray_icon = false;  // the tray is built in code
  DeepLinkConfig deep_link;
  UpdaterConfig updater;

  // The plug-in settings as each service receives them at registration:
  // "deep-link" -> {"desktop": {"schemes": [...]}},
  // "updater" -> {"endpoints": [...], "pubkey": "..."}; null for any other name.
  nlohmann::json plugin_settings(const std::string& service) const;
  // The names with settings, in order: "deep-link", "updater".
  std::vector<std::string> plugin_names() const;
};

// The compiled-in manifest.
const AppConfig& app_config();

// The manifest's version is read by the one semantic-version parser.
using platform::parse_semver;
using platform::SemVer;

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

// The 32 x 32 default window icon as raw RGBA pixels, decoded from
// icons/32x32.png when the shell is built.
struct WindowIcon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace tolvane::manifest
