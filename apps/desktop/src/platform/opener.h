// Opens addresses in the system's default handler (GIO on Linux).
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace tolvane::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open_url(const std::string& url) = 0;
};

std::unique_ptr<UrlOpener> make_system_opener();

}  // namespace tolvane::platform
