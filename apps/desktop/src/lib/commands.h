// The IPC command router: the application's own commands.
#pragma once

#include "platform/app.h"

namespace tolvane {

// True when it took the message (the command answers later through its
// resolver); false for any other command name.
bool route_command(platform::AppHandle app, platform::IpcMessage message);

}  // namespace tolvane
