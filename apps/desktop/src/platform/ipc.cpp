#include "platform/ipc.h"

#include <algorithm>
#include <cctype>

namespace tolvane::platform {

std::string not_allowed_text(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

std::string origin_of(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return {};
  auto end = url.find_first_of("/?#", sep + 3);
  std::string origin = url.substr(0, end);
  // A user-info part never belongs to an origin.
  if (auto at = origin.find('@', sep + 3); at != std::string::npos) origin.erase(sep + 3, at - sep - 2);
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  return origin;
}

}  // namespace tolvane::platform
