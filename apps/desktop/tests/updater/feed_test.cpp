/*
 * Tests the updater feed parser and update choice from a table of feed bodies. Each body goes
 * through parse_feed and then select_update against current version 1.0.0 and two platform keys,
 * and the test compares the error text, or the chosen version and URL, or the absence of an
 * update. Further tests check the fields carried over and the RFC 3339 date checker.
 */
#include "platform/updater/feed.h"

#include <gtest/gtest.h>

namespace {

using namespace tolvane::platform::updater;
using tolvane::platform::parse_semver;
using tolvane::platform::Result;

// Order matters: the no-match error lists the keys in this order, and the second key is used when
// the first is absent.
const std::vector<std::string> kTargets = {"linux-x86_64-tar", "linux-x86_64"};

struct FeedCase {
  const char* name;
  std::string body;
  // Expected: an error text (exact, or a prefix when it ends with "…"),
  // or the found version, or "" for "no update".
  std::string error;
  std::string version;
  // An empty url means the download URL is not compared.
  std::string url = "";
};

// Parse errors are returned as they are; otherwise select_update compares the feed against
// current, which must be valid semver for .value() to hold.
Result<std::optional<tolvane::platform::AvailableUpdate>> check(const std::string& body,
                                                                const std::string& current = "1.0.0") {
  auto feed = parse_feed(body);
  if (!feed) return feed.error();
  return select_update(feed.value(), parse_semver(current).value(), current, kTargets);
}

// A complete platform entry reused by the table.
const std::string kEntry = R"({"url":"https://dl.example.test/t.tar.gz","signature":"c2ln"})";

TEST(Feed, DocumentsTable) {
  // Notable rows: a malformed darwin entry fails the feed even though linux-x86_64 matches, "+2"
  // build metadata ranks above 1.0.0, an equal version with empty platforms is no update and no
  // error, and version together with name counts as a duplicate.
  const std::vector<FeedCase> cases = {
      {"platforms, first key", R"({"version":"2.0.0","platforms":{"linux-x86_64-tar":)" + kEntry + "}}", "",
       "2.0.0", "https://dl.example.test/t.tar.gz"},
      {"leading v removed", R"({"version":"vv2.0.0-rc.1","url":"http://x.test/a","signature":"s"})", "",
       "2.0.0-rc.1", "http://x.test/a"},
      {"name read as version", R"({"name":"1.0.1","url":"http://x.test/a","signature":"s"})", "", "1.0.1"},
      {"incomplete platform entry", R"({"version":"2.0.0","platforms":{"darwin-aarch64":{},"linux-x86_64":)" + kEntry + "}}",
       "missing field `url` in `platforms.darwin-aarch64`", ""},
      {"second key only, valid entries",
       R"({"version":"2.0.0","platforms":{"linux-x86_64":)" + kEntry + R"(,"windows-x86_64":)" + kEntry + "}}", "",
       "2.0.0", "https://dl.example.test/t.tar.gz"},
      {"no matching key", R"({"version":"2.0.0","platforms":{"darwin-aarch64-app":)" + kEntry + "}}",
       "None of the fallback platforms `[\"linux-x86_64-tar\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object",
       ""},
      {"platforms null falls back to url", R"({"version":"2.0.0","platforms":null,"url":"http://x.test/b","signature":"s"})",
       "", "2.0.0", "http://x.test/b"},
      {"no platforms and no url", R"({"version":"2.0.0","signature":"s"})",
       "the `url` field was not set on the updater response", ""},
      {"url without signature", R"({"version":"2.0.0","url":"http://x.test/a"})",
       "the `signature` field was not set on the updater response", ""},
      {"same version", R"({"version":"1.0.0","platforms":{}})", "", ""},
      {"older version", R"({"version":"0.9.0","url":"http://x.test/a","signature":"s"})", "", ""},
      {"build metadata ranks", R"({"version":"1.0.0+2","url":"http://x.test/a","signature":"s"})", "", "1.0.0+2"},
      {"duplicate key", R"({"version":"2.0.0","notes":"a","notes":"b","url":"http://x.test/a","signature":"s"})",
       "duplicate field `notes`", ""},
      {"duplicate nested key",
       R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"http://x.test/a","url":"http://x.test/b","signature":"s"}}})",
       "duplicate field `url`", ""},
      {"version and name", R"({"version":"2.0.0","name":"2.0.0","url":"http://x.test/a","signature":"s"})",
       "duplicate field `version`", ""},
      {"no version", R"({"url":"http://x.test/a","signature":"s"})", "missing field `version`", ""},
      {"version not semantic", R"({"version":"v2.0","url":"http://x.test/a","signature":"s"})",
       "invalid version `v2.0`…", ""},
      {"version not text", R"({"version":2,"url":"http://x.test/a","signature":"s"})", "invalid type: integer `2`…",
       ""},
      {"bad pub_date", R"({"version":"2.0.0","pub_date":"yesterday","url":"http://x.test/a","signature":"s"})",
       "invalid value: `yesterday` is not an RFC 3339 date-time for `pub_date`", ""},
      {"good pub_date", R"({"version":"2.0.0","pub_date":"2026-01-02T03:04:05.123+01:00","url":"http://x.test/a","signature":"s"})",
       "", "2.0.0"},
      {"url not a url", R"({"version":"2.0.0","url":"not a url","signature":"s"})", "invalid value: `not a url`…", ""},
      {"not json", "<html>oops</html>", "error decoding response body…", ""},
      {"json but not an object", "[1]", "invalid type: sequence…", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = check(c.body);
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok());
      const std::string ellipsis = "…";
      // The "…" is three UTF-8 bytes; an expected text ending in it is compared only up to it,
      // while the size check keeps a bare "…" an exact match.
      if (c.error.size() > ellipsis.size() && c.error.ends_with(ellipsis)) {
        auto prefix = c.error.substr(0, c.error.size() - ellipsis.size());
        EXPECT_EQ(result.error().message.substr(0, prefix.size()), prefix) << result.error().message;
      } else {
        EXPECT_EQ(result.error().message, c.error);
      }
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    // An empty expected version means success with no update.
    if (c.version.empty()) {
      EXPECT_FALSE(result.value().has_value());
      continue;
    }
    ASSERT_TRUE(result.value().has_value());
    EXPECT_EQ(result.value()->version, c.version);
    // The current version is echoed into every found update.
    EXPECT_EQ(result.value()->current_version, "1.0.0");
    if (!c.url.empty()) {
      EXPECT_EQ(result.value()->download_url, c.url);
    }
  }
}

TEST(Feed, CarriesNotesDateSignatureAndTheKeyFound) {
  // Notes, publication date, signature and the platform key that matched are carried into the
  // update; a null notes leaves the optional empty.
  auto result = check(R"({"version":"2.0.0","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z",
      "platforms":{"linux-x86_64":{"url":"https://a.test/p.tar.gz","signature":"U0lH"}}})");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& u = *result.value();
  EXPECT_EQ(u.notes, "Fixes");
  EXPECT_EQ(u.pub_date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(u.signature, "U0lH");
  EXPECT_EQ(u.platform_key, "linux-x86_64");

  auto no_notes = check(R"({"version":"2.0.0","notes":null,"url":"http://x.test/a","signature":"s"})");
  ASSERT_TRUE(no_notes.ok());
  EXPECT_FALSE(no_notes.value()->notes.has_value());
}

TEST(Feed, Rfc3339) {
  // Lower-case t and z, a space separator, a leap second 60 and 29 February of a leap year pass; a
  // missing time or zone, 29 February of 2023, month 13, hour 24, a dot with no digits, an offset
  // without a colon and trailing text fail.
  for (const char* good : {"2026-01-02T03:04:05Z", "2024-02-29t23:59:60z", "2026-01-02 03:04:05.5-07:30",
                           "1999-12-31T00:00:00+00:00"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  for (const char* bad : {"2026-01-02", "2026-01-02T03:04:05", "2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-01-02T24:00:00Z", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0100",
                          "2026-01-02T03:04:05Zjunk", "yesterday"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

}  // namespace
