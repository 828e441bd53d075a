// The real main window under the display of the test run: its web view loads
// a fixture page over the app protocol, which reports what it sees to a small
// HTTP server on 127.0.0.1 (the page's API base).
#include <gtk/gtk.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/setup.h"
#include "lib/window.h"
#include "platform/gtk/context_menu.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ipc.h"
#include "platform/service.h"
#include "platform/tray.h"
#include "url/origin.h"
#include "../support/web_page_harness.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace tolvane;

using test_support::pump_until;

// Answers each request with CORS for the app origin and keeps it.
class TestServer : public test_support::LoopbackHttpServer {
 public:
  TestServer()
      : LoopbackHttpServer(
            "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: app://localhost\r\n"
            "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Headers: content-type\r\n"
            "Vary: Origin\r\nConnection: close\r\n\r\n") {}
  std::vector<json> reports(const std::string& phase) {
    std::vector<json> out;
    for (auto& r : requests())
      if (r.method == "POST" && r.path == "/report") {
        json j = json::parse(r.body, nullptr, false);
        if (j.is_object() && j.value("phase", "") == phase) out.push_back(j);
      }
    return out;
  }
  bool saw(const std::string& path) {
    for (auto& r : requests())
      if (r.path == path) return true;
    return false;
  }
};

// The fixture folder over the app protocol, with a policy like the product's.
platform::ProtocolResponse serve_fixture(const std::string& request) {
  return test_support::serve_folder(TVN_FIXTURE_DIR, request,
                                    "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:*; "
                                    "frame-src 'self'; object-src 'none'");
}

// A tray host is there: a close hides the window (without one it quits).
class HostTray : public platform::Tray {
 public:
  platform::Status create(platform::TrayConfig) override { return platform::ok_status(); }
  bool host_present() const override { return true; }
};

std::shared_ptr<platform::BackendBase> g_backend;
TestServer* g_server = nullptr;
fs::path g_shot_dir;

struct Window : ::testing::Test {
  static std::shared_ptr<platform::Window> window;
  static void SetUpTestSuite() {
    auto script = api_base_script("http://127.0.0.1:" + std::to_string(g_server->port()));
    ASSERT_TRUE(script);
    auto config = main_window_config(script.value());
    config.icon = platform::WindowIcon{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
    auto made = g_backend->create_window(config);
    ASSERT_TRUE(made) << made.error().message;
    window = made.value();
    ASSERT_TRUE(pump_until([] { return !g_server->reports("load").empty(); })) << "the page never reported";
  }
  platform::gtk::NativeWindow& native() { return dynamic_cast<platform::gtk::NativeWindow&>(*window); }
};
std::shared_ptr<platform::Window> Window::window;

TEST_F(Window, PageSeesTheApiBaseBeforeItsModulesAndFramesDoNot) {
  auto load = g_server->reports("load").at(0);
  EXPECT_EQ(load["base"], "http://127.0.0.1:" + std::to_string(g_server->port()));
  ASSERT_TRUE(pump_until([] { return !g_server->reports("frame").empty(); }));
  auto frame = g_server->reports("frame").at(0);
  EXPECT_EQ(frame["hasBase"], false);
  EXPECT_EQ(frame["hasBridge"], false);
}

TEST_F(Window, PolicyRefusesInlineScriptsAndLocalhost) {
  auto load = g_server->reports("load").at(0);
  EXPECT_EQ(load["inlineRan"], false);
  EXPECT_TRUE(load["localhost"].contains("err")) << load["localhost"].dump();
  EXPECT_FALSE(g_server->saw("/leak"));
}

TEST_F(Window, CredentialedFetchCarriesTheAppOrigin) {
  for (auto& r : g_server->requests())
    if (r.path == "/report") {
      EXPECT_EQ(r.origin, "app://localhost");
    }
}

TEST_F(Window, BridgeAnswersRejectsWithBareTextAndChecksTheSender) {
  auto load = g_server->reports("load").at(0);
  EXPECT_EQ(load["echo"], json::parse(R"({"ok":{"a":1,"s":"x\"y"}})"));
  EXPECT_EQ(load["unknown"], json::parse(R"({"type":"string","err":"Command nope not found"})"));
  EXPECT_EQ(load["denied"],
            json::parse(R"({"type":"string","err":"Command plugin:shell|execute not allowed by ACL"})"));
  EXPECT_EQ(load["allowed"], json::parse(R"({"ok":"pong"})"));
  // A sender without the main frame's token (as any other frame would be).
  EXPECT_EQ(load["untokened"]["err"], "Command echo not allowed by ACL");
}

TEST_F(Window, ReloadRunsTheApiBaseScriptAgain) {
  ASSERT_TRUE(window->eval("location.reload()"));
  ASSERT_TRUE(pump_until([] { return g_server->reports("load").size() >= 2; }));
  auto again = g_server->reports("load").back();
  EXPECT_EQ(again["loads"], 2);
  EXPECT_EQ(again["base"], "http://127.0.0.1:" + std::to_string(g_server->port()));
}

TEST_F(Window, NeitherNavigatesAwayNorOpensWindows) {
  ASSERT_TRUE(window->eval(
      "const b = window.__TVN_API_BASE__; window.open(b + '/popup'); location.href = b + '/navigated';"
      "setTimeout(() => fetch(b + '/still-here', {method: 'POST', body: 'x'}), 500);"));
  ASSERT_TRUE(pump_until([] { return g_server->saw("/still-here"); }));
  EXPECT_FALSE(g_server->saw("/navigated"));
  EXPECT_FALSE(g_server->saw("/popup"));
}

TEST_F(Window, SizeAndBackground) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(native().gtk_window()), &width, &height);
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 800);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(native().gtk_window()), &x, &y);
  pump_until([] { return false; }, 1);  // let the view paint
  fs::path shot = g_shot_dir / "main-window.png";
  std::string cmd = "import -window root " + shot.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // A blank spot of the page, away from the corner: the web view's background.
  char probe[512];
  std::snprintf(probe, sizeof probe, "convert %s -crop 1x1+%d+%d -depth 8 txt:- | grep -o '#[0-9A-F]\\{6\\}'",
                shot.c_str(), x + 1100, y + 700);
  FILE* p = popen(probe, "r");
  char colour[16] = {};
  ASSERT_TRUE(p && std::fgets(colour, sizeof colour, p));
  pclose(p);
  EXPECT_EQ(std::string(colour).substr(0, 7), "#161C26");
}

TEST_F(Window, CarriesTheIconOfItsConfiguration) {
  GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(native().gtk_window()));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 1);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  const guint8* pixels = gdk_pixbuf_read_pixels(icon);
  EXPECT_EQ(std::vector<guint8>(pixels, pixels + 8), (std::vector<guint8>{255, 0, 0, 255, 0, 0, 255, 128}));
}

TEST_F(Window, CloseRequestHidesAndShowMainWindowBringsItBack) {
  GtkWidget* widget = native().gtk_window();
  gtk_window_close(GTK_WINDOW(widget));
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(widget); }));
  show_main_window(g_backend->handle());
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(widget); }));
  // Ctrl+W, Close Window, is the same close request.
  ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(widget), GDK_KEY_w, GDK_CONTROL_MASK));
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(widget); }));
  EXPECT_NE(main_window(g_backend->handle()), nullptr);  // hidden, not destroyed
  gtk_window_iconify(GTK_WINDOW(widget));
  show_main_window(g_backend->handle());
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(widget); }));
}

// The engine's own menu loses what the window never does: the page's
// navigation, opening and downloading links (and images, frames, media),
// and the address of the app's own links; editing stays. Nothing left: no
// menu at all.
TEST(ContextMenu, KeepsOnlyWhatTheWindowDoes) {
  using A = WebKitContextMenuAction;
  constexpr A kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  const std::vector<A> link = {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                               WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                               WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD};
  std::vector<A> link_and_text = link;
  link_and_text.insert(link_and_text.end(), {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY});
  // What the engine offers on a plain area of the page or on a button.
  const std::vector<A> page = {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                               WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
  std::vector<A> page_and_text = page;
  page_and_text.insert(page_and_text.end(), {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY});
  const std::vector<A> editing = {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                  WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
                                  WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
  struct Case {
    const char* name;
    std::string link;
    std::vector<A> items, left;
  } cases[] = {
      {"a link of the app", "app://localhost/chat/t1", link, {}},
      {"a file of the page", "blob:app://localhost/4f0c2f1e", link, {}},
      {"a link elsewhere keeps its address", "https://example.com/", link,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"selected text in a link", "app://localhost/chat/t1", link_and_text, {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"the page or a button", "", page, {}},
      {"selected text on the page", "", page_and_text, {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"a text field", "", editing, editing},
      {"an image", "",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (A action : c.items)
      webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                            : webkit_context_menu_item_new_from_stock_action(action));
    bool shown = platform::gtk::trim_context_menu(menu, c.link);
    std::vector<A> left;
    for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
      left.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                 : webkit_context_menu_item_get_stock_action(item));
    }
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(shown, !c.left.empty()) << c.name;
    g_object_unref(menu);
  }
}

// The website data of a shell run: kept in the data folder across runs.
platform::gtk::GtkBackendConfig fixture_config(const fs::path& home) {
  platform::gtk::GtkBackendConfig config;
  config.identifier = "com.tolvane.window-test";
  config.protocol = serve_fixture;
  config.data_dir = home / "data";
  config.cache_dir = home / "cache";
  return config;
}

// One run of a shell in a process of its own (this program with
// --cookie-run): the main window loads cookie.html, which sends two
// credentialed requests to the server on the port, then the process ends.
int cookie_run(const fs::path& home, const std::string& port) {
  auto backend = platform::gtk::make_gtk_backend(fixture_config(home), {"window_tests"});
  if (!backend->start()) return 2;
  g_main_context_acquire(nullptr);
  auto script = api_base_script("http://127.0.0.1:" + port);
  auto config = main_window_config(script.value());
  config.path = "/cookie.html";
  auto made = backend->create_window(config);
  if (!made) return 3;
  auto& native = dynamic_cast<platform::gtk::NativeWindow&>(*made.value());
  std::string title;
  bool ended = pump_until([&] {
    const char* t = webkit_web_view_get_title(native.web_view());
    title = t ? t : "";
    return title == "done" || title.starts_with("failed");
  });
  if (!ended || title != "done") std::fprintf(stderr, "cookie run: '%s'\n", title.c_str());
  return ended && title == "done" ? 0 : 4;
}

// Runs cookie_run in a new process and waits for its end.
int run_shell_again(const fs::path& home, int port) {
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--cookie-run", dir = home.string(), port_text = std::to_string(port);
  char* argv[] = {exe.data(), flag.data(), dir.data(), port_text.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One run in a process of its own (--console-run) whose page writes one
// console line, with the page console setting on or off.
int console_run(const fs::path& home, bool page_console) {
  auto config = fixture_config(home);
  config.page_console = page_console;
  auto backend = platform::gtk::make_gtk_backend(config, {"window_tests"});
  if (!backend->start()) return 2;
  g_main_context_acquire(nullptr);
  auto window_config = main_window_config(api_base_script("http://127.0.0.1:9").value());
  window_config.path = "/console.html";
  auto made = backend->create_window(window_config);
  if (!made) return 3;
  auto& native = dynamic_cast<platform::gtk::NativeWindow&>(*made.value());
  bool done = pump_until([&] {
    const char* t = webkit_web_view_get_title(native.web_view());
    return t && std::string(t) == "done";
  });
  pump_until([] { return false; }, 1);  // the web process writes the line meanwhile
  return done ? 0 : 4;
}

// The standard output (and error) of a console run.
std::string console_output(const fs::path& home, bool page_console) {
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--console-run", dir = home.string(), on = page_console ? "on" : "off";
  fs::path out = home / ("console-" + on + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {exe.data(), flag.data(), dir.data(), on.data(), nullptr};
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << on;
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page's console lines reach the process's output only when asked for:
// the product's standard output holds its log lines.
TEST(PageConsole, LinesReachTheOutputOnlyWhenAskedFor) {
  fs::path home = fs::temp_directory_path() / ("tvn-console-test-" + std::to_string(getpid()));
  fs::create_directories(home);
  EXPECT_NE(console_output(home, true).find("tvn-console-marker"), std::string::npos);
  EXPECT_EQ(console_output(home, false).find("tvn-console-marker"), std::string::npos);
  std::error_code ec;
  fs::remove_all(home, ec);
}

// Sets the session cookie the way the local server does (HttpOnly, Lax, a
// month long) on every answer.
class CookieServer : public test_support::LoopbackHttpServer {
 public:
  explicit CookieServer(const std::string& token)
      : LoopbackHttpServer(
            "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: app://localhost\r\n"
            "Access-Control-Allow-Credentials: true\r\nVary: Origin\r\n"
            "Set-Cookie: tvn_session=" + token + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=2592000\r\n"
            "Connection: close\r\n\r\n") {}
  std::vector<std::string> cookies_on(const std::string& path) {
    std::vector<std::string> out;
    for (auto& r : requests())
      if (r.path == path) out.push_back(r.cookie);
    return out;
  }
};

TEST(WebsiteData, SessionCookieComesBackOnTheNextRequestAndAfterARestart) {
  std::string token = std::to_string(std::random_device{}());
  CookieServer server(token);
  fs::path home = fs::temp_directory_path() / ("tvn-cookie-test-" + std::to_string(getpid()));
  fs::create_directories(home);
  const std::string cookie = "tvn_session=" + token;

  ASSERT_EQ(run_shell_again(home, server.port()), 0);
  EXPECT_EQ(server.cookies_on("/cookie/first"), std::vector<std::string>{""});  // a fresh data folder
  EXPECT_EQ(server.cookies_on("/cookie/second"), std::vector<std::string>{cookie});

  // The first request of the next run already carries it.
  ASSERT_EQ(run_shell_again(home, server.port()), 0);
  EXPECT_EQ(server.cookies_on("/cookie/first"), (std::vector<std::string>{"", cookie}));
  EXPECT_EQ(server.cookies_on("/cookie/second"), (std::vector<std::string>{cookie, cookie}));
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--cookie-run") std::_Exit(cookie_run(argv[2], argv[3]));
  if (argc == 4 && std::string(argv[1]) == "--console-run") {
    int rc = console_run(argv[2], std::string(argv[3]) == "on");
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  ::testing::InitGoogleTest(&argc, argv);
  fs::path home = fs::temp_directory_path() / ("tvn-window-test-" + std::to_string(getpid()));
  fs::create_directories(home);
  g_shot_dir = fs::current_path();

  TestServer server;
  g_server = &server;
  g_backend = platform::gtk::make_gtk_backend(fixture_config(home), {"window_tests"});
  g_backend->set_window_listener(on_window_event);
  g_backend->set_command_router([](platform::AppHandle, platform::IpcMessage message) {
    if (message.command == "echo") message.resolver->resolve_json(message.args_json);
    else if (message.command == "plugin:test|ping") message.resolver->resolve_json("\"pong\"");
    else return false;
    return true;
  });
  // The shell's rule in small: the main window's own top-level page, one
  // plugin command, and the other commands the router knows.
  g_backend->set_command_access([](platform::AppHandle, const platform::IpcCaller& caller,
                                   const std::string& command) -> platform::Status {
    bool ours = caller.main_frame && caller.window_label == "main" &&
                url::is_url_of_origin(caller.page_url, platform::kAppOrigin);
    if (!ours || (command.starts_with("plugin:") && command != "plugin:test|ping"))
      return platform::make_error(platform::not_allowed_text(command));
    return platform::ok_status();
  });
  platform::ServiceProvides tray;
  tray.tray = std::make_shared<HostTray>();
  if (!g_backend->add_service(platform::provider_service("tray", tray))) return 1;
  if (auto started = g_backend->start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  g_main_context_acquire(nullptr);  // this thread is the main loop's
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(home, ec);
  std::fflush(nullptr);
  std::_Exit(rc);  // web processes and pools go with the process
}
