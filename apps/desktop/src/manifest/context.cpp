#include "manifest/context.h"

#include "manifest/window_icon_data.h"

namespace tolvane::manifest {

namespace {

// The development server URL must be an absolute http(s) URL with a host.
platform::Status check_dev_url(const std::string& url) {
  std::string_view rest = url;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return platform::Error{"invalid development server URL: \"" + url + "\""};
  }
  std::size_t end = rest.find_first_of("/?#");
  if (rest.substr(0, end).empty() || url.find_first_of(" \t\r\n") != std::string::npos) {
    return platform::Error{"invalid development server URL: \"" + url + "\""};
  }
  return platform::ok_status();
}

}  // namespace

platform::Result<platform::AppContext> build_app_context(const assets::WebAssetTable& assets) {
  platform::AppContext context;
  context.config = app_config();
  if (auto dev = check_dev_url(context.config.build.dev_url); !dev) return dev.error();
  auto version = parse_semver(context.config.version);
  if (!version) return version.error();

  context.package.name = context.config.product_name;
  context.package.version = version.value();
  context.package.authors = "";
  context.package.description = "Tolvane \xE2\x80\x94 a local-first messaging app where every contact is a real AI agent";
  context.package.internal_name = "tolvane";

  auto rgba = generated::window_icon_rgba();
  context.default_window_icon.width = generated::kWindowIconWidth;
  context.default_window_icon.height = generated::kWindowIconHeight;
  context.default_window_icon.rgba.assign(rgba.begin(), rgba.end());

  context.commands = resolve_command_table();
  context.open_url_scope = resolve_open_url_allow_list();
  context.assets = &assets;
  return context;
}

}  // namespace tolvane::manifest
