// What the page may ask of the shell: the allowed service commands
// (resolved from capabilities/ when the shell is built), the URL opener's
// address patterns, the checks the IPC bridge and the opener run, and the
// page scripts the opener and the notification service add to every page.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.h"
#include "platform/result.h"

namespace tolvane::manifest {

enum class PageOrigin { Local, Remote };
enum class CommandScope { None, OpenUrlAllowList };

struct CommandAllowance {
  PageOrigin origin = PageOrigin::Local;
  std::vector<std::string> window_patterns;   // globs on the window label
  std::vector<std::string> webview_patterns;  // none
  CommandScope scope = CommandScope::None;
};

struct CommandPermissionTable {
  std::map<std::string, CommandAllowance, std::less<>> allowed;  // by full command name
  std::map<std::string, CommandAllowance, std::less<>> denied;   // empty
};

struct UrlScopeEntry {
  std::string url;  // glob pattern
};

struct OpenUrlAllowList {
  std::vector<UrlScopeEntry> allow;  // the six patterns, in order
  std::vector<UrlScopeEntry> deny;   // none
};

// The tables as the build resolved them.
CommandPermissionTable resolve_command_table();
OpenUrlAllowList resolve_open_url_allow_list();

// "*" any run of characters ("/" included), "?" any one character, every
// other character itself (case-sensitive); the whole text against the whole
// pattern.
bool glob_match(std::string_view pattern, std::string_view text);

// Who sent an IPC message, as the bridge's handler sees it.
using platform::IpcCaller;

// The permission table's check of one call: the caller must be the main
// frame of a page of the app origin (url::is_url_of_origin), and the command
// must have an allowance in the table whose windows match the caller's. The
// allowance, or the error "Command <name> not allowed by ACL". The command
// table (lib/command_router.h) runs it for its rows that the capability
// grants.
platform::Result<const CommandAllowance*> check_command_permission(const CommandPermissionTable& table,
                                                                   const IpcCaller& caller, std::string_view command);

// The sender alone, for the shell's own commands and the layer's channels
// that carry no command (the page's speech recognition): the main frame of a
// window matching the capability's window patterns, with a page of the app
// origin. The refusal's text is "Sender not allowed".
platform::Status authorize_ipc_sender(const IpcCaller& caller);

// The opener's check of one open_url call: refused when a deny entry
// matches, when no allow entry matches, when a program is named (the
// capability admits none), when the address does not parse as a URL or
// when it carries user information ("user@" before the host); the error is
// "Not allowed to open url <url>" + (" with <program>" when one was named).
// An allow entry matches when the text matches its pattern as a whole and,
// part by part, the URL's scheme, host, port and path match the pattern's:
// "*" in "http://127.0.0.1:*/api/plugins/oauth/start/*" spans any port but
// cannot reach past the host, and the path itself must begin with
// "/api/plugins/oauth/start/" (a query or fragment never stands in for it).
platform::Status check_open_url(const OpenUrlAllowList& scope, std::string_view url,
                                std::optional<std::string_view> with = std::nullopt);

// Page scripts, each added to every page's main frame at document start,
// after the bridge's own script (they call window.__SHELL_IPC__.invoke).
// Link clicks: a primary click (no Meta or Alt) on a link with the target
// "_blank" or with Ctrl or Shift held, whose protocol is http:, https:,
// mailto: or tel:, is cancelled; "_blank" links are left without effect,
// the others are handed to plugin:opener|open_url (result ignored).
extern const char* const kLinkClickScript;
// Replaces window.Notification: new Notification(title, options) invokes
// plugin:notification|notify with {options: {title, body}}; permission is
// "granted" and requestPermission() resolves "granted".
extern const char* const kNotificationScript;

}  // namespace tolvane::manifest
