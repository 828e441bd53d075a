#include "platform/ipc.h"

namespace tolvane::platform {

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<IpcDecision> handler_for(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return IpcDecision{IpcHandler::CommandRouter, {}, {}};
  std::size_t bar = command.find('|', prefix.size());
  if (bar == std::string_view::npos) return make_error(not_allowed_text(command));
  return IpcDecision{IpcHandler::Service, std::string(command.substr(prefix.size(), bar - prefix.size())),
                     std::string(command.substr(bar + 1))};
}

}  // namespace tolvane::platform
