// Opens addresses with the system's default handler for their scheme (GIO).
#include <gio/gio.h>

#include "platform/opener.h"

namespace tolvane::platform {

namespace {

class GioOpener : public UrlOpener {
 public:
  Status open_url(const std::string& url) override {
    if (url.empty() || url.find('\0') != std::string::npos) return make_error("invalid URL");
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return make_error("invalid URL: " + url);
    g_free(scheme);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error ? error->message : "the address could not be opened";
      g_clear_error(&error);
      return make_error(text);
    }
    return ok_status();
  }
};

}  // namespace

std::unique_ptr<UrlOpener> make_system_opener() { return std::make_unique<GioOpener>(); }

}  // namespace tolvane::platform
