// The tray icon with its menu, and its handlers.
#pragma once

#include "platform/app.h"

namespace tolvane {

// Builds the tray icon and menu; a failure ends setup.
platform::Status setup_tray(platform::AppHandle app);

}  // namespace tolvane
