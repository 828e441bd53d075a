// Property: whatever parses serialises to a URL that parses again to itself.
// Inputs are random strings built from pieces that reach every state of the
// parser and the host parser (IDNA, Punycode, IPv4, IPv6, percent-escapes).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "url/parser.h"

namespace tolvane::url {
namespace {

void expect_round_trip(const std::string& input) {
  auto first = parse_url(input);
  if (!first) return;
  const std::string href = first->href();
  auto again = parse_url(href);
  ASSERT_TRUE(again) << "input " << ::testing::PrintToString(input) << " serialised to " << href
                     << ", which does not parse";
  EXPECT_EQ(again->href(), href) << "input " << ::testing::PrintToString(input);
}

std::string utf8(char32_t c) {
  std::string out;
  platform::append_utf8(out, c);
  return out;
}

TEST(UrlRoundTrip, LongLabelsWithCodePointsNearTheTop) {
  // 64 letters and U+10FFFF once encoded to a label that did not decode.
  for (char32_t top : {U'\U0010FFFF', U'\U0010FFFD', U'\U000E0100', U'\u00E9'}) {
    for (std::size_t letters : {1u, 40u, 63u, 64u, 200u}) {
      std::string host(letters, 'a');
      expect_round_trip("http:" + host + utf8(top));
      expect_round_trip("http://" + utf8(top) + host + "/");
      expect_round_trip("https://x." + host + utf8(top) + utf8(top) + ".example/");
    }
  }
}

TEST(UrlRoundTrip, RandomInputsParseAgainToThemselves) {
  const std::vector<std::string> schemes = {"http:", "https:", "HTTP:", "ws:", "ftp:", "file:", "tolvane:",
                                            "app:", "foo:", "web+x:", "mailto:"};
  const std::vector<std::string> pieces = {
      "//", "/", "\\", "?", "#", "@", ":", ".", "..", "%2e", "%2E%2e", "[", "]", "::", "[::1]", "[1:2::3]",
      "[::127.0.0.1]", "0x7f", "0", "1", "255", "256", "4294967296", "09", "localhost", "example", "Ex",
      "xn--", "xn--ls8h", "XN--fa-hia", "xn--a", "%41", "%", "%zz", "%C3%A9", "%00", "%ff", " ", "\t", "\n",
      "'", "\"", "<", "^", "`", "{", "|", "C:", "c|", "-", "--", "a", "z", "9", "=",
  };
  const std::vector<char32_t> code_points = {
      0xDF,   0xE9,   0xC9,    0x130,  0x301,  0x3C2,  0x5D0,  0x627,  0x200C,  0x200D,  0x2115,   0x2615,
      0x3002, 0xFF0E, 0xFF21,  0xFF11, 0xFFFD, 0x1F4A9, 0xE0100, 0x10FFFD, 0x10FFFF, 0x7F,  0x85,   0xA0,
  };
  std::mt19937 random(20261216);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int i = 0; i < 40000; ++i) {
    std::string input = schemes[pick(schemes.size())];
    std::size_t parts = 1 + pick(12);
    for (std::size_t p = 0; p < parts; ++p) {
      switch (pick(4)) {
        case 0:
          input += utf8(code_points[pick(code_points.size())]);
          break;
        case 1:
          input += std::string(1 + pick(70), static_cast<char>('a' + pick(26)));
          break;
        default:
          input += pieces[pick(pieces.size())];
      }
    }
    expect_round_trip(input);
    if (::testing::Test::HasFailure()) break;  // the first counterexample is enough
  }
}

TEST(UrlRoundTrip, SymbolsBesideMappedLettersAreNotEncodedUnreadably) {
  // "`é" encodes to "xn--`-bga", which must read back to itself.
  for (const char* input : {"ws:`\xC3\xA9.", "https://a`\xC3\xA9.example/", "https://=\xC3\x89/"}) {
    expect_round_trip(input);
  }
}

}  // namespace
}  // namespace tolvane::url
