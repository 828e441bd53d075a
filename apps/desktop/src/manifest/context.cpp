/*
 * Assembles the AppContext from the compiled-in manifest. It validates the development server URL
 * and parses the version, fills in the package information and copies the generated window icon
 * pixels. It then resolves the capability tables and keeps a pointer to the asset table.
 */
#include "manifest/context.h"

#include "manifest/window_icon_data.h"
#include "url/parser.h"

namespace tolvane::manifest {

namespace {

// The development server URL must be an absolute http(s) URL with a host,
// written without white space.
platform::Status check_dev_url(const std::string& url) {
  auto parsed = url::parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || parsed->host->empty() ||
      url.find_first_of(" \t\r\n") != std::string::npos) {
    return platform::Error{"invalid development server URL: \"" + url + "\""};
  }
  return platform::ok_status();
}

}  // namespace

platform::Result<AppContext> build_app_context(const assets::WebAssetTable& assets) {
  AppContext context;
  context.config = app_config();
  TVN_TRY(check_dev_url(context.config.build.dev_url));
  auto version = TVN_TRY(parse_semver(context.config.version));

  context.package.name = context.config.product_name;
  context.package.version = version;
  context.package.authors = "";
  context.package.description = "Tolvane \xE2\x80\x94 a local-first messaging app where every contact is a real AI agent";
  context.package.internal_name = "tolvane";

  auto rgba = generated::window_icon_rgba();
  context.default_window_icon.width = generated::kWindowIconWidth;
  context.default_window_icon.height = generated::kWindowIconHeight;
  context.default_window_icon.rgba.assign(rgba.begin(), rgba.end());

  context.commands = resolve_command_table();
  context.open_url_scope = resolve_open_url_allow_list();
  // Only the pointer is kept; the caller's table must outlive the context.
  context.assets = &assets;
  return context;
}

}  // namespace tolvane::manifest
