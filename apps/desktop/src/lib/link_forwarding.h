// tolvane:// links: from the deep-link service and from a second launch.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace tolvane {

// The only links forwarded to the page: this prefix, compared byte for byte.
inline constexpr std::string_view kDeepLinkPrefix = "tolvane://";
inline constexpr std::size_t MAX_DEEP_LINK_LEN = 4096;
// At most this many links of one launch reach the page: its last ones. The
// page moves to each link's screen in turn, so only the last stays in view;
// ten keep the launch's latest in the page's history and stay far below the
// web view's limit on history changes (100 in 10 seconds), even for a few
// launches in a row.
inline constexpr std::size_t kMaxLinksPerLaunch = 10;
// The DOM event dispatched on the page's window.
inline constexpr const char* kDeepLinkDomEvent = "tvn-deep-link";

// The links the program was started with, as the page asks for them: the
// first request answers them, every later one (a reload of the page) none,
// so that a reload never goes back to the link the app was started with.
class LaunchLinks {
 public:
  explicit LaunchLinks(std::vector<std::string> links) : links_(std::move(links)) {}
  // The links, once per process; empty afterwards.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(links_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> links_;
};

// Whether a text is one of the application's links: it starts with the
// prefix. The start-up arguments, a second launch's arguments and the
// forwarder all ask this.
bool is_deep_link(std::string_view text);

// Whether forward_deep_link takes the link: a deep link of at most 4096 bytes.
bool is_forwardable_link(std::string_view link);

// The arguments from index `from` on that forward_deep_link takes, in
// order, and of those only the last kMaxLinksPerLaunch.
std::vector<std::string> launch_links(const std::vector<std::string>& args, std::size_t from = 0);

// The script that dispatches kDeepLinkDomEvent with the link as its detail;
// nothing when the link cannot be encoded as a JSON string (not UTF-8).
std::optional<std::string> deep_link_dispatch_script(const std::string& link);

// The serialised URLs of a "deep-link://new-url" payload (a JSON array of
// URL texts); nothing when any part of it is wrong.
std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload);

// Raises the main window and hands an accepted link to its page.
void forward_deep_link(platform::AppHandle app, const std::string& link);

// The listener of "deep-link://new-url".
void on_deep_link_event(platform::AppHandle app, const std::string& payload);

// The single-instance guard's callback; runs on an async worker.
void on_second_instance(platform::AppHandle app, std::vector<std::string> args, std::string cwd);

// Subscribes to opened links and forwards the links the service already holds.
void setup_deep_links(platform::AppHandle app);

}  // namespace tolvane
