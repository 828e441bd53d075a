// Placeholders until the tray, deep-link and command modules land.
#include "lib/commands.h"
#include "lib/deep_link.h"
#include "lib/tray.h"

namespace tolvane {

platform::Status setup_tray(platform::AppHandle) { return platform::ok_status(); }
void on_second_instance(platform::AppHandle, std::vector<std::string>, std::string) {}
void setup_deep_links(platform::AppHandle) {}
bool route_command(platform::AppHandle, platform::IpcMessage) { return false; }

}  // namespace tolvane
