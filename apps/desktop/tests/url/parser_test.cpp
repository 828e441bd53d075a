// The URL parser against examples of the URL Standard (absolute URLs, no
// base): serialisation after parsing, or failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/parser.h"

namespace tolvane::url {
namespace {

struct UrlCase {
  const char* input;
  std::optional<std::string> href;  // nothing: failure
};

class UrlStandardExamples : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlStandardExamples, SerialisesOrFails) {
  const auto& c = GetParam();
  auto url = parse_url(c.input);
  if (!c.href) {
    EXPECT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
  } else {
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href(), *c.href) << c.input;
  }
}

const UrlCase kCases[] = {
    // Schemes and special authorities.
    {"https:example.org", "https://example.org/"},
    {"https://////example.com///", "https://example.com///"},
    {"https://example.com/././foo", "https://example.com/foo"},
    {"hello:world", "hello:world"},
    {"https://example.com/../foo", "https://example.com/foo"},
    {"HTTPS://EXAMPLE.COM/Path", "https://example.com/Path"},
    {"https:\\\\example.org\\a\\b", "https://example.org/a/b"},
    {"https://example.org//", "https://example.org//"},
    {"https://example.com/[]?[]#[]", "https://example.com/[]?[]#[]"},
    {"https://example/%?%#%", "https://example/%?%#%"},
    {"https://example/%25?%25#%25", "https://example/%25?%25#%25"},
    {"  https://example.org/\t\n a  ", "https://example.org/%20a"},
    {"https://ex ample.org/", std::nullopt},
    {"example", std::nullopt},
    {"https://example.com:demo", std::nullopt},
    {"http://[www.example.com]/", std::nullopt},
    {"https://", std::nullopt},
    {"1http://x/", std::nullopt},
    // Ports.
    {"https://example.com:443/", "https://example.com/"},
    {"http://example.com:0080/", "http://example.com/"},
    {"http://example.com:8080", "http://example.com:8080/"},
    {"http://example.com:65536/", std::nullopt},
    {"foo://host:443/", "foo://host:443/"},
    // Userinfo.
    {"https://user:pa ss@example.org/", "https://user:pa%20ss@example.org/"},
    {"https://a@b@example.org/", "https://a%40b@example.org/"},
    {"https://:@example.org/", "https://example.org/"},
    {"https://@/", std::nullopt},
    // Hosts: domains, IPv4, IPv6.
    {"https://EXAMPLE.COM/", "https://example.com/"},
    {"https://example%2Ecom/", "https://example.com/"},
    {"https://fa\xC3\x9F.example/", "https://xn--fa-hia.example/"},
    {"https://0x7F000001/", "https://127.0.0.1/"},
    {"https://%30%78%37%46%30%30%30%30%30%31/", "https://127.0.0.1/"},
    {"http://192.168.0.1/", "http://192.168.0.1/"},
    {"http://192.168.0.257/", std::nullopt},
    {"http://0300.0250.0.1/", "http://192.168.0.1/"},
    {"http://1.2.3.4.5/", std::nullopt},
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://4294967296/", std::nullopt},
    {"http://127.1/", "http://127.0.0.1/"},
    {"http://09.1/", std::nullopt},
    {"http://1.2.3.09/", std::nullopt},
    {"http://example.com./", "http://example.com./"},
    {"http://[1:0::]/", "http://[1::]/"},
    {"http://[0:0::1]/", "http://[::1]/"},
    {"http://[0:0::1%5D/", std::nullopt},
    {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
    {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
    {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
    {"http://[::1::]/", std::nullopt},
    {"http://exa<mple.com/", std::nullopt},
    {"http://a%00b/", std::nullopt},
    {"https://xn--ls8h/", "https://xn--ls8h/"},
    {"https://XN--LS8H/", "https://xn--ls8h/"},
    {"https://xn--/", std::nullopt},
    {"https://xn--a/", std::nullopt},
    {"https://xn--abc-/", std::nullopt},
    // UTS #46 mapping: case folding beyond ASCII, width and dot variants.
    {"https://\xC3\x89" "cole.example/", "https://xn--cole-9oa.example/"},
    {"https://\xC3\xA9" "cole.example/", "https://xn--cole-9oa.example/"},
    {"https://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "https://ex.com/"},
    {"https://a\xE3\x80\x82" "b/", "https://a.b/"},
    {"https://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", "https://127.0.0.1/"},
    {"https://a\xE2\x80\x8D" "b.example/", std::nullopt},  // a joiner outside its context
    {"https://\xC3\xA9%00.evil.example/", std::nullopt},  // NUL inside a domain
    {"https://\xC3\xA9 x.example/", std::nullopt},
    // Symbols and emoji are labels like any other (UTS #46, not IDNA2008).
    {"https://\xE2\x98\x95.example/", "https://xn--53h.example/"},
    {"https://%e2%98%83", "https://xn--n3h/"},
    {"https://\xF0\x9F\x92\xA9.example/", "https://xn--ls8h.example/"},
    // Hyphens anywhere: no hyphen checks.
    {"https://-a-.b--c.example/", "https://-a-.b--c.example/"},
    {"https://\xC3\xA9-.example/", "https://xn----9fa.example/"},
    // Bidi and joiner rules hold; "xn--" labels that do not decode are refused.
    {"https://\xD7\x90" "1a.example/", std::nullopt},
    {"https://xn--pokxncvks/", std::nullopt},
    // Non-special schemes: opaque hosts and paths.
    {"tolvane://chat/abc", "tolvane://chat/abc"},
    {"TOLVANE://Chat/ABC", "tolvane://Chat/ABC"},
    {"tolvane://", "tolvane://"},
    {"tolvane:chat/abc", "tolvane:chat/abc"},
    {"tolvane://settings/../routines", "tolvane://settings/routines"},
    {"tolvane://import-team?url=https://example.org/t.json", "tolvane://import-team?url=https://example.org/t.json"},
    {"tolvane://chat/a b\"c", "tolvane://chat/a%20b%22c"},
    {"tolvane://chat/x#frag ment`", "tolvane://chat/x#frag%20ment%60"},
    {"tolvane://chat?q='x'", "tolvane://chat?q='x'"},
    {"https://e.org/?q='x'", "https://e.org/?q=%27x%27"},
    {"tolvane://ho st/", std::nullopt},
    {"tolvane://h%C3%A9/x", "tolvane://h%C3%A9/x"},
    {"tolvane://h\xC3\xA9/", "tolvane://h%C3%A9/"},
    {"foo://[::1]:8/p", "foo://[::1]:8/p"},
    {"mailto:a b?c d", "mailto:a b?c%20d"},
    {"sc:a b ?x", "sc:a b%20?x"},
    {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
    {"web+demo:/path/..//not-a-host/", "web+demo:/.//not-a-host/"},
    {"non-spec:/a/%2e%2E/b", "non-spec:/b"},
    {"tolvane://chat/\xE2\x80\xA6", "tolvane://chat/%E2%80%A6"},
    {"https://e.org/a^b{c}", "https://e.org/a%5Eb%7Bc%7D"},
    // Files.
    {"file:///C|/demo", "file:///C:/demo"},
    {"file://localhost/etc/hosts", "file:///etc/hosts"},
    {"file:/tmp/x", "file:///tmp/x"},
    {"file://server/share/x", "file://server/share/x"},
    {"file:///C:/../..", "file:///C:/"},
};

INSTANTIATE_TEST_SUITE_P(Table, UrlStandardExamples, ::testing::ValuesIn(kCases));

TEST(Url, RejectsInvalidUtf8) { EXPECT_FALSE(parse_url("tolvane://chat/\xFF").has_value()); }

}  // namespace
}  // namespace tolvane::url
