// Where the application keeps its files on this system.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace tolvane::platform::paths {

// $HOME, else the password database's entry; "/" as a last resort.
std::filesystem::path home_dir();
// $XDG_DATA_HOME (absolute) or ~/.local/share, then the identifier.
std::filesystem::path app_data_dir(const std::string& identifier);
// The folder of the running executable.
Result<std::filesystem::path> executable_dir();
// The application's resource folder: the executable's folder.
Result<std::filesystem::path> resource_dir();

}  // namespace tolvane::platform::paths
