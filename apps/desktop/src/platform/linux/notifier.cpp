// System notifications through libnotify (org.freedesktop.Notifications on
// the session bus). Without a bus or a notification server every call fails
// softly: nothing is shown and nothing is reported.
//
// libnotify's calls wait for the notification server's answer (up to the
// bus's time-out), so they never run on the caller's thread: show() queues
// the notification for a thread of the notifier's own, which sends them one
// after another, in order, and returns at once. The window's thread and the
// tray's update flow can both call it without waiting for each other.
//
// The title and body are texts, never markup. The summary of a freedesktop
// notification is plain text; its body is markup for a server that says so
// (the "body-markup" capability), so for such a server the body's "&", "<"
// and ">" are escaped, and for any other it goes as it is.
#include <libnotify/notify.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/gobject_ref.h"
#include "platform/notification.h"

namespace tolvane::platform {

namespace {

struct Note {
  std::string title, body;
};

// What the sending thread shares with the notifier; it outlives the
// notifier while a call is still under way.
struct Outbox {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Note> queue;
  bool closed = false;
  bool sending = false;  // the thread has been started
};

// Whether the notification server reads the body as markup.
bool body_is_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c != nullptr; c = c->next)
    if (c->data != nullptr && std::string_view(static_cast<const char*>(c->data)) == "body-markup") markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

void send(const std::string& app_name, const Note& note) {
  if (!notify_is_initted() && !notify_init(app_name.c_str())) return;
  std::string body = body_is_markup() ? escape_markup(note.body) : note.body;
  glib::GObjectPtr<NotifyNotification> notification(
      notify_notification_new(note.title.c_str(), body.c_str(), nullptr));
  if (!notification) return;
  glib::GErrorSlot error;  // not shown: nothing to report
  notify_notification_show(notification.get(), error.out());
}

void send_all(std::shared_ptr<Outbox> box, std::string app_name) {
  std::unique_lock lock(box->mutex);
  for (;;) {
    box->ready.wait(lock, [&] { return box->closed || !box->queue.empty(); });
    if (box->closed) return;
    Note note = std::move(box->queue.front());
    box->queue.pop_front();
    lock.unlock();
    send(app_name, note);
    lock.lock();
  }
}

class LibnotifyNotifier : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
  ~LibnotifyNotifier() override {
    {
      std::lock_guard lock(box_->mutex);
      box_->closed = true;
    }
    box_->ready.notify_all();
  }

  void show(const std::string& title, const std::string& body) override {
    {
      std::lock_guard lock(box_->mutex);
      if (box_->closed) return;
      box_->queue.push_back(Note{title, body});
      if (!box_->sending) {
        // Started on first use, so start-up does not pay for it. A call
        // that hangs must not hold the process's end: the thread is left
        // to finish on its own.
        try {
          std::thread(send_all, box_, app_name_).detach();
          box_->sending = true;
        } catch (const std::system_error&) {
          box_->queue.clear();  // no thread to send it: not shown, as without a bus
          return;
        }
      }
    }
    box_->ready.notify_one();
  }

 private:
  std::string app_name_;
  std::shared_ptr<Outbox> box_ = std::make_shared<Outbox>();
};

}  // namespace

std::string escape_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::unique_ptr<Notifier> make_system_notifier(const std::string& app_name) {
  return std::make_unique<LibnotifyNotifier>(app_name);
}

}  // namespace tolvane::platform
