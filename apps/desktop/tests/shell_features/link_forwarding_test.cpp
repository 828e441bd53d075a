// Deep links: the dispatch script, the event payload, second-launch
// arguments and the length bounds, against the fake backend's main window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/link_forwarding.h"
#include "platform/deep_link.h"
#include "support.h"

namespace tolvane {
namespace {

using test::make_fixture;

// The detail a page would read from the dispatch script.
std::string detail_of(const std::string& script) {
  const std::string head = "window.dispatchEvent(new CustomEvent('tvn-deep-link', { detail: ";
  const std::string tail = " }))";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  EXPECT_GE(script.size(), head.size() + tail.size());
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail) << script;
  return nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - tail.size())).get<std::string>();
}

// Links forwarded to the page, read back from the scripts it evaluated.
std::vector<std::string> forwarded(test::Fixture& f) {
  std::vector<std::string> links;
  for (const auto& script : f.backend->window("main")->scripts()) links.push_back(detail_of(script));
  return links;
}

TEST(DeepLinkScript, EscapesAsOneJsonString) {
  struct Case {
    std::string link, encoded;
  };
  const Case cases[] = {
      {"tolvane://chat/a\"b", R"("tolvane://chat/a\"b")"},
      {"tolvane://chat/a\\b", R"("tolvane://chat/a\\b")"},
      {"tolvane://chat/a\nb", R"("tolvane://chat/a\nb")"},
      {"tolvane://chat/'); alert(1); ('", R"("tolvane://chat/'); alert(1); ('")"},
  };
  for (const auto& c : cases) {
    auto script = deep_link_dispatch_script(c.link);
    ASSERT_TRUE(script) << c.link;
    EXPECT_EQ(*script, "window.dispatchEvent(new CustomEvent('tvn-deep-link', { detail: " + c.encoded + " }))");
    EXPECT_EQ(detail_of(*script), c.link);
  }
  // Bytes that are not UTF-8 cannot be a JSON string: no script.
  EXPECT_FALSE(deep_link_dispatch_script("tolvane://chat/\xFF"));
}

TEST(ForwardDeepLink, AcceptsPrefixAndLengthBounds) {
  struct Case {
    std::string link;
    bool forwarded;
  };
  const Case cases[] = {
      {"tolvane://", true},  // exactly 10 bytes
      {"tolvane://" + std::string(4086, 'a'), true},  // 4096 bytes
      {"tolvane://" + std::string(4087, 'a'), false},  // 4097 bytes
      {"tolvane:/", false},
      {"tolvane:chat/1", false},
      {"TOLVANE://chat/1", false},
      {"https://example.org", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto f = make_fixture();
    forward_deep_link(f->app, c.link);
    auto calls = f->backend->window("main")->calls();
    if (c.forwarded) {
      EXPECT_EQ(calls, (std::vector<std::string>{"unminimize", "show", "set_focus", "eval"})) << c.link.size();
      EXPECT_EQ(forwarded(*f), std::vector<std::string>{c.link});
    } else {
      EXPECT_TRUE(calls.empty()) << c.link.substr(0, 20);
    }
  }
}

TEST(ForwardDeepLink, RaisesWindowEvenWhenTheScriptFails) {
  auto f = make_fixture();
  f->backend->window("main")->fail({"eval"});
  forward_deep_link(f->app, "tolvane://chat/1");
  EXPECT_EQ(f->backend->window("main")->calls(), (std::vector<std::string>{"unminimize", "show", "set_focus", "eval"}));
  // Not UTF-8: raised, then dropped before any script.
  f->backend->window("main")->clear_calls();
  forward_deep_link(f->app, "tolvane://chat/\xFF");
  EXPECT_EQ(f->backend->window("main")->calls(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
}

TEST(ForwardDeepLink, WithoutMainWindowDoesNothing) {
  auto f = make_fixture(/*with_main_window=*/false);
  forward_deep_link(f->app, "tolvane://chat/1");  // must not crash
  auto plain = f->backend->add_plain_window("main");
  forward_deep_link(f->app, "tolvane://chat/1");
  EXPECT_TRUE(plain->scripts().empty());
}

TEST(DeepLinkPayload, ParsesArraysOfUrls) {
  struct Case {
    std::string payload;
    std::optional<std::vector<std::string>> links;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {R"(["tolvane://chat/1"])", V{"tolvane://chat/1"}},
      {" \t\r\n[\"TOLVANE://chat/1\", \"tolvane://routines\"]\n ", V{"tolvane://chat/1", "tolvane://routines"}},
      {R"([])", V{}},
      {R"(["https://EXAMPLE.org"])", V{"https://example.org/"}},
      {R"(["tolvane://chat/a b"])", V{"tolvane://chat/a%20b"}},
      {R"(["tolvane://chat/1", "not a url"])", std::nullopt},
      {R"(["tolvane://chat/1", 5])", std::nullopt},
      {R"(["tolvane://chat/1"] x)", std::nullopt},
      {R"(["tolvane://chat/1"] [])", std::nullopt},
      {R"({"url": "tolvane://chat/1"})", std::nullopt},
      {R"("tolvane://chat/1")", std::nullopt},
      {R"(["tolvane://chat/1")", std::nullopt},
      {"\f[\"tolvane://chat/1\"]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto links = parse_deep_link_payload(c.payload);
    EXPECT_EQ(links, c.links) << c.payload;
  }
}

TEST(DeepLinkEvent, ForwardsSerialisedLinksOrNothing) {
  auto f = make_fixture();
  setup_deep_links(f->app);
  f->backend->emit(platform::kDeepLinkEvent, R"(["TOLVANE://chat/1", "tolvane://settings/profile"])");
  EXPECT_EQ(forwarded(*f), (std::vector<std::string>{"tolvane://chat/1", "tolvane://settings/profile"}));

  f->backend->window("main")->clear_calls();
  f->backend->emit(platform::kDeepLinkEvent, R"(["tolvane://chat/2", "::bad"])");
  EXPECT_TRUE(f->backend->window("main")->calls().empty());
}

TEST(DeepLinkSetup, ForwardsTheServicesCurrentLinksInOrder) {
  auto f = make_fixture(true, {"tolvane://chat/1", "https://not-ours.example", "tolvane://routines"});
  setup_deep_links(f->app);
  EXPECT_EQ(forwarded(*f), (std::vector<std::string>{"tolvane://chat/1", "tolvane://routines"}));
}

TEST(SecondInstance, ForwardsEveryPrefixedArgumentUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {{"/usr/bin/tolvane"}, {}},
      {{"/usr/bin/tolvane", "tolvane://chat/1"}, {"tolvane://chat/1"}},
      // The program path is an argument like any other.
      {{"tolvane://chat/0", "--flag", "tolvane://chat/1"}, {"tolvane://chat/0", "tolvane://chat/1"}},
      // Not parsed: unnormalised links go as they are; capitals do not match.
      {{"tolvane", "tolvane://chat/../x y", "TOLVANE://chat/2", "tolvane:/x"}, {"tolvane://chat/../x y"}},
      {{"tolvane", "tolvane://chat/a\"b\\c\nd"}, {"tolvane://chat/a\"b\\c\nd"}},
      {{"tolvane", "tolvane://" + std::string(4087, 'a')}, {}},
  };
  for (const auto& c : cases) {
    auto f = make_fixture();
    on_second_instance(f->app, c.args, "/somewhere");
    auto calls = f->backend->window("main")->calls();
    // The window is raised first, with or without a link.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    EXPECT_EQ(forwarded(*f), c.links);
  }
}

// A launch of thousands of links hands the page only its last few, the
// over-long ones not counted among them.
TEST(SecondInstance, ForwardsOnlyTheLastLinksOfALongLaunch) {
  std::vector<std::string> args = {"/usr/bin/tolvane"};
  for (int i = 0; i < 4000; ++i) args.push_back("tolvane://chat/" + std::to_string(i));
  args.push_back("tolvane://" + std::string(4087, 'a'));
  args.push_back("--flag");
  auto f = make_fixture();
  on_second_instance(f->app, args, "/");
  std::vector<std::string> want;
  for (int i = 4000 - static_cast<int>(kMaxLinksPerLaunch); i < 4000; ++i)
    want.push_back("tolvane://chat/" + std::to_string(i));
  EXPECT_EQ(forwarded(*f), want);
  // The program's own start-up links follow the same rule (the program path aside).
  EXPECT_EQ(launch_links(args, 1), want);
  EXPECT_EQ(launch_links({"tolvane://chat/0", "tolvane://chat/1"}, 1), std::vector<std::string>{"tolvane://chat/1"});
}

// The page asks for the launch links at each load: only the first load gets
// them, so a reload stays where the user is.
TEST(LaunchLinks, AnswersTheStartUpLinksOnce) {
  LaunchLinks links({"tolvane://chat/abc", "tolvane://missions/m1"});
  EXPECT_EQ(links.take(), (std::vector<std::string>{"tolvane://chat/abc", "tolvane://missions/m1"}));
  EXPECT_TRUE(links.take().empty());
  EXPECT_TRUE(links.take().empty());
  EXPECT_TRUE(LaunchLinks({}).take().empty());
}

}  // namespace
}  // namespace tolvane
