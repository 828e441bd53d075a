// The deep-link service: links the system opened the application with. On
// Linux the system starts the program with the link as an argument, so the
// first launch's own links are the current links and later ones arrive
// through the single-instance guard.
#pragma once

#include <string>
#include <vector>

namespace tolvane::platform {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // The links the application was opened with, if any.
  virtual std::vector<std::string> current() = 0;
};

}  // namespace tolvane::platform
