/*
 * Encodes code points as UTF-8 and decodes UTF-8 bytes either strictly or with replacement
 * characters. Both decoders walk the input with sequence_at, which checks the lead byte, then the
 * second byte against a range that depends on the lead, then the remaining continuation bytes, and
 * reports a length. The strict decoder gives up at the first ill-formed sequence. The lossy one
 * copies well-formed sequences unchanged and writes one U+FFFD for each reported subpart,
 * advancing by that length.
 */
#include "platform/utf8.h"

namespace tolvane::platform {

namespace {

// The sequence starting at bytes[i] (i < size): its length when it is
// well-formed; otherwise the length of its maximal subpart (at least 1).
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence sequence_at(std::string_view bytes, std::size_t i) {
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char b = at(i);
  if (b < 0x80) return {1, true};
  std::size_t len = 0;
  // Only the leads E0, ED, F0 and F4 narrow this range. That refuses overlong three- and four-byte
  // forms, the surrogates D800 to DFFF, and anything above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are not accepted here, because every two-byte form they start would be overlong.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b == 0xE0) {
    len = 3, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    len = 3;
  } else if (b == 0xED) {
    len = 3, hi = 0x9F;
  } else if (b == 0xF0) {
    len = 4, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    len = 4;
  } else if (b == 0xF4) {
    len = 4, hi = 0x8F;
  } else {
    // Continuation bytes 80 to BF, and F5 to FF, never start a sequence.
    return {1, false};
  }
  std::size_t j = i + 1;
  // A bad second byte gives a subpart of one byte, so that byte is examined again as a possible
  // start.
  if (j >= n || at(j) < lo || at(j) > hi) return {1, false};
  for (++j; j < i + len; ++j)
    if (j >= n || at(j) < 0x80 || at(j) > 0xBF) return {j - i, false};
  return {len, true};
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string out;
  // Each code point takes at least one byte, so bytes.size() is an upper bound.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Sequence seq = sequence_at(bytes, i);
    if (!seq.valid) return std::nullopt;
    auto lead = static_cast<unsigned char>(bytes[i]);
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3 A9
    // this gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = seq.length == 1 ? lead : lead & (0xFF >> (seq.length + 1));
    for (std::size_t k = 1; k < seq.length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    out.push_back(cp);
    i += seq.length;
  }
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Sequence seq = sequence_at(bytes, i);
    if (seq.valid)
      out.append(bytes.substr(i, seq.length));
    else
      append_utf8(out, 0xFFFD);
    i += seq.length;
  }
  return out;
}

}  // namespace tolvane::platform
