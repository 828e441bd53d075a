/*
 * Turns the generated capability data into the command table and the opener's scope, and runs the
 * checks on IPC callers and opener URLs. Caller checks first require the main frame of an
 * app-origin page. They then match the window label against glob patterns. The opener check tests
 * the raw text and the parsed URL part by part. glob_match underlies every pattern test.
 */
#include "manifest/capabilities.h"

#include <span>

#include "manifest/capabilities_data.h"
#include "platform/app_protocol.h"
#include "url/origin.h"
#include "url/parser.h"

namespace tolvane::manifest {

using platform::Error;

// Every generated command gets the same allowance, local origin and all window patterns; only
// scoped commands point at the opener's allow list.
CommandPermissionTable resolve_command_table() {
  std::vector<std::string> windows;
  for (std::string_view w : generated::window_patterns()) windows.emplace_back(w);
  CommandPermissionTable table;
  for (const generated::GeneratedCommand& command : generated::commands()) {
    CommandAllowance allowance;
    allowance.origin = PageOrigin::Local;
    allowance.window_patterns = windows;
    allowance.scope = command.scoped ? CommandScope::OpenUrlAllowList : CommandScope::None;
    table.allowed.emplace(std::string(command.name), std::move(allowance));
  }
  return table;
}

OpenUrlAllowList resolve_open_url_allow_list() {
  OpenUrlAllowList list;
  for (std::string_view p : generated::open_url_allow()) list.allow.push_back({std::string(p)});
  for (std::string_view p : generated::open_url_deny()) list.deny.push_back({std::string(p)});
  return list;
}

// Greedy matching with one backtrack point. At '*' it records the star and text position; on a
// later mismatch it retries with the star swallowing one more character. Example: "a*c" against
// "abc": 'c' fails on 'b', resume becomes 2, 'c' matches, p ends at 3, true.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool matches_any(std::span<const std::string> patterns, std::string_view text) {
  for (const std::string& p : patterns) {
    if (glob_match(p, text)) return true;
  }
  return false;
}

bool matches_any(const std::vector<UrlScopeEntry>& entries, std::string_view text) {
  for (const UrlScopeEntry& e : entries) {
    if (glob_match(e.url, text)) return true;
  }
  return false;
}

}  // namespace

platform::Result<const CommandAllowance*> check_command_permission(const CommandPermissionTable& table,
                                                                   const IpcCaller& caller, std::string_view command) {
  const Error refused{platform::not_allowed_text(command)};
  // The origin check runs before any lookup, and every refusal carries the same text, so an
  // unknown command and a foreign page look alike.
  if (!caller.main_frame || !url::is_url_of_origin(caller.page_url, platform::kAppOrigin)) return refused;
  // A denied entry wins over an allowed one.
  if (table.denied.find(command) != table.denied.end()) return refused;
  auto it = table.allowed.find(command);
  if (it == table.allowed.end()) return refused;
  const CommandAllowance& allowance = it->second;
  if (allowance.origin != PageOrigin::Local) return refused;
  if (!matches_any(allowance.window_patterns, caller.window_label)) return refused;
  return &allowance;
}

platform::Status authorize_ipc_sender(const IpcCaller& caller) {
  const Error refused{"Sender not allowed"};
  if (!caller.main_frame || !url::is_url_of_origin(caller.page_url, platform::kAppOrigin)) return refused;
  for (std::string_view w : generated::window_patterns())
    if (glob_match(w, caller.window_label)) return platform::ok_status();
  return refused;
}

namespace {

// Whether the parsed URL's parts match the pattern's parts: the scheme, the
// host and port (the pattern's authority split at its last ":"; no port in
// the pattern means the scheme's default), and the path alone. A pattern
// without "scheme://" has no parts to compare.
bool parts_match(std::string_view pattern, const url::Url& url) {
  url::UrlText parts = url::split_url_text(pattern);
  if (parts.scheme.empty()) return true;
  if (parts.scheme != url.scheme || !url.host) return false;
  std::string_view host = parts.authority, port;
  std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (!glob_match(host, *url.host)) return false;
  // A URL on its default port has no port and is compared as "". A portless pattern therefore
  // admits only the default port, while "*" admits any port.
  if (!glob_match(port, url.port ? std::to_string(*url.port) : std::string())) return false;
  // A pattern without a path is compared as "/".
  return glob_match(parts.rest.empty() ? "/" : parts.rest, url.pathname());
}

}  // namespace

platform::Status check_open_url(const OpenUrlAllowList& scope, std::string_view url,
                                std::optional<std::string_view> with) {
  std::string message = "Not allowed to open url " + std::string(url);
  if (with) message += " with " + std::string(*with);
  // Deny patterns are matched against the raw text only.
  if (matches_any(scope.deny, url)) return Error{message};
  // Naming a program is refused whatever the URL.
  if (with) return Error{message};
  // The system's handler reads the text as a URL: judge what it will read.
  auto parsed = url::parse_url(url);
  if (!parsed) return Error{message};
  // A pattern such as "http://127.0.0.1:*/..." must not admit
  // "http://127.0.0.1:1@other.host/...", which names another host.
  if (!parsed->username.empty() || !parsed->password.empty() ||
      url::split_url_text(url).authority.find('@') != std::string_view::npos)
    return Error{message};
  // Both tests are needed: the text glob alone would let "*" run across host or path boundaries,
  // and the parts test ties each part to the parsed URL.
  for (const UrlScopeEntry& entry : scope.allow) {
    if (glob_match(entry.url, url) && parts_match(entry.url, *parsed)) return platform::ok_status();
  }
  return Error{message};
}

}  // namespace tolvane::manifest
