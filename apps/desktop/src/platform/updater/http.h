// A blocking HTTP GET over libcurl: TLS against the system trust store,
// proxies from the environment, redirects followed up to a limit, and a
// cap on the body size.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tolvane::platform::updater {

struct HttpOptions {
  std::string accept;
  std::size_t max_bytes = 0;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::filesystem::path> ca_file;
  std::string user_agent;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Any answer the server gives is a response; a transport failure (or a
// body over the cap) is an error with the client's text.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options);

// "404 Not Found"; the bare code when the reason is not a standard one.
std::string status_text(long status);

}  // namespace tolvane::platform::updater
