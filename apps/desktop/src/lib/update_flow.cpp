#include "lib/update_flow.h"

#include <exception>

#include "platform/notification.h"
#include "platform/updater/updater.h"

namespace tolvane {

std::string installing_version_text(const std::string& version) { return "Installing version " + version + "\u2026"; }

void notify_user(platform::AppHandle app, const std::string& title, const std::string& body) {
  app.notifier().show(title, body);
}

void check_updates_from_menu(platform::AppHandle app) {
  auto fail = [&](const std::string& text) { notify_user(app, kCheckFailedTitle, text); };
  try {
    auto updater = app.updater().build();
    if (!updater) return fail(updater.error().message);
    auto checked = updater.value()->check();
    if (!checked) return fail(checked.error().message);
    const auto& update = checked.value();
    if (!update) return notify_user(app, kUpToDateTitle, kUpToDateBody);
    notify_user(app, kUpdatingTitle, installing_version_text(update->version));
    if (auto installed = updater.value()->download_and_install(*update); !installed)
      return fail(installed.error().message);
    app.restart();
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

}  // namespace tolvane
