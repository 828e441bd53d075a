// The URL parser against the conformance cases of web-platform-tests that
// take no base URL (data/urltestdata-nobase.json, under its own licence):
// each input serialises to its href, or fails to parse.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/parser.h"

namespace tolvane::url {
namespace {

TEST(UrlConformance, EveryCaseWithoutABaseSerialisesOrFailsAsTheStandardSays) {
  std::ifstream in(TOLVANE_URL_TESTDATA);
  ASSERT_TRUE(in) << TOLVANE_URL_TESTDATA;
  const auto cases = nlohmann::json::parse(in);
  int checked = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // the file's notes
    const std::string input = c.at("input").get<std::string>();
    const auto url = parse_url(input);
    ++checked;
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << ::testing::PrintToString(input) << " parsed as " << url->href();
    } else if (!url) {
      ADD_FAILURE() << ::testing::PrintToString(input) << " did not parse; expected " << c.at("href");
    } else {
      EXPECT_EQ(url->href(), c.at("href").get<std::string>()) << ::testing::PrintToString(input);
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace tolvane::url
