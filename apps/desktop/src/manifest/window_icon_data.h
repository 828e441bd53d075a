// Internal: the default window icon as tools/gen-window-icon.mjs writes it.
#pragma once

#include <cstdint>
#include <span>

namespace tolvane::manifest::generated {

extern const std::uint32_t kWindowIconWidth;
extern const std::uint32_t kWindowIconHeight;
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace tolvane::manifest::generated
