// Who called over the IPC bridge, and the rule that decides whether a
// service command may run for that caller.
#pragma once

#include <functional>
#include <string>

#include "platform/app.h"
#include "platform/result.h"

namespace tolvane::platform {

// The origin of the embedded client's pages.
inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppHost = "localhost";

struct IpcCaller {
  std::string window_label;  // the window whose web view sent the call
  std::string origin;        // scheme://host[:port] of the sending page
  std::string page_url;      // the sending page's URL
  bool main_frame = false;   // sent by the top-level document
};

// The capability check for one service command ("plugin:<svc>|<cmd>"):
// success when allowed, else the rejection text.
using CommandAccess = std::function<Status(AppHandle app, const IpcCaller& caller, const std::string& command)>;

// The text of a refused command.
std::string not_allowed_text(const std::string& command);

// The origin (scheme://host[:port]) of an absolute URL, lower-cased scheme
// and host; empty when the text has no "scheme://" form.
std::string origin_of(const std::string& url);

}  // namespace tolvane::platform
