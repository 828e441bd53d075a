/*
 * Checks the SemVer parser and its ordering using three sets of texts. The first is a chain of
 * versions in strictly ascending order. The second is a list of texts that must be rejected. The
 * third holds texts whose parsed form prints back unchanged.
 */
#include "platform/semver.h"

#include <gtest/gtest.h>

namespace {

using tolvane::platform::compare;
using tolvane::platform::parse_semver;

// Returns 99 when either text fails to parse, a value no comparison expects, so a parse failure
// also fails the caller's check.
int cmp(const char* a, const char* b) {
  auto va = parse_semver(a);
  auto vb = parse_semver(b);
  EXPECT_TRUE(va.ok()) << a;
  EXPECT_TRUE(vb.ok()) << b;
  if (!va.ok() || !vb.ok()) return 99;
  return compare(va.value(), vb.value());
}

TEST(SemVer, PrecedenceIsAscendingAlongTheChain) {
  // Each version ranks strictly above the one before it.
  const char* chain[] = {"0.9.9",         "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",    "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                         "1.0.0",         "1.0.0+1",      "1.0.0+2",       "1.0.0+10",
                         "1.0.0+10.1",    "1.0.0+build",  "1.0.1",         "1.9.0",
                         "1.10.0",        "2026.1002.1",  "2026.1002.2",   "18446744073709551615.0.0"};
  // Both directions are checked. A prerelease ranks below its release, and numeric identifiers
  // compare as numbers, so beta.2 is below beta.11. Build metadata orders last, so no build is
  // below +1, which is below +10.
  for (size_t i = 1; i < std::size(chain); ++i) {
    EXPECT_EQ(cmp(chain[i - 1], chain[i]), -1) << chain[i - 1] << " < " << chain[i];
    EXPECT_EQ(cmp(chain[i], chain[i - 1]), 1) << chain[i] << " > " << chain[i - 1];
  }
  EXPECT_EQ(cmp("1.0.0-rc.1+x", "1.0.0-rc.1+x"), 0);
  EXPECT_EQ(cmp("1.0.0-rc.1", "1.0.0-rc.1+x"), -1);  // build metadata as the last key
}

TEST(SemVer, RejectsTextsThatAreNotSemanticVersions) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
                           "1.0.0+", "1.0.0+a+b", "1.0.0-al_pha", "a.b.c", " 1.0.0", "1.0.0 ", "v1.0.0",
                           "18446744073709551616.0.0", "-1.0.0"}) {
    EXPECT_FALSE(parse_semver(text).ok()) << '"' << text << '"';
  }
}

TEST(SemVer, NormalisedTextRoundTrips) {
  // Leading zeros survive in build metadata, as +007 shows, while they are rejected in the numeric
  // core.
  for (const char* text : {"2.0.0", "1.2.3-rc.1.x-y", "1.2.3+007.b", "2026.1002.1-0+z"}) {
    auto v = parse_semver(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(v.value().to_string(), text);
  }
}

}  // namespace
