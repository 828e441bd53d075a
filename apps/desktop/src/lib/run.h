// Start-up: the services in their order, the managed state, the hooks, the
// manifest thread, and the event loop.
#pragma once

#include <memory>

#include "platform/builder.h"
#include "platform/service.h"

namespace tolvane {

// "1" copies the pages' console lines to standard output; otherwise the
// shell's standard output carries its log lines only.
inline constexpr const char* kPageConsoleEnvVar = "TVN_PAGE_CONSOLE";

// The services run registers, in registration order.
struct ShellServices {
  std::shared_ptr<platform::Service> single_instance;
  std::shared_ptr<platform::Service> logging;
  std::shared_ptr<platform::Service> deep_links;
  std::shared_ptr<platform::Service> launcher;
  std::shared_ptr<platform::Service> notification;
  std::shared_ptr<platform::Service> opener;
  std::shared_ptr<platform::Service> updater;
  // Speech recognition for the main window's page (may be empty).
  std::shared_ptr<platform::Service> speech;
};

// The production services (each reads the application context at setup).
ShellServices default_shell_services();

// Steps 1 to 6 of run: the builder with the services in order, an empty
// PendingUpdate, route_command, setup_app and on_window_event, and the
// capability check of the context's command table.
platform::AppBuilder make_app_builder(ShellServices services);

// The process's whole life: never returns.
[[noreturn]] void run();

}  // namespace tolvane
