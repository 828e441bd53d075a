#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/setup.h"
#include "lib/window.h"
#include "manifest/context.h"
#include "platform/fake/fake_backend.h"
#include "sidecar/sidecar.h"

namespace tolvane {
namespace {

using platform::fake::FakeBackend;
using ::testing::ElementsAre;

struct Recorder {
  std::vector<std::uint16_t> probed;
  std::set<std::uint16_t> busy;
  std::vector<std::shared_ptr<SidecarState>> started;
  int trays = 0, deep_links = 0;
};

SetupDeps fake_deps(Recorder& r, std::optional<std::string> env) {
  SetupDeps deps;
  deps.server_env = std::move(env);
  deps.port_is_free = [&r](std::uint16_t p) {
    r.probed.push_back(p);
    return !r.busy.count(p);
  };
  deps.start_sidecar = [&r](platform::AppHandle, std::shared_ptr<SidecarState> s) { r.started.push_back(s); };
  deps.setup_tray = [&r](platform::AppHandle) {
    ++r.trays;
    return platform::ok_status();
  };
  deps.setup_deep_links = [&r](platform::AppHandle) { ++r.deep_links; };
  return deps;
}

struct Setup : ::testing::Test {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  platform::AppHandle app = backend->handle();
  Recorder r;

  std::string script() {
    auto windows = backend->created_windows();
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.at(0).initialization_scripts.size(), 1u);
    return windows.at(0).initialization_scripts.at(0);
  }
};

TEST(ExternalServer, AcceptedValuesAndOrigins) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000"},
      {"http://127.0.0.1:9000///", "http://127.0.0.1:9000"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://127.0.0.1:", "http://127.0.0.1:"},  // exactly the prefix
      {"http://127.0.0.1:9000/base/path//", "http://127.0.0.1:9000/base/path"},
      {"http://localhost:9000", std::nullopt},
      {"HTTP://127.0.0.1:9000", std::nullopt},
      {"https://127.0.0.1:9000", std::nullopt},
      {"http://127.0.0.1", std::nullopt},  // too short
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {std::string("http://127.0.0.1:9000/\xff"), std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(external_server_origin(c.value), c.origin) << c.value.value_or("<unset>");
}

TEST(ApiBaseScript, EncodesTheOriginAsOneJsonString) {
  EXPECT_EQ(api_base_script("http://127.0.0.1:8899").value(), R"(window.__TVN_API_BASE__ = "http://127.0.0.1:8899";)");
  EXPECT_EQ(api_base_script("http://127.0.0.1:1/a\"b\\c\n").value(),
            R"(window.__TVN_API_BASE__ = "http://127.0.0.1:1/a\"b\\c\n";)");
}

TEST_F(Setup, ExternalServerStartsNothingAndReachesThePage) {
  ASSERT_TRUE(setup_app(app, fake_deps(r, "http://127.0.0.1:7000/x\"y\\z///")));
  EXPECT_EQ(script(), R"(window.__TVN_API_BASE__ = "http://127.0.0.1:7000/x\"y\\z";)");
  EXPECT_EQ(app.try_state<SidecarState>(), nullptr);
  EXPECT_TRUE(r.started.empty());
  EXPECT_TRUE(r.probed.empty());
  EXPECT_EQ(r.trays, 1);
  EXPECT_EQ(r.deep_links, 1);
}

TEST_F(Setup, RejectedValueRunsTheShellsOwnServer) {
  r.busy = {8899};
  ASSERT_TRUE(setup_app(app, fake_deps(r, "http://localhost:7000")));
  auto state = app.try_state<SidecarState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->api_port, 8901);
  EXPECT_EQ(state->restarts, 0u);
  EXPECT_FALSE(state->stopping);
  EXPECT_EQ(state->child, nullptr);
  ASSERT_EQ(r.started.size(), 1u);
  EXPECT_EQ(r.started[0], state);
  EXPECT_EQ(script(), R"(window.__TVN_API_BASE__ = "http://127.0.0.1:8901";)");
}

TEST_F(Setup, PortPairs) {
  struct Case {
    std::set<std::uint16_t> busy;
    std::uint16_t port;
    std::vector<std::uint16_t> first_probes;
  };
  std::set<std::uint16_t> all;
  for (int p = 8899; p <= 9098; ++p) all.insert(p);
  const Case cases[] = {
      {{}, 8899, {8899, 8900}},
      {{8899}, 8901, {8899, 8901, 8902}},          // 8900 never tested
      {{8900}, 8901, {8899, 8900, 8901, 8902}},
      {all, 8899, {8899, 8901, 8903}},
  };
  for (const auto& c : cases) {
    Recorder rec;
    rec.busy = c.busy;
    auto deps = fake_deps(rec, std::nullopt);
    EXPECT_EQ(choose_api_port(deps.port_is_free), c.port);
    ASSERT_GE(rec.probed.size(), c.first_probes.size());
    EXPECT_EQ(std::vector<std::uint16_t>(rec.probed.begin(), rec.probed.begin() + c.first_probes.size()),
              c.first_probes);
  }
  Recorder rec;
  rec.busy = all;
  (void)choose_api_port(fake_deps(rec, std::nullopt).port_is_free);
  EXPECT_EQ(rec.probed.size(), 100u);  // one probe per pair: every first port is busy
}

// A real listener on 8899: the pair is skipped without testing 8900.
TEST_F(Setup, BusyLoopbackPortIsSkipped) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8899);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool mine = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 1) == 0;
  // When another process holds 8899 it may let go at any moment: then the
  // probe answers for 8899 as the held socket would.
  if (!mine) GTEST_LOG_(INFO) << "8899 is held by another process; treating it as busy";
  std::vector<std::uint16_t> probed;
  SetupDeps deps = fake_deps(r, std::nullopt);
  deps.port_is_free = [&](std::uint16_t p) {
    probed.push_back(p);
    if (p == 8899 && !mine) return false;
    return port_is_free(p);
  };
  ASSERT_TRUE(setup_app(app, deps));
  close(fd);
  EXPECT_NE(app.try_state<SidecarState>()->api_port, 8899);
  EXPECT_EQ(std::count(probed.begin(), probed.end(), 8900), 0);
}

TEST_F(Setup, MainWindowAttributes) {
  ASSERT_TRUE(setup_app(app, fake_deps(r, "http://127.0.0.1:1")));
  auto config = backend->created_windows().at(0);
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.path, "/");
  EXPECT_EQ(config.title, "Tolvane");
  EXPECT_EQ(config.width, 1200);
  EXPECT_EQ(config.height, 800);
  EXPECT_EQ(config.min_width, 380);
  EXPECT_EQ(config.min_height, 560);
  EXPECT_EQ(config.theme, platform::Theme::Dark);
  ASSERT_TRUE(config.background);
  EXPECT_EQ(config.background->r, 22);
  EXPECT_EQ(config.background->g, 28);
  EXPECT_EQ(config.background->b, 38);
  EXPECT_EQ(config.background->a, 255);
  EXPECT_NE(main_window(app), nullptr);
}

TEST_F(Setup, MainWindowCarriesTheManifestsDefaultIcon) {
  auto context = std::make_shared<manifest::AppContext>();
  context->default_window_icon = manifest::WindowIcon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  app.manage(context);
  ASSERT_TRUE(setup_app(app, fake_deps(r, "http://127.0.0.1:1")));
  auto config = backend->created_windows().at(0);
  ASSERT_TRUE(config.icon);
  EXPECT_EQ(config.icon->width, 2u);
  EXPECT_EQ(config.icon->height, 1u);
  EXPECT_EQ(config.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Setup, FailuresEndSetupWithTheirText) {
  backend->fail_create_window("no display");
  auto status = setup_app(app, fake_deps(r, std::nullopt));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no display");
  EXPECT_EQ(r.started.size(), 1u);  // the server was already on its way
  EXPECT_EQ(r.trays, 0);

  auto other = std::make_shared<FakeBackend>();
  Recorder r2;
  auto deps = fake_deps(r2, "http://127.0.0.1:1");
  deps.setup_tray = [](platform::AppHandle) -> platform::Status { return platform::make_error("no tray"); };
  status = setup_app(other->handle(), deps);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no tray");
  EXPECT_EQ(r2.deep_links, 0);
}

TEST_F(Setup, TheLayerEndsTheProcessOnASetupError) {
  backend->set_setup_hook([](platform::AppHandle) -> platform::Status { return platform::make_error("boom"); });
  EXPECT_EQ(backend->run_setup(), "Failed to setup app: boom");
}

}  // namespace
}  // namespace tolvane
