// Who called over the IPC bridge, and the access hook that decides on each
// call: whether the command router may run it, or the text it is refused with.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"

namespace tolvane::platform {

struct IpcCaller {
  std::string window_label;  // the window whose web view sent the call
  std::string page_url;      // the sending page's URL
  bool main_frame = false;   // sent by the top-level document
};

// The access hook: ok for an allowed call, which then goes to the command
// router, or an error whose text is the call's rejection. Every call goes
// through it; without one, every call is refused.
using CommandAccess = std::function<Status(AppHandle app, const IpcCaller& caller, const std::string& command)>;

// The check of a sender alone (main frame, app origin, the capability's
// windows), for the layer's own channels that carry no command: ok, or the
// refusal. Without one, every sender is refused.
using SenderCheck = std::function<Status(AppHandle app, const IpcCaller& caller)>;

// The text of a refused command.
std::string not_allowed_text(std::string_view command);

}  // namespace tolvane::platform
