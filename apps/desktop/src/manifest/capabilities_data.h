// Internal: the tables as tools/gen-capabilities.mjs writes them.
#pragma once

#include <span>
#include <string_view>

namespace tolvane::manifest::generated {

struct GeneratedCommand {
  std::string_view name;  // "plugin:<service>|<command>"
  bool scoped;            // the allowance points to the URL opener's scope
};

std::span<const GeneratedCommand> commands();
std::span<const std::string_view> window_patterns();
std::span<const std::string_view> open_url_allow();
std::span<const std::string_view> open_url_deny();

}  // namespace tolvane::manifest::generated
