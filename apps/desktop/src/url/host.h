// Hosts as the URL Standard's host parser reads them: IPv6 addresses in
// brackets, the opaque hosts of non-special schemes, and domains, which are
// mapped and encoded to ASCII by UTS #46 (through libidn2) and then read as
// IPv4 addresses when they end in a number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::url {

// The host's serialisation ("example.com", "127.0.0.1", "[::1]", an opaque
// host, or ""); nothing when the input is not a valid host. `opaque` is set
// for the hosts of non-special schemes.
std::optional<std::string> parse_host(std::u32string_view input, bool opaque);

// UTS #46 ToASCII of a domain given as UTF-8, non-transitional, without
// the hyphen and DNS-length checks: labels that are ASCII and not "xn--" are
// only lower-cased; a domain with a non-ASCII label or an "xn--" label goes
// through libidn2, which maps and encodes its labels and checks each "xn--"
// label by decoding it. An encoding stands only when libidn2 reads it back
// to itself, so every host written here parses again. Labels IDNA2008 does
// not admit (symbols, emoji) are refused, though their existing "xn--"
// forms are read. Nothing on failure. The result may still hold code points
// the URL Standard forbids in domains; parse_host checks them.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tolvane::url
