// Checking for an update and installing it: the step the tray's "Check for
// Updates…" and the install_update command share, and the tray's flow, which
// reports every outcome as a system notification.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/updater/updater.h"

namespace tolvane {

// The tray's notification title and install_update's rejection alike.
inline constexpr const char* kUpToDateText = "Tolvane is up to date";
inline constexpr const char* kUpToDateBody = "You have the latest version.";
inline constexpr const char* kUpdatingTitle = "Updating Tolvane";
inline constexpr const char* kCheckFailedTitle = "Couldn't check for updates";

// How a check-and-install that did not fail ended.
enum class InstallOutcome { UpToDate, Installed };

// Builds the updater, checks for an update unless `update` already holds one,
// hands the update about to be downloaded to `on_installing`, then downloads
// and installs it. The restart into the new version is the caller's. Blocks
// on the network.
platform::Result<InstallOutcome> check_and_install(
    platform::AppHandle app, std::optional<platform::AvailableUpdate> update,
    const std::function<void(const platform::AvailableUpdate&)>& on_installing = {});

// "Installing version <version>…" (the last character is U+2026).
std::string installing_version_text(const std::string& version);

// One flow, from the check to its notification or to the restart. Blocks on
// the network: the tray starts it on the blocking pool. Leaves PendingUpdate
// alone.
void check_updates_from_menu(platform::AppHandle app);

// Shows one system notification; whether it was shown is not reported.
void notify_user(platform::AppHandle app, const std::string& title, const std::string& body);

}  // namespace tolvane
