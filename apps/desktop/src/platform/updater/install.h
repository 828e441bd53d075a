// Installation of a package archive: unpack beside the installation
// folder, then swap the new folder in with one rename.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace tolvane::platform::updater {

// The log target of the self-updater's own steps.
inline constexpr const char* kLogTarget = "tolvane::updater";

// Unpacks the gzip-compressed tar archive into a staging folder beside
// install_dir and replaces install_dir with its top-level "Tolvane/"
// folder. An entry that would land outside that folder (absolute path,
// "..", a path through a link, a link or hard link pointing out) fails the
// whole install. On failure install_dir is left as it was; on success the
// previous installation is removed.
Status install_package(std::string_view archive, const std::filesystem::path& install_dir);

}  // namespace tolvane::platform::updater
