// The composition root: the production services, the application context
// built on the manifest thread, the GTK backend and the event loop.
#pragma once

#include <memory>

#include "lib/shell_builder.h"

namespace tolvane {

// "1" copies the pages' console lines to standard output; otherwise the
// shell's standard output carries its log lines only.
inline constexpr const char* kPageConsoleEnvVar = "TVN_PAGE_CONSOLE";

// The production services (each reads the application context at setup).
ShellServices default_shell_services();

// The process's whole life: never returns.
[[noreturn]] void run();

}  // namespace tolvane
