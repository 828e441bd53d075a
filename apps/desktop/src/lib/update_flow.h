// The tray's "Check for Updates…" flow: check, install at once, restart;
// every outcome is reported as a system notification.
#pragma once

#include <string>

#include "platform/app.h"

namespace tolvane {

inline constexpr const char* kUpToDateTitle = "Tolvane is up to date";
inline constexpr const char* kUpToDateBody = "You have the latest version.";
inline constexpr const char* kUpdatingTitle = "Updating Tolvane";
inline constexpr const char* kCheckFailedTitle = "Couldn't check for updates";

// "Installing version <version>…" (the last character is U+2026).
std::string installing_version_text(const std::string& version);

// One flow, from the check to its notification or to the restart. Blocks on
// the network: the tray starts it on the blocking pool. Leaves PendingUpdate
// alone.
void check_updates_from_menu(platform::AppHandle app);

// Shows one system notification; whether it was shown is not reported.
void notify_user(platform::AppHandle app, const std::string& title, const std::string& body);

}  // namespace tolvane
