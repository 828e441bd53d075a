// Code points as the URL Standard's infra names them, shared by the parser
// and the host code.
#pragma once

namespace tolvane::url {

// The position past the input's last code point.
inline constexpr char32_t kEof = 0xFFFFFFFF;

constexpr bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// The byte form, for texts held as UTF-8: only A to Z change.
constexpr char ascii_lower_byte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace tolvane::url
