// Origins: the one test of "is this URL a page of the app origin" that the
// IPC bridge, the capability check, navigation and the app protocol share,
// and the raw split of a URL's text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/app_protocol.h"
#include "url/origin.h"

namespace tolvane::url {
namespace {

TEST(Origin, IsSchemeHostAndPortOfUrlsWithAHost) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"app://localhost/chat/1?x#y", "app://localhost"},
      {"app://localhost", "app://localhost"},
      {"http://127.0.0.1:8899/api", "http://127.0.0.1:8899"},
      {"https://Example.COM:443/", "https://example.com"},
      {"app://localhost.evil/", "app://localhost.evil"},
      {"about:blank", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"tolvane:chat", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_url(c.url);
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(origin(*parsed), c.origin) << c.url;
  }
}

// Two functions used to guard the bridge: the sender check and navigation
// lower-cased the text and dropped user information, the capability check
// cut the text as it was. A page had to pass both; now one test decides.
TEST(Origin, OneDecisionWhereTheTwoOldChecksDisagreed) {
  struct Case {
    const char* url;
    bool sender_check_passed;      // lower-cased, user information dropped
    bool capability_check_passed;  // scheme "://" authority, as written
    bool app_page;                 // now, for both
  } cases[] = {
      {"APP://localhost/", true, false, true},  // a scheme is case-insensitive
      {"app://LOCALHOST/", true, false, false},  // an opaque host is not
      {"APP://LocalHost/chat", true, false, false},
      {"app://user@localhost/", true, false, false},
      {"app://user:pw@localhost/", true, false, false},
      {"app://@localhost/", true, false, false},
      // Where they agreed, nothing changes.
      {"app://localhost/chat/th_1?x=1", true, true, true},
      {"app://localhost", true, true, true},
      {"app://localhost?x", true, true, true},
      {"/relative", false, false, false},
      {"app://localhost:8080/", false, false, false},
      {"app://localhost.evil.example/", false, false, false},
      {"app://localhost\\@evil/", false, false, false},
      {"http://localhost/", false, false, false},
      {"about:blank", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_url_of_origin(c.url, platform::kAppOrigin), c.app_page) << c.url;
    if (c.sender_check_passed == c.capability_check_passed) {
      EXPECT_EQ(c.app_page, c.sender_check_passed) << c.url;
    }
  }
}

TEST(UrlText, SplitsSchemeAuthorityAndRestAsWritten) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* authority;
    const char* rest;
  } cases[] = {
      {"app://localhost/chat?x#y", "app", "localhost", "/chat?x#y"},
      {"APP://User@Host", "APP", "User@Host", ""},
      {"http://h?q", "http", "h", "?q"},
      {"/assets/x.js?v=1", "", "", "/assets/x.js?v=1"},
      {"about:blank", "", "", "about:blank"},
      {"1x://h/", "", "", "1x://h/"},
  };
  for (const Case& c : cases) {
    UrlText split = split_url_text(c.text);
    EXPECT_EQ(split.scheme, c.scheme) << c.text;
    EXPECT_EQ(split.authority, c.authority) << c.text;
    EXPECT_EQ(split.rest, c.rest) << c.text;
  }
}

}  // namespace
}  // namespace tolvane::url
