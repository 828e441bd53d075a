// System notifications through libnotify (org.freedesktop.Notifications on
// the session bus). Without a bus or a notification server every call fails
// softly: nothing is shown and nothing is reported.
#include <libnotify/notify.h>

#include <mutex>

#include "platform/notification.h"

namespace tolvane::platform {

namespace {

class LibnotifyNotifier : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

  void show(const std::string& title, const std::string& body) override {
    // libnotify keeps global state: one caller at a time.
    std::lock_guard lock(mutex_);
    if (!notify_is_initted() && !notify_init(app_name_.c_str())) return;
    NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (!notification) return;
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) g_clear_error(&error);
    g_object_unref(notification);
  }

 private:
  std::mutex mutex_;
  std::string app_name_;
};

}  // namespace

std::unique_ptr<Notifier> make_system_notifier(const std::string& app_name) {
  return std::make_unique<LibnotifyNotifier>(app_name);
}

}  // namespace tolvane::platform
