#include "manifest/capabilities.h"

#include <span>

#include "manifest/capabilities_data.h"

namespace tolvane::manifest {

using platform::Error;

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

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Position just past "scheme://", or npos.
std::size_t authority_start(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && is_scheme_char(url[i], i == 0)) ++i;
  if (i == 0 || !url.substr(i).starts_with("://")) return std::string_view::npos;
  return i + 3;
}

}  // namespace

std::string url_origin(std::string_view url) {
  std::size_t start = authority_start(url);
  if (start == std::string_view::npos) return {};
  std::size_t end = url.find_first_of("/?#", start);
  return std::string(url.substr(0, end));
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

platform::Result<IpcDecision> authorize_ipc_call(const CommandPermissionTable& table, const IpcCaller& caller,
                                                 std::string_view command) {
  const Error refused{"Command " + std::string(command) + " not allowed by ACL"};
  // The capability admits only local pages in the main frame of its windows.
  if (!caller.main_frame || url_origin(caller.page_url) != kAppOrigin) return refused;

  if (!command.starts_with(kServiceCommandPrefix)) {
    bool window_ok = false;
    for (std::string_view w : generated::window_patterns()) window_ok = window_ok || glob_match(w, caller.window_label);
    if (!window_ok) return refused;
    return IpcDecision{IpcRoute::ShellRouter, nullptr};
  }

  if (table.denied.find(command) != table.denied.end()) return refused;
  auto it = table.allowed.find(command);
  if (it == table.allowed.end()) return refused;
  const CommandAllowance& allowance = it->second;
  if (allowance.origin != PageOrigin::Local) return refused;
  if (!matches_any(allowance.window_patterns, caller.window_label)) return refused;
  return IpcDecision{IpcRoute::Service, &allowance};
}

namespace {

// True when the text before the host carries "user@" (or "user:password@"):
// an "@" between "scheme://" and the first "/", "?" or "#".
bool has_user_info(std::string_view url) {
  std::size_t start = authority_start(url);
  if (start == std::string_view::npos) return false;
  std::size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start).find('@') !=
         std::string_view::npos;
}

}  // namespace

platform::Status check_open_url(const OpenUrlAllowList& scope, std::string_view url,
                                std::optional<std::string_view> with) {
  std::string message = "Not allowed to open url " + std::string(url);
  if (with) message += " with " + std::string(*with);
  if (matches_any(scope.deny, url)) return Error{message};
  // A pattern such as "http://127.0.0.1:*/..." would otherwise admit
  // "http://127.0.0.1:1@other.host/...", which names another host.
  if (with || has_user_info(url) || !matches_any(scope.allow, url)) return Error{message};
  return platform::ok_status();
}

}  // namespace tolvane::manifest
