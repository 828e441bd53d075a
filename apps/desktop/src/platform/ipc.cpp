#include "platform/ipc.h"

namespace tolvane::platform {

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace tolvane::platform
