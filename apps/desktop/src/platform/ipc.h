// Who called over the IPC bridge, and the access hook that decides on each
// call: which handler runs it, or the text it is refused with.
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

enum class IpcHandler {
  Service,       // a service's own command: "plugin:<service>|<command>"
  CommandRouter  // the application's own commands (the builder's invoke handler)
};

struct IpcDecision {
  IpcHandler handler = IpcHandler::CommandRouter;
  std::string service;          // Service: the service's name
  std::string service_command;  // Service: its command, the part after "|"
};

// The access hook: the decision for an allowed call, or an error whose text
// is the call's rejection. Every call goes through it; without one, every
// call is refused.
using CommandAccess =
    std::function<Result<IpcDecision>(AppHandle app, const IpcCaller& caller, const std::string& command)>;

// The check of a sender alone (main frame, app origin, the capability's
// windows), for the layer's own channels that carry no command: ok, or the
// refusal. Without one, every sender is refused.
using SenderCheck = std::function<Status(AppHandle app, const IpcCaller& caller)>;

// The text of a refused command.
std::string not_allowed_text(std::string_view command);

// The handler a command's name addresses: "plugin:<service>|<command>" a
// service, any other "plugin:" name nothing (refused), every other name the
// command router. Says nothing about whether the caller may run it.
Result<IpcDecision> handler_for(std::string_view command);

}  // namespace tolvane::platform
