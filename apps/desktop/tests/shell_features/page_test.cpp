// Links reach a real page: the GTK window's web view loads a fixture page
// over the app protocol, which reports each tvn-deep-link event it receives
// to a small HTTP server on 127.0.0.1 (its API base).
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/link_forwarding.h"
#include "lib/setup.h"
#include "platform/deep_link.h"
#include "platform/gtk/gtk_backend.h"
#include "../support/web_page_harness.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace tolvane;

using test_support::pump_until;

// Answers each request; keeps the path and body of each POST.
class ReportServer : public test_support::LoopbackHttpServer {
 public:
  ReportServer()
      : LoopbackHttpServer(
            "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: app://localhost\r\nConnection: close\r\n\r\n") {}
  std::vector<json> bodies(const std::string& path) {
    std::vector<json> out;
    for (auto& r : requests())
      if (r.method == "POST" && r.path == path) out.push_back(json::parse(r.body, nullptr, false));
    return out;
  }
};

platform::ProtocolResponse serve_page(const std::string& request) {
  return test_support::serve_folder(
      TOLVANE_PAGE_DIR, request, "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:*");
}

std::shared_ptr<platform::BackendBase> g_backend;
ReportServer* g_server = nullptr;

struct Page : ::testing::Test {
  static void SetUpTestSuite() {
    auto script = api_base_script("http://127.0.0.1:" + std::to_string(g_server->port()));
    ASSERT_TRUE(script);
    auto made = g_backend->create_window(main_window_config(script.value()));
    ASSERT_TRUE(made) << made.error().message;
    ASSERT_TRUE(pump_until([] { return !g_server->bodies("/ready").empty(); })) << "the page never loaded";
  }
  // The details the page received from now on, once `count` arrived.
  std::vector<json> received(std::size_t count) {
    pump_until([&] { return g_server->bodies("/deep-link").size() >= seen_ + count; });
    pump_until([] { return false; }, 1);  // and nothing more
    auto all = g_server->bodies("/deep-link");
    std::vector<json> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    // The reports travel as separate requests: put them back in event order.
    std::sort(fresh.begin(), fresh.end(), [](const json& a, const json& b) { return a["seq"] < b["seq"]; });
    return fresh;
  }
  void SetUp() override { seen_ = g_server->bodies("/deep-link").size(); }
  std::size_t seen_ = 0;
};

TEST_F(Page, ReceivesTheLinkTextExactly) {
  const std::vector<std::string> links = {
      "tolvane://chat/abc",
      "tolvane://",
      "tolvane://chat/a\"b\\c\nd'e</script>",
      "tolvane://chat/\xE2\x80\xA8\xE2\x80\xA9 \xC3\xA9\xF0\x9F\x98\x80\t\r",
      "tolvane://" + std::string(4086, 'x'),
  };
  for (const auto& link : links) forward_deep_link(g_backend->handle(), link);
  auto got = received(links.size());
  ASSERT_EQ(got.size(), links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(got[i]["detail"], links[i]);
    EXPECT_EQ(got[i]["type"], "string");
    EXPECT_EQ(got[i]["cancelable"], false);
    EXPECT_EQ(got[i]["bubbles"], false);
  }
}

TEST_F(Page, SecondLaunchArgumentsFromAWorkerThread) {
  std::thread worker([] {
    on_second_instance(g_backend->handle(), {"/usr/bin/tolvane", "tolvane://settings/profile", "TOLVANE://x", "-v"},
                       "/tmp");
  });
  worker.join();
  auto got = received(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["detail"], "tolvane://settings/profile");
}

TEST_F(Page, DeepLinkEventsArriveSerialisedOrNotAtAll) {
  setup_deep_links(g_backend->handle());
  g_backend->emit(platform::kDeepLinkEvent, R"(["TOLVANE://chat/1", "tolvane://chat/a b"])");
  g_backend->emit(platform::kDeepLinkEvent, R"(["tolvane://chat/2", "not a url"])");
  auto got = received(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["detail"], "tolvane://chat/1");
  EXPECT_EQ(got[1]["detail"], "tolvane://chat/a%20b");
}

TEST_F(Page, OverlongAndForeignLinksNeverReachThePage) {
  forward_deep_link(g_backend->handle(), "tolvane://" + std::string(4087, 'x'));
  forward_deep_link(g_backend->handle(), "tolvane:/chat");
  forward_deep_link(g_backend->handle(), "https://example.org/");
  forward_deep_link(g_backend->handle(), "tolvane://after");
  auto got = received(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["detail"], "tolvane://after");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: skipped\n");
    return 0;
  }
  fs::path home = fs::temp_directory_path() / ("tvn-page-test-" + std::to_string(getpid()));
  fs::create_directories(home);
  ReportServer server;
  g_server = &server;
  platform::gtk::GtkBackendConfig config;
  config.identifier = "com.tolvane.page-test";
  config.protocol = serve_page;
  config.data_dir = home / "data";
  config.cache_dir = home / "cache";
  g_backend = platform::gtk::make_gtk_backend(config, {"shell_page_tests"});
  if (auto started = g_backend->start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  g_main_context_acquire(nullptr);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(home, ec);
  std::fflush(nullptr);
  std::_Exit(rc);
}
