// The Linux tray and notifier against stub services on the session bus
// (run under dbus-run-session and Xvfb; skipped without a bus or display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/tray_menu.h"
#include "platform/notification.h"
#include "platform/tray.h"
#include "../support/temp_dir.h"

extern char** environ;

namespace tolvane {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

// Runs the main loop until the condition holds or a generous limit passes.
bool iterate_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(20 * 1000);
  }
  return done();
}

// A stub service started for one test and stopped after it.
class Stub {
 public:
  Stub(const std::string& script, std::vector<std::string> extra) {
    std::vector<std::string> args = {"/usr/bin/python3", std::string(TOLVANE_FEATURE_TESTS_DIR) + "/" + script,
                                     "--out", out().string(), "--ready", (dir_ / "ready").string()};
    for (auto& a : extra) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ready_ = pid_ > 0 && iterate_until([&] { return fs::exists(dir_ / "ready"); });
  }
  ~Stub() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  fs::path out() const { return dir_ / "out"; }
  std::string lines() const { return read_file(out()); }
  std::string rejected() const { return read_file(out().string() + ".rejected"); }

 private:
  testing::TempDir dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

class LinuxServices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
};

platform::TrayConfig tray_config() {
  platform::TrayConfig config;
  config.id = "main";
  auto png = tray_icon_png();
  config.png.assign(png.begin(), png.end());
  config.tooltip = "Tolvane";
  config.menu = tray_menu();
  return config;
}

// The item's property as the host reads it over the bus. The item lives in
// this process, so the call is asynchronous and the loop runs meanwhile.
std::string item_property(const std::string& line, const char* name) {
  std::istringstream in(line);
  std::string sender, path;
  in >> sender >> path;
  if (path.empty() || path[0] != '/') return "";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  struct Call {
    bool done = false;
    std::string value;
  } call;
  g_dbus_connection_call(
      bus, sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) {
          GVariant* inner = nullptr;
          g_variant_get(reply, "(v)", &inner);
          if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) call->value = g_variant_get_string(inner, nullptr);
          g_variant_unref(inner);
          g_variant_unref(reply);
        }
        call->done = true;
      },
      &call);
  iterate_until([&] { return call.done; });
  g_object_unref(bus);
  return call.value;
}

TEST_F(LinuxServices, TrayRegistersWithTheWatcherAndCarriesTheTitle) {
  Stub watcher("stub_watcher.py", {});
  ASSERT_TRUE(watcher.ready());
  auto tray = platform::make_system_tray();
  ASSERT_TRUE(tray->create(tray_config()).ok());
  ASSERT_TRUE(iterate_until([&] { return !watcher.lines().empty(); })) << "the item never registered";
  auto line = watcher.lines().substr(0, watcher.lines().find('\n'));
  EXPECT_EQ(item_property(line, "Title"), "Tolvane");
  EXPECT_EQ(item_property(line, "Status"), "Active");
  auto theme_path = item_property(line, "IconThemePath");
  auto icon = item_property(line, "IconName");
  EXPECT_TRUE(fs::exists(fs::path(theme_path) / (icon + ".png"))) << theme_path << " " << icon;
}

// A host that refuses the first registration leaves the library's item
// unregistered for good; the tray makes a new one and gets in.
TEST_F(LinuxServices, TrayRecoversFromAFailedRegistration) {
  Stub watcher("stub_watcher.py", {"--reject-first", "2"});
  ASSERT_TRUE(watcher.ready());
  auto tray = platform::make_system_tray();
  ASSERT_TRUE(tray->create(tray_config()).ok());
  ASSERT_TRUE(iterate_until([&] { return !watcher.lines().empty(); })) << "the item never registered";
  EXPECT_FALSE(watcher.rejected().empty());
}

// An item listed under a longer bus name that merely begins with ours
// (":1.45" for ":1.4") is another client's: ours is missing, so the tray
// makes a new one.
TEST_F(LinuxServices, TrayTakesNoOtherClientsItemForItsOwn) {
  Stub watcher("stub_watcher.py", {"--list-suffix", "5"});
  ASSERT_TRUE(watcher.ready());
  auto tray = platform::make_system_tray();
  ASSERT_TRUE(tray->create(tray_config()).ok());
  EXPECT_TRUE(iterate_until([&] {
    auto lines = watcher.lines();
    return std::count(lines.begin(), lines.end(), '\n') >= 2;
  })) << "the tray took the item listed under another name for its own";
}

// Every run writes the icon into the same folder of this user, so runs
// that end without clean-up (_Exit, exec) leave no folders behind.
TEST_F(LinuxServices, TrayIconFolderIsTheSameForEveryRun) {
  fs::path runtime = fs::temp_directory_path() / ("tvn-tray-runtime-" + std::to_string(getpid()));
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string previous = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  {
    auto first = platform::make_system_tray();
    auto second = platform::make_system_tray();
    ASSERT_TRUE(first->create(tray_config()).ok());
    ASSERT_TRUE(second->create(tray_config()).ok());
  }
  std::vector<fs::path> entries(fs::directory_iterator(runtime), fs::directory_iterator{});
  if (saved) setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(fs::status(entries[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read_file(entries[0] / "tolvane-tray-main.png").size(), tray_config().png.size());
  std::error_code ec;
  fs::remove_all(runtime, ec);
}

// A watcher that arrives after the icon was made still gets the item.
TEST_F(LinuxServices, TrayRegistersWithAWatcherThatComesLater) {
  auto tray = platform::make_system_tray();
  ASSERT_TRUE(tray->create(tray_config()).ok());
  iterate_until([] { return false; }, std::chrono::seconds(1));
  Stub watcher("stub_watcher.py", {});
  ASSERT_TRUE(watcher.ready());
  EXPECT_TRUE(iterate_until([&] { return !watcher.lines().empty(); })) << "the item never registered";
}

// A host's click on a menu entry (over com.canonical.dbusmenu) reaches the
// menu handler with the item's id.
TEST_F(LinuxServices, HostMenuClicksReachTheHandler) {
  Stub watcher("stub_watcher.py", {});
  ASSERT_TRUE(watcher.ready());
  std::vector<std::string> chosen;
  auto config = tray_config();
  config.on_menu_event = [&](const std::string& id) { chosen.push_back(id); };
  auto tray = platform::make_system_tray();
  ASSERT_TRUE(tray->create(std::move(config)).ok());
  ASSERT_TRUE(iterate_until([&] { return !watcher.lines().empty(); }));
  for (const char* label : {"Check for Updates\xE2\x80\xA6", "Quit Tolvane"}) {
    std::string script = std::string(TOLVANE_FEATURE_TESTS_DIR) + "/tray_click.py";
    std::string items = watcher.out().string();
    std::vector<std::string> args = {"/usr/bin/python3", script, "--items", items, "--label", label};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = -1;
    iterate_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;
  }
  EXPECT_TRUE(iterate_until([&] { return chosen.size() == 2; }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"updates", "quit"}));
}

// Without a reachable bus both fail softly (run by the no-bus test below).
TEST(LinuxServicesWithoutBus, FailSoftly) {
  if (!std::getenv("TVN_EXPECT_NO_BUS")) GTEST_SKIP() << "runs as its own test without a bus";
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  auto tray = platform::make_system_tray();
  EXPECT_TRUE(tray->create(tray_config()).ok());
  platform::make_system_notifier("Tolvane")->show("Tolvane is up to date", "You have the latest version.");
  iterate_until([] { return false; }, std::chrono::seconds(2));
}

TEST_F(LinuxServices, NotifierShowsTitleAndBody) {
  Stub server("stub_notifications.py", {});
  ASSERT_TRUE(server.ready());
  auto notifier = platform::make_system_notifier("Tolvane");
  notifier->show("Updating Tolvane", "Installing version 2.0.0\xE2\x80\xA6");
  ASSERT_TRUE(iterate_until([&] { return !server.lines().empty(); }));
  auto note = nlohmann::json::parse(server.lines().substr(0, server.lines().find('\n')));
  EXPECT_EQ(note["app"], "Tolvane");
  EXPECT_EQ(note["summary"], "Updating Tolvane");
  EXPECT_EQ(note["body"], "Installing version 2.0.0\xE2\x80\xA6");
}

// A bot's name and reply are texts: the summary goes as it is (it is plain
// text), and the body is escaped exactly when the server reads it as markup.
TEST_F(LinuxServices, NotificationsCarryTextNotMarkup) {
  for (bool markup : {true, false}) {
    Stub server("stub_notifications.py", {"--caps", markup ? "body,body-markup" : "body"});
    ASSERT_TRUE(server.ready());
    auto notifier = platform::make_system_notifier("Tolvane");
    notifier->show("<b>x</b> & co", "if a < b && c > d then <i>say</i> &amp;");
    ASSERT_TRUE(iterate_until([&] { return !server.lines().empty(); }));
    auto note = nlohmann::json::parse(server.lines().substr(0, server.lines().find('\n')));
    EXPECT_EQ(note["summary"], "<b>x</b> & co");
    EXPECT_EQ(note["body"], markup ? "if a &lt; b &amp;&amp; c &gt; d then &lt;i&gt;say&lt;/i&gt; &amp;amp;"
                                   : "if a < b && c > d then <i>say</i> &amp;")
        << (markup ? "with body-markup" : "without body-markup");
  }
}

TEST(NotificationMarkup, EscapesAmpersandAndAngleBrackets) {
  EXPECT_EQ(platform::escape_markup(""), "");
  EXPECT_EQ(platform::escape_markup("plain \"text\" 'as is' \xE2\x80\xA6"), "plain \"text\" 'as is' \xE2\x80\xA6");
  EXPECT_EQ(platform::escape_markup("<b>&lt;</b>"), "&lt;b&gt;&amp;lt;&lt;/b&gt;");
}

// A notification server that is slow to answer holds no caller: show()
// returns before the server has the notification, from any thread, and
// the notifications arrive in call order. (Waiting for the answer froze
// the window while the tray's update flow was showing one.)
TEST_F(LinuxServices, NotifierNeverWaitsForTheServer) {
  Stub server("stub_notifications.py", {"--hold-seconds", "4"});
  ASSERT_TRUE(server.ready());
  auto notifier = platform::make_system_notifier("Tolvane");
  std::thread flow([&] { notifier->show("Updating Tolvane", "first"); });
  flow.join();
  notifier->show("Tolvane is up to date", "second");
  EXPECT_EQ(server.lines(), "") << "show() waited for the server's answer";
  ASSERT_TRUE(iterate_until([&] {
    auto lines = server.lines();
    return std::count(lines.begin(), lines.end(), '\n') == 2;
  }));
  auto lines = server.lines();
  EXPECT_EQ(nlohmann::json::parse(lines.substr(0, lines.find('\n')))["body"], "first");
  EXPECT_EQ(nlohmann::json::parse(lines.substr(lines.find('\n') + 1))["body"], "second");
}

}  // namespace
}  // namespace tolvane
