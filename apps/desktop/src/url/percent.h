// Percent-encoding and decoding of URL components: the encode sets of the
// URL Standard and the decoder the parser and the asset lookup share.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::url {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Whether the code point is percent-encoded in the set (every code point
// outside printable ASCII is, in every set).
bool in_encode_set(char32_t c, EncodeSet set);

// Appends the code point, as itself or as "%XX" for each of its UTF-8 bytes.
void percent_encode_into(std::string& out, char32_t c, EncodeSet set);

// "%XX" escapes become their byte; a "%" not followed by two hex digits
// stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// ASCII hex digit and its value; -1 for any other character.
int hex_value(char32_t c);

}  // namespace tolvane::url
