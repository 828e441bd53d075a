#include "lib/run_events.h"

#include "lib/window.h"
#include "sidecar/sidecar.h"

namespace tolvane {

void on_run_event(const platform::AppHandle& app, const platform::RunEvent& event) {
  switch (event.kind) {
    case platform::RunEventKind::ExitRequested:
      // The exit itself goes ahead in every case.
      if (auto state = app.try_state<SidecarState>()) stop_sidecar(*state);
      break;
    case platform::RunEventKind::Reopen:
      show_main_window(app);
      break;
    default:
      break;
  }
}

}  // namespace tolvane
