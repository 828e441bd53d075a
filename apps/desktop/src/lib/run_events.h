// The application's run events: what the shell does when asked to exit or
// to reopen.
#pragma once

#include "platform/app.h"

namespace tolvane {

// An exit request stops the local server (when the shell runs it); a reopen
// raises the main window; everything else is ignored.
void on_run_event(const platform::AppHandle& app, const platform::RunEvent& event);

}  // namespace tolvane
