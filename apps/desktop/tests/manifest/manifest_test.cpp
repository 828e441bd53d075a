// The compiled-in manifest, build_app_context, the capability tables and the
// checks of the IPC bridge and the URL opener.
#include <gtest/gtest.h>
#include <sodium.h>

#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "manifest/app_config.h"
#include "manifest/capabilities.h"
#include "manifest/context.h"

using namespace tolvane::manifest;

namespace {

std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(len);
  return out;
}

}  // namespace

TEST(AppConfig, HoldsTheManifestValues) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.product_name, "Tolvane");
  EXPECT_EQ(c.version, "2026.1002.1");
  EXPECT_EQ(c.identifier, "com.tolvane.app");
  EXPECT_TRUE(c.windows.empty());
  EXPECT_EQ(c.security.csp,
            "default-src 'self'; connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost; img-src 'self' "
            "data: blob: http://127.0.0.1:* https:; media-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; script-src 'self'; frame-src 'none'; object-src 'none'");
  EXPECT_EQ(c.security.csp.size(), 280u);
  EXPECT_FALSE(c.security.dev_csp.has_value());
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_TRUE(c.security.add_hashes_per_page);
  EXPECT_TRUE(c.security.extra_headers.empty());
  EXPECT_FALSE(c.security.asset_protocol);
  EXPECT_FALSE(c.with_global_script_interface);
  EXPECT_TRUE(c.inline_capabilities.empty());
  EXPECT_EQ(c.build.dev_url, "http://127.0.0.1:5299/");
  EXPECT_EQ(c.build.frontend_dist, "../../web/dist");
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.png"}));
  EXPECT_EQ(c.bundle.external_executables, std::vector<std::string>{"binaries/tolvane-server"});
  EXPECT_TRUE(c.bundle.resources.empty());
  EXPECT_FALSE(c.tray_icon);
}

TEST(AppConfig, PluginSettingsCarryTheSchemeTheFeedAndTheKey) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.plugin_names(), (std::vector<std::string>{"deep-link", "updater"}));
  EXPECT_EQ(c.plugin_settings("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["tolvane"]}})"));
  nlohmann::json updater = c.plugin_settings("updater");
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater["endpoints"], nlohmann::json::array({TOLVANE_TEST_UPDATE_ENDPOINT}));
  EXPECT_EQ(updater["pubkey"], c.updater.pubkey);
  EXPECT_TRUE(c.plugin_settings("opener").is_null());

  // The key is a minisign public key file, Base64 on one line: a comment
  // line, then the Ed25519 key ("Ed", key id, 32-byte key) in Base64.
  ASSERT_EQ(sodium_init() >= 0, true);
  EXPECT_EQ(c.updater.pubkey.find_first_of("\r\n "), std::string::npos);
  std::string file = base64_decode(c.updater.pubkey);
  ASSERT_TRUE(file.starts_with("untrusted comment: ")) << file;
  std::size_t nl = file.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string line = file.substr(nl + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::string key = base64_decode(line);
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(AppConfig, ProductBuildUsesTheReleaseFeed) {
  if (std::string(TOLVANE_TEST_UPDATE_ENDPOINT) != "https://releases.tolvane.app/latest.json") {
    GTEST_SKIP() << "built with another update endpoint";
  }
  const std::string& endpoint = app_config().updater.endpoints.at(0);
  EXPECT_EQ(endpoint.size(), 40u);
  EXPECT_EQ(app_config().updater.pubkey.size(), 152u);
}

TEST(BuildAppContext, CarriesPackageInformationIconTablesAndAssets) {
  static const tolvane::assets::WebAssetTable assets({}, {}, {});
  auto result = build_app_context(assets);
  ASSERT_TRUE(result.ok());
  const AppContext& ctx = result.value();
  EXPECT_EQ(ctx.assets, &assets);
  EXPECT_EQ(ctx.config.version, "2026.1002.1");
  EXPECT_EQ(ctx.package.name, "Tolvane");
  EXPECT_EQ(ctx.package.version, (SemVer{2026, 1002, 1, {}, {}}));
  EXPECT_EQ(ctx.package.authors, "");
  EXPECT_EQ(ctx.package.internal_name, "tolvane");
  EXPECT_EQ(ctx.package.description.size(), 78u);
  EXPECT_TRUE(ctx.package.description.starts_with("Tolvane \xE2\x80\x94 "));
  EXPECT_EQ(ctx.default_window_icon.width, 32u);
  EXPECT_EQ(ctx.default_window_icon.height, 32u);
  ASSERT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
  // The mark sits on a rounded tile: transparent corner, opaque centre.
  EXPECT_EQ(ctx.default_window_icon.rgba[3], 0);
  EXPECT_EQ(ctx.default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
  EXPECT_EQ(ctx.commands.allowed.size(), 114u);
  EXPECT_EQ(ctx.open_url_scope.allow.size(), 6u);
}

TEST(SemVerParse, AcceptsStrictVersionsOnly) {
  auto v = parse_semver("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value(), (SemVer{1, 2, 3, {"rc", "1"}, {"build", "5"}}));
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1..3", "v1.2.3",
                          "1.2.3 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  }
}

TEST(CommandTable, ResolvesTheCapabilityIntoTheAllowedCommands) {
  CommandPermissionTable table = resolve_command_table();
  EXPECT_TRUE(table.denied.empty());
  ASSERT_EQ(table.allowed.size(), 114u);
  std::map<std::string, int> per_service;
  for (const auto& [name, allowance] : table.allowed) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    std::size_t bar = name.find('|');
    ASSERT_NE(bar, std::string::npos) << name;
    ++per_service[name.substr(7, bar - 7)];
    EXPECT_EQ(allowance.origin, PageOrigin::Local);
    EXPECT_EQ(allowance.window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(allowance.webview_patterns.empty());
    EXPECT_EQ(allowance.scope, name == "plugin:opener|open_url" ? CommandScope::OpenUrlAllowList : CommandScope::None)
        << name;
  }
  const std::map<std::string, int> expected = {
      {"app", 8},  {"deep-link", 1}, {"event", 4}, {"image", 5},    {"menu", 22},    {"notification", 16}, {"opener", 1},
      {"path", 8}, {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_service, expected);
  for (const char* name : {"plugin:notification|notify", "plugin:window|title", "plugin:window|internal_toggle_maximize",
                           "plugin:webview|internal_toggle_devtools", "plugin:app|platform_version",
                           "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:updater|download_and_install"}) {
    EXPECT_TRUE(table.allowed.contains(name)) << name;
  }
  for (const char* name : {"plugin:window|close", "plugin:window|set_size", "plugin:webview|create_webview",
                           "plugin:app|app_hide", "plugin:app|default_window_icon", "plugin:opener|open_path",
                           "plugin:opener|reveal_item_in_dir", "plugin:deep-link|register"}) {
    EXPECT_FALSE(table.allowed.contains(name)) << name;
  }
}

TEST(IpcBridge, AllowsTheMainWindowsLocalPageAndRefusesEverythingElse) {
  const CommandPermissionTable table = resolve_command_table();
  const IpcCaller main{"main", "app://localhost/chat/th_1?x=1", true};
  struct Case {
    IpcCaller caller;
    const char* command;
    bool allowed;  // by the permission table
    bool sender;   // by the sender check alone
  } cases[] = {
      {main, "plugin:notification|notify", true, true},
      {{"main", "app://localhost", true}, "plugin:window|title", true, true},
      {main, "plugin:opener|open_url", true, true},
      {main, "check_update", false, true},  // the shell's own commands are not the capability's
      {main, "plugin:window|close", false, true},
      {main, "plugin:shell|spawn", false, true},
      {main, "plugin:shell|execute", false, true},
      {main, "plugin:shell|open", false, true},
      {main, "plugin:log|log", false, true},
      {main, "plugin:notification|notify ", false, true},
      {main, "PLUGIN:notification|notify", false, true},
      {{"settings", "app://localhost/", true}, "plugin:notification|notify", false, false},
      {{"mainx", "app://localhost/", true}, "plugin:notification|notify", false, false},
      {{"main", "app://localhost/", false}, "plugin:notification|notify", false, false},
      {{"main", "http://127.0.0.1:8899/", true}, "plugin:notification|notify", false, false},
      {{"main", "https://evil.example/", true}, "plugin:notification|notify", false, false},
      {{"main", "app://localhost.evil.example/", true}, "plugin:notification|notify", false, false},
      {{"main", "app://localhost:8080/", true}, "plugin:notification|notify", false, false},
      {{"main", "app://user@localhost/", true}, "plugin:notification|notify", false, false},
      {{"main", "about:blank", true}, "plugin:notification|notify", false, false},
      {{"main", "", true}, "plugin:notification|notify", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.caller.window_label + " at " + c.caller.page_url);
    auto allowance = check_command_permission(table, c.caller, c.command);
    ASSERT_EQ(allowance.ok(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(allowance.error().message, "Command " + std::string(c.command) + " not allowed by ACL");
    }
    EXPECT_EQ(authorize_ipc_sender(c.caller).ok(), c.sender);
  }
  auto open = check_command_permission(table, main, "plugin:opener|open_url");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open.value()->scope, CommandScope::OpenUrlAllowList);
}

TEST(Glob, MatchesTheWholeTextWithStarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},         {"main", "Main", false},     {"main", "main2", false},
      {"*", "", true},                {"*", "a/b/c", true},        {"a*", "a", true},
      {"a*c", "abbbc", true},         {"a*c", "abbbd", false},     {"a?c", "abc", true},
      {"a?c", "ac", false},           {"a*b*c", "a-b-b-c", true},  {"a*b*c", "a-c-b", false},
      {"**x", "yx", true},            {"x*", "", false},           {"", "", true},
      {"h://*/p/*", "h://1/q/p/", true}, {"h://*/p/*", "h://1/p", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(OpenUrlAllowList, HoldsTheSixPatternsInOrder) {
  const OpenUrlAllowList list = resolve_open_url_allow_list();
  std::vector<std::string> patterns;
  for (const auto& e : list.allow) patterns.push_back(e.url);
  EXPECT_EQ(patterns, (std::vector<std::string>{
                          "https://" TOLVANE_TEST_SIGNIN_HOST "/*",
                          "https://" TOLVANE_TEST_COMPOSIO_CONNECT_HOST "/*",
                          "https://" TOLVANE_TEST_COMPOSIO_BACKEND_HOST "/*",
                          "https://" TOLVANE_TEST_TREG_HOST "/*",
                          "http://127.0.0.1:*/api/plugins/oauth/start/*",
                          "http://localhost:*/api/plugins/oauth/start/*",
                      }));
  EXPECT_TRUE(list.deny.empty());
}

TEST(OpenUrlAllowList, OpensOnlyMatchingAddressesWithoutUserInformation) {
  const OpenUrlAllowList list = resolve_open_url_allow_list();
  const std::string signin = TOLVANE_TEST_SIGNIN_HOST;
  std::string upper_host = signin;
  for (char& ch : upper_host) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://" + signin + "/desktop/start?claim=abc&returnTo=x", true},
      {"https://" + signin + "/", true},
      {"HTTPS://" + signin + "/desktop/start", false},
      {"https://" + upper_host + "/desktop/start", false},
      {"https://" + signin, false},
      {"http://" + signin + "/", false},
      {"https://" + signin + ".evil.example/", false},
      {"https://" TOLVANE_TEST_COMPOSIO_CONNECT_HOST "/link/abc", true},
      {"https://" TOLVANE_TEST_COMPOSIO_BACKEND_HOST "/api/v3/auth?x=1", true},
      {"https://" TOLVANE_TEST_TREG_HOST "/", true},
      {"https://" TOLVANE_TEST_TREG_HOST, false},
      {"http://127.0.0.1:8899/api/plugins/oauth/start/github", true},
      {"http://127.0.0.1:1/api/plugins/oauth/start/x?state=1", true},
      {"http://127.0.0.1:8899/api/plugins/oauth/start", false},
      {"http://127.0.0.1:8899/api/plugins/oauth/startx", false},
      // The path itself must begin with the start prefix.
      {"http://127.0.0.1:8899/base/path/api/plugins/oauth/start/github", false},
      {"http://localhost:5299/api/plugins/oauth/start/notion", true},
      {"http://127.0.0.2:8899/api/plugins/oauth/start/github", false},
      {"https://example.com/", false},
      {"mailto:someone@example.com", false},
      // Pattern 5's "*" must not carry the address to another host.
      {"http://127.0.0.1:1@evil.example/api/plugins/oauth/start/x", false},
      {"http://127.0.0.1:1:pw@evil.example/api/plugins/oauth/start/x", false},
      {"http://127.0.0.1:1\\@evil.example/api/plugins/oauth/start/x", false},
      {"http://localhost:1@evil.example/api/plugins/oauth/start/x", false},
      // An "@" after the host is part of the path or query.
      {"http://127.0.0.1:8899/api/plugins/oauth/start/x?login=a@b.example", true},
      {"http://127.0.0.1:8899/api/plugins/oauth/start/gh#done", true},
      {"http://127.0.0.1:80/api/plugins/oauth/start/gh", true},
      {"http://localhost:1/api/plugins/oauth/start/a/b", true},
      // Pattern 5's "*" must not carry the prefix into a query or fragment,
      // nor reach another local service's path.
      {"http://127.0.0.1:9222/json/new?/api/plugins/oauth/start/", false},
      {"http://127.0.0.1:9222/json/new#/api/plugins/oauth/start/", false},
      {"http://127.0.0.1:9222?/api/plugins/oauth/start/", false},
      {"http://127.0.0.1:9222#/api/plugins/oauth/start/", false},
      {"http://127.0.0.1:9222/?x=/api/plugins/oauth/start/y", false},
      {"http://127.0.0.1:9222/json/new/api/plugins/oauth/start/", false},
      {"http://localhost:9222/json/new?/api/plugins/oauth/start/", false},
      // Dot segments and backslashes the browser would resolve.
      {"http://127.0.0.1:9222/api/plugins/oauth/start/../../../../json/new", false},
      {"http://127.0.0.1:9222/api/plugins/oauth/start/%2e%2e/%2E%2E/%2e%2e/%2e%2e/json", false},
      {"http://127.0.0.1:9222/api/plugins/oauth/start/x\\..\\..\\..\\..\\..\\json", false},
      // Ports that are not one: the text would otherwise match "*".
      {"http://127.0.0.1:9222.evil.example/api/plugins/oauth/start/x", false},
      {"http://127.0.0.1:99999/api/plugins/oauth/start/x", false},
      {"http://127.0.0.1:1/api/plugins/oauth/start/x:2/api/plugins/oauth/start/y", true},
      {"http://@127.0.0.1:1/api/plugins/oauth/start/x", false},
  };
  for (const Case& c : cases) {
    auto status = check_open_url(list, c.url);
    EXPECT_EQ(status.ok(), c.allowed) << c.url;
    if (!c.allowed && !status.ok()) {
      EXPECT_EQ(status.error().message, "Not allowed to open url " + c.url);
    }
  }
  auto with = check_open_url(list, "https://" + signin + "/", "firefox");
  ASSERT_FALSE(with.ok());
  EXPECT_EQ(with.error().message, "Not allowed to open url https://" + signin + "/ with firefox");

  OpenUrlAllowList denying = list;
  denying.deny.push_back({"https://" + signin + "/blocked/*"});
  EXPECT_FALSE(check_open_url(denying, "https://" + signin + "/blocked/x").ok());
  EXPECT_TRUE(check_open_url(denying, "https://" + signin + "/open/x").ok());
}


