// UTF-8: encoding code points, strict decoding, and lossy decoding with
// replacement characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// The code points as UTF-8.
std::string to_utf8(std::u32string_view text);

// The code points of well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF); nothing when any sequence is ill-formed.
std::optional<std::u32string> decode_utf8(std::string_view bytes);

// The bytes as UTF-8: each maximal subpart of an ill-formed sequence (the
// longest prefix of a well-formed sequence, at least one byte) becomes one
// U+FFFD; well-formed sequences stay as they are.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace tolvane::platform
