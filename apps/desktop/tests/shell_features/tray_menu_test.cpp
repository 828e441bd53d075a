// The tray: its configuration, the compiled-in image and the handlers,
// against the fake backend.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lib/tray_menu.h"
#include "platform/process.h"
#include "sidecar/sidecar.h"
#include "support.h"

namespace tolvane {
namespace {

using platform::ButtonState;
using platform::MouseButton;
using platform::TrayIconEvent;
using test::make_fixture;

std::uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

TEST(TrayIcon, IsThe44PixelRgbaPngOfTheIconsFolder) {
  auto png = tray_icon_png();
  ASSERT_GT(png.size(), 33u);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(be32(png, 16), 44u);
  EXPECT_EQ(be32(png, 20), 44u);
  EXPECT_EQ(png[24], 8);  // bits per channel
  EXPECT_EQ(png[25], 6);  // RGBA
  EXPECT_EQ(png[28], 0);  // not interlaced
  // The compiled-in bytes are the committed icon's (regenerate both with
  // icons/tray.mjs).
  std::ifstream file(TOLVANE_TRAY_PNG, std::ios::binary);
  std::vector<unsigned char> committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(committed, std::vector<unsigned char>(png.begin(), png.end()));
}

TEST(SetupTray, CreatesTheIconWithItsMenu) {
  auto f = make_fixture();
  ASSERT_TRUE(setup_tray(f->app).ok());
  ASSERT_EQ(f->tray->configs.size(), 1u);
  const auto& config = f->tray->configs[0];
  EXPECT_EQ(config.id, "main");
  EXPECT_EQ(config.tooltip, "Tolvane");
  EXPECT_TRUE(config.template_image);
  EXPECT_FALSE(config.menu_on_left_click);
  EXPECT_EQ(config.png.size(), tray_icon_png().size());
  ASSERT_EQ(config.menu.size(), 4u);
  EXPECT_EQ(config.menu[0].id, "open");
  EXPECT_EQ(config.menu[0].text, "Open Tolvane");
  EXPECT_FALSE(config.menu[0].accelerator);
  EXPECT_EQ(config.menu[1].id, "updates");
  EXPECT_EQ(config.menu[1].text, "Check for Updates\xE2\x80\xA6");
  EXPECT_FALSE(config.menu[1].accelerator);
  EXPECT_TRUE(config.menu[2].separator);
  EXPECT_EQ(config.menu[3].id, "quit");
  EXPECT_EQ(config.menu[3].text, "Quit Tolvane");
  EXPECT_EQ(config.menu[3].accelerator, "CmdOrCtrl+Q");
  for (const auto& item : config.menu) EXPECT_TRUE(item.enabled);

  // The handlers given to the facility are the tray's own.
  config.on_icon_event(TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_EQ(f->backend->window("main")->calls().size(), 3u);
  config.on_menu_event("updates");
  EXPECT_EQ(f->backend->fake_runtime().pending(), 1u);
}

TEST(SetupTray, FailsWithTheFacilitysError) {
  auto f = make_fixture();
  f->tray->fail = "no status area";
  auto status = setup_tray(f->app);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "no status area");
}

TEST(TrayIconEvents, OnlyALeftReleaseShowsTheWindow) {
  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  using K = TrayIconEvent::Kind;
  const Case cases[] = {
      {{K::Click, MouseButton::Left, ButtonState::Up}, true},
      {{K::Click, MouseButton::Left, ButtonState::Down}, false},
      {{K::Click, MouseButton::Right, ButtonState::Up}, false},
      {{K::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{K::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{K::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{K::Move, MouseButton::Left, ButtonState::Up}, false},
      {{K::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    auto f = make_fixture();
    on_tray_icon_event(f->app, c.event);
    auto calls = f->backend->window("main")->calls();
    if (c.shows) EXPECT_EQ(calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    else EXPECT_TRUE(calls.empty());
  }
}

TEST(TrayMenu, OpenShowsTheWindowAndUnknownIdsDoNothing) {
  auto f = make_fixture();
  on_tray_menu_event(f->app, "open");
  EXPECT_EQ(f->backend->window("main")->calls(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  f->backend->window("main")->clear_calls();
  for (const char* id : {"", "Open", "opener", "separator"}) on_tray_menu_event(f->app, id);
  EXPECT_TRUE(f->backend->window("main")->calls().empty());
  EXPECT_EQ(f->backend->fake_runtime().pending(), 0u);
  EXPECT_TRUE(f->backend->exit_requests().empty());
}

TEST(TrayMenu, EachUpdatesChoiceStartsItsOwnTask) {
  auto f = make_fixture();
  on_tray_menu_event(f->app, "updates");
  on_tray_menu_event(f->app, "updates");
  EXPECT_EQ(f->backend->fake_runtime().pending(), 2u);
  EXPECT_EQ(f->script->check_calls, 0);  // started, not run in the handler
  f->backend->run_until_idle();
  EXPECT_EQ(f->script->check_calls, 2);
  EXPECT_EQ(f->notifier->shown().size(), 2u);
}

// A child handle that records whether an exit was requested when it dropped.
class WatchedChild : public platform::ChildHandle {
 public:
  WatchedChild(platform::fake::FakeBackend* backend, std::optional<bool>* exit_requested_at_drop)
      : backend_(backend), seen_(exit_requested_at_drop) {}
  ~WatchedChild() override { *seen_ = !backend_->exit_requests().empty(); }
  int pid() const override { return 4242; }

 private:
  platform::fake::FakeBackend* backend_;
  std::optional<bool>* seen_;
};

TEST(TrayMenu, QuitStopsTheServerBeforeAskingToExitWithZero) {
  auto f = make_fixture();
  auto state = std::make_shared<SidecarState>(8899);
  std::optional<bool> exit_requested_at_drop;
  state->child = std::make_unique<WatchedChild>(f->backend.get(), &exit_requested_at_drop);
  f->app.manage(state);
  std::vector<platform::RunEventKind> run_events;
  f->backend->set_run_callback(
      [&](platform::AppHandle, const platform::RunEvent& event) { run_events.push_back(event.kind); });

  on_tray_menu_event(f->app, "quit");
  EXPECT_TRUE(state->stopping.load());
  EXPECT_EQ(state->child, nullptr);
  ASSERT_TRUE(exit_requested_at_drop.has_value());
  EXPECT_FALSE(*exit_requested_at_drop);  // dropped before the exit request
  EXPECT_EQ(f->backend->exit_requests(), std::vector<int>{0});

  f->backend->run_posted();
  EXPECT_EQ(run_events, std::vector<platform::RunEventKind>{platform::RunEventKind::ExitRequested});
  EXPECT_EQ(f->backend->quit_code(), 0);
}

TEST(TrayMenu, QuitWithAnExternalServerOnlyExits) {
  auto f = make_fixture();
  on_tray_menu_event(f->app, "quit");
  EXPECT_EQ(f->backend->exit_requests(), std::vector<int>{0});
  f->backend->run_posted();
  EXPECT_EQ(f->backend->quit_code(), 0);
}

}  // namespace
}  // namespace tolvane
