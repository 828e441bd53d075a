// The app protocol: what the layer needs to answer one request of the
// embedded client's origin. The asset module supplies the handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::platform {

// The scheme the embedded client is served under, and the origin of every
// page the application shows: that scheme with the one host "localhost".
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
static_assert(kAppOrigin.starts_with(kAppScheme) && kAppOrigin.substr(kAppScheme.size()) == "://localhost");

struct ProtocolResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Takes the request's path (with its query, if any, as the page asked).
using ProtocolHandler = std::function<ProtocolResponse(const std::string& path)>;

}  // namespace tolvane::platform
