// tolvane:// links: from the deep-link service and from a second launch.
#pragma once

#include <string>
#include <vector>

#include "platform/app.h"

namespace tolvane {

// The single-instance guard's callback; runs on an async worker.
void on_second_instance(platform::AppHandle app, std::vector<std::string> args, std::string cwd);

// Subscribes to opened links and forwards the links the service already holds.
void setup_deep_links(platform::AppHandle app);

}  // namespace tolvane
