// Opens addresses with the system's default handler for their scheme (GIO).
#include <gio/gio.h>

#include "platform/linux/gobject_ref.h"
#include "platform/opener.h"

namespace tolvane::platform {

namespace {

class GioOpener : public UrlOpener {
 public:
  Status open_url(const std::string& url) override {
    // Empty text, or text with a NUL that c_str() would cut short, is refused.
    if (url.empty() || url.find('\0') != std::string::npos) return make_error("invalid URL");
    // Null unless the text begins with a URI scheme: "mailto:x" passes, "example.org" fails.
    if (!glib::GCharPtr(g_uri_parse_scheme(url.c_str()))) return make_error("invalid URL: " + url);
    glib::GErrorSlot error;
    // GIO can fail without filling the slot, hence the fixed message.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()))
      return make_error(error ? error.message() : "the address could not be opened");
    return ok_status();
  }
};

}  // namespace

std::unique_ptr<UrlOpener> make_system_opener() { return std::make_unique<GioOpener>(); }

}  // namespace tolvane::platform
