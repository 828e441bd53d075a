#include "lib/update_flow.h"

#include <exception>

#include "platform/notification.h"

namespace tolvane {

std::string installing_version_text(const std::string& version) { return "Installing version " + version + "\u2026"; }

void notify_user(platform::AppHandle app, const std::string& title, const std::string& body) {
  app.notifier().show(title, body);
}

platform::Result<InstallOutcome> check_and_install(
    platform::AppHandle app, std::optional<platform::AvailableUpdate> update,
    const std::function<void(const platform::AvailableUpdate&)>& on_installing) {
  auto updater = TVN_TRY(app.updater().build());
  if (!update) {
    update = TVN_TRY(updater->check());
    if (!update) return InstallOutcome::UpToDate;
  }
  if (on_installing) on_installing(*update);
  TVN_TRY(updater->download_and_install(*update));
  return InstallOutcome::Installed;
}

void check_updates_from_menu(platform::AppHandle app) {
  auto fail = [&](const std::string& text) { notify_user(app, kCheckFailedTitle, text); };
  try {
    // Always a fresh check: the flow leaves PendingUpdate alone.
    auto outcome = check_and_install(app, std::nullopt, [&](const platform::AvailableUpdate& update) {
      notify_user(app, kUpdatingTitle, installing_version_text(update.version));
    });
    if (!outcome) return fail(outcome.error().message);
    if (outcome.value() == InstallOutcome::UpToDate) return notify_user(app, kUpToDateText, kUpToDateBody);
    app.restart();
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

}  // namespace tolvane
