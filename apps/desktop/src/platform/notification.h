// System notifications (libnotify on Linux).
#pragma once

#include <memory>
#include <string>

namespace tolvane::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; whether it was shown is not reported. Never
  // waits for the system's notification server: the window's thread calls it.
  virtual void show(const std::string& title, const std::string& body) = 0;
};

std::unique_ptr<Notifier> make_system_notifier(const std::string& app_name);

// The text with "&", "<" and ">" written as entities, so that a notification
// server that reads the body as markup shows it as typed.
std::string escape_markup(const std::string& text);

}  // namespace tolvane::platform
