// Installation of a package archive: unpack beside the installation
// folder, check it, then swap the new folder in with one rename. One
// installation at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/result.h"
#include "platform/updater/updater.h"

namespace tolvane::platform::updater {

// The log target of the self-updater's own steps.
inline constexpr const char* kLogTarget = "tolvane::updater";

// What a second update answers while one is being downloaded or installed.
inline constexpr const char* kInstallBusyText =
    "Another update is being installed; try again once it has finished";

// The one update this process downloads and installs at a time: held from
// the download to the end of the installation.
class InstallClaim {
 public:
  InstallClaim(InstallClaim&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  InstallClaim& operator=(InstallClaim&&) = delete;
  ~InstallClaim();

 private:
  friend std::optional<InstallClaim> claim_install();
  InstallClaim() = default;
  bool held_ = true;
};

// Whether a relative path stays inside the folder it is taken from: not
// empty, not absolute, no ".." component.
bool is_inside_path(const std::filesystem::path& path);

// The claim, or nothing while another update holds it.
std::optional<InstallClaim> claim_install();

// Unpacks the gzip-compressed tar archive into a staging folder beside
// install_dir and replaces install_dir with its top-level "Tolvane/"
// folder, which must hold the installation's shell as an executable file
// at shell_path. An entry that would land outside that folder (absolute
// path, "..", a path through a link, a link or hard link pointing out)
// fails the whole install. Staging folders that an earlier install of this
// installation left behind (the process ended while it ran) are removed
// first. On failure install_dir is left as it was; on success the previous
// installation is removed. Fails with kInstallBusyText while another
// install of this process, or of another process, is under way.
Status install_package(std::string_view archive, const std::filesystem::path& install_dir,
                       const std::filesystem::path& shell_path = kDefaultShellPath);
// The same, for a caller that holds the claim already.
Status install_package(const InstallClaim& claim, std::string_view archive, const std::filesystem::path& install_dir,
                       const std::filesystem::path& shell_path = kDefaultShellPath);

}  // namespace tolvane::platform::updater
