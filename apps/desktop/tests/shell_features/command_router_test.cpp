// Every command of the shell's table through the bridge's access hook and the
// router, on the fake backend; and the table against the capability and the
// client's command names.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "lib/command_router.h"
#include "lib/link_forwarding.h"
#include "manifest/context.h"
#include "platform/opener.h"
#include "platform/service.h"
#include "support.h"

namespace tolvane {
namespace {

using platform::IpcCaller;

class RecordingOpener : public platform::UrlOpener {
 public:
  platform::Status open_url(const std::string& url) override {
    opened.push_back(url);
    return platform::ok_status();
  }
  std::vector<std::string> opened;
};

struct Bridge {
  std::unique_ptr<test::Fixture> f = test::make_fixture();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();

  Bridge() {
    auto context = std::make_shared<manifest::AppContext>();
    context->commands = manifest::resolve_command_table();
    context->open_url_scope = manifest::resolve_open_url_allow_list();
    f->app.manage(context);
    f->app.manage(std::make_shared<LaunchLinks>(std::vector<std::string>{"tolvane://chat/abc"}));
    platform::ServiceProvides provides;
    provides.opener = opener;
    (void)f->backend->add_service(platform::provider_service("test-opener", provides));
    f->backend->set_command_access(authorize_command);
    f->backend->set_command_router(route_command);
  }
  // One call through the bridge, run to its end: its answers.
  std::vector<std::string> call(const IpcCaller& caller, const std::string& command, const std::string& args = "{}") {
    auto resolver = std::make_shared<test::RecordingResolver>();
    f->backend->dispatch_ipc(caller, platform::IpcMessage{command, args, resolver});
    f->backend->run_until_idle();
    return resolver->answers();
  }
};

const IpcCaller kMain{"main", "app://localhost/chat/th_1", true};

std::vector<std::string> refused(const std::string& command) { return {"reject:Command " + command + " not allowed by ACL"}; }

// What each provided command answers from the main window's page, with the
// arguments the client sends. A handler added to the table needs its case here.
struct Provided {
  const char* args;
  std::vector<std::string> answers;
};
const std::map<std::string, Provided, std::less<>> kProvided = {
    {"check_update", {"{}", {"resolve:null"}}},  // the scripted feed has no newer release
    {"install_update", {"{}", {"reject:Tolvane is up to date"}}},
    {"plugin:deep-link|get_current", {"{}", {R"re(resolve:["tolvane://chat/abc"])re"}}},
    {"plugin:notification|is_permission_granted", {"{}", {"resolve:true"}}},
    {"plugin:notification|notify", {R"re({"options":{"title":"Ada","body":"Done"}})re", {"resolve:null"}}},
    {"plugin:notification|permission_state", {"{}", {"resolve:\"granted\""}}},
    {"plugin:notification|request_permission", {"{}", {"resolve:\"granted\""}}},
    {"plugin:opener|open_url", {R"re({"url":"http://127.0.0.1:8899/api/plugins/oauth/start/github"})re", {"resolve:null"}}},
};

TEST(CommandTable, EachRowRunsItsHandlerOrIsRejectedAsNotProvided) {
  Bridge bridge;
  for (const CommandRow& row : command_table()) {
    const std::string name(row.name);
    SCOPED_TRACE(name);
    if (row.handler == kNotProvided) {
      EXPECT_EQ(bridge.call(kMain, name), std::vector<std::string>{"reject:Command " + name +
                                                                   " is not provided by this shell"});
      continue;
    }
    auto it = kProvided.find(name);
    ASSERT_NE(it, kProvided.end()) << "no case for a provided command";
    EXPECT_EQ(bridge.call(kMain, name, it->second.args), it->second.answers);
  }
  // The handlers did what they answered.
  using Shown = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(bridge.f->notifier->shown(), (Shown{{"Ada", "Done"}}));
  EXPECT_EQ(bridge.opener->opened, std::vector<std::string>{"http://127.0.0.1:8899/api/plugins/oauth/start/github"});
  EXPECT_EQ(bridge.f->script->check_calls, 2);  // check_update, then install_update checking again
  // The start-up links are the page's once.
  EXPECT_EQ(bridge.call(kMain, "plugin:deep-link|get_current"), std::vector<std::string>{"resolve:null"});
}

TEST(CommandTable, EveryRowIsRefusedToOtherCallersAndUnknownNamesToAll) {
  Bridge bridge;
  const IpcCaller others[] = {
      {"settings", "app://localhost/", true},       // another window
      {"main", "app://localhost/", false},          // a frame of the page
      {"main", "http://127.0.0.1:8899/", true},     // another origin
  };
  for (const CommandRow& row : command_table())
    for (const IpcCaller& caller : others) {
      SCOPED_TRACE(std::string(row.name) + " from " + caller.window_label + " at " + caller.page_url);
      EXPECT_EQ(bridge.call(caller, std::string(row.name)), refused(std::string(row.name)));
    }
  for (const char* name : {"plugin:window|close", "plugin:shell|execute", "plugin:log|log", "plugin:notification|notify ",
                           "PLUGIN:notification|notify", "check_update ", "something_else", ""})
    EXPECT_EQ(bridge.call(kMain, name), refused(name)) << name;
  EXPECT_TRUE(bridge.f->notifier->shown().empty());
  EXPECT_EQ(bridge.f->script->check_calls, 0);
}

TEST(CommandTable, OpenUrlChecksItsArgumentsAndTheAllowList) {
  Bridge bridge;
  const std::string not_allowed = "reject:Not allowed to open url ";
  struct Case {
    const char* args;
    std::string answer;
  } cases[] = {
      {R"re({})re", "reject:invalid args `url` for command `open_url`: a string is required"},
      {R"re({"url": 7})re", "reject:invalid args `url` for command `open_url`: a string is required"},
      {R"re({"url": "https://elsewhere.example/"})re", not_allowed + "https://elsewhere.example/"},
      {R"re({"url": "http://127.0.0.1:1/api/plugins/oauth/start/x", "with": "firefox"})re",
       not_allowed + "http://127.0.0.1:1/api/plugins/oauth/start/x with firefox"},
      {R"re({"url": "http://localhost:1/api/plugins/oauth/start/x"})re", "resolve:null"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bridge.call(kMain, "plugin:opener|open_url", c.args), std::vector<std::string>{c.answer}) << c.args;
  EXPECT_EQ(bridge.opener->opened, std::vector<std::string>{"http://localhost:1/api/plugins/oauth/start/x"});
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first capture of every match of the pattern.
std::set<std::string> quoted_names(const std::string& text, const std::regex& pattern) {
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

TEST(CommandTable, AgreesWithTheCapabilityAndTheClient) {
  // The rows under the permission table are exactly the capability's grants.
  std::vector<std::string> checked, granted;
  for (const CommandRow& row : command_table())
    if (row.access == Access::PermissionTable) checked.emplace_back(row.name);
  for (const auto& [name, allowance] : manifest::resolve_command_table().allowed) granted.push_back(name);
  EXPECT_EQ(checked, granted);

  // The client names its shell commands once, in SHELL_COMMANDS, and calls
  // only those; the shell's page scripts call theirs by name.
  const std::string desktop = read_text(TOLVANE_WEB_DESKTOP_TS);
  EXPECT_FALSE(std::regex_search(desktop, std::regex(R"re(invoke\(\s*["'`])re"))) << "a bare command name in desktop.ts";
  std::smatch block;
  ASSERT_TRUE(std::regex_search(desktop, block, std::regex(R"re(const SHELL_COMMANDS = \{([^}]*)\})re")));
  std::set<std::string> called = quoted_names(block[1], std::regex(R"re(:\s*"([^"]+)")re"));
  ASSERT_TRUE(called.contains("check_update")) << "SHELL_COMMANDS not read";
  for (const char* script : {"link_click.js", "notification.js"}) {
    auto names = quoted_names(read_text(std::string(TOLVANE_PAGE_SCRIPTS_DIR) + "/" + script),
                              std::regex(R"re(invoke\(\s*"([^"]+)")re"));
    EXPECT_FALSE(names.empty()) << script;
    called.insert(names.begin(), names.end());
  }
  for (const std::string& name : called) {
    const CommandRow* row = find_command(name);
    ASSERT_NE(row, nullptr) << name << " is not in the shell's command table";
    EXPECT_NE(row->handler, kNotProvided) << name << " is not provided by the shell";
  }
}

}  // namespace
}  // namespace tolvane
