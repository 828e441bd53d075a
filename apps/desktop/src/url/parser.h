// Absolute URLs as the URL Standard parses and serialises them (no base
// URL): special and non-special schemes, user information, hosts (host.h),
// ports, opaque and hierarchical paths with dot-segment removal, queries and
// fragments, each percent-encoded by its set (percent.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: domain, IPv4, "[IPv6]", opaque or ""
  std::optional<std::uint16_t> port;  // none for the scheme's default port
  bool opaque_path = false;
  std::string opaque;               // the path when opaque_path
  std::vector<std::string> path;    // the segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The URL serializer's result.
  std::string href() const;
  // The path as the URL serializer writes it: the opaque path, or "/" and
  // the segments joined by "/".
  std::string pathname() const;
};

// http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// Parses an absolute URL; nothing on failure. The input must be UTF-8.
std::optional<Url> parse_url(std::string_view input);

}  // namespace tolvane::url
