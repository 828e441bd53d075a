// Absolute URLs as the URL Standard parses and serialises them: what the
// deep-link event's payload needs (no base URL). Special and non-special
// schemes, domains, IPv4 and IPv6 hosts, opaque hosts and paths, the
// percent-encode sets and dot-segment removal.
//
// Domains with non-ASCII labels are lower-cased in ASCII only and Punycode-
// encoded; the full IDNA mapping table (case folding of non-ASCII letters,
// normalisation, bidi and joiner rules) is not applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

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
};

// Parses an absolute URL; nothing on failure. The input must be UTF-8.
std::optional<Url> parse_url(std::string_view input);

}  // namespace tolvane
