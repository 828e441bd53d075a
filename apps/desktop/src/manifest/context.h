// The application context the shell is built from: the manifest, the package
// information, the default window icon, the resolved capability tables and
// the embedded web client. run() registers it as managed state of the app.
#pragma once

#include "assets/assets.h"
#include "manifest/app_config.h"
#include "manifest/capabilities.h"
#include "platform/result.h"

namespace tolvane::manifest {

struct AppContext {
  manifest::AppConfig config;
  manifest::PackageInfo package;
  manifest::WindowIcon default_window_icon;
  manifest::CommandPermissionTable commands;
  manifest::OpenUrlAllowList open_url_scope;  // the scope of plugin:opener|open_url
  const assets::WebAssetTable* assets = nullptr;  // the table outlives the application
};

// Builds the context on the manifest thread (run() starts it with an 8 MiB
// stack). No input or output; fails only if the fixed development server URL
// or the version does not parse.
platform::Result<AppContext> build_app_context(const assets::WebAssetTable& assets);

}  // namespace tolvane::manifest
