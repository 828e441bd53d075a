// Hosts as the URL Standard's host parser reads them: IPv6 addresses in
// brackets, the opaque hosts of non-special schemes, and domains, which are
// mapped and encoded to ASCII by UTS #46 (through ICU) and then read as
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

// The URL Standard's domain to ASCII of a domain given as UTF-8: UTS #46
// ToASCII through ICU, non-transitional, with CheckBidi and CheckJoiners,
// without STD3 rules, the hyphen checks or the DNS length checks, and with
// "xn--" labels that do not decode refused. Labels that are ASCII and not
// "xn--" are only lower-cased. Symbols and emoji are encoded as any other
// letter ("☃" is "xn--n3h"). Nothing on failure. The result may still hold
// code points the URL Standard forbids in domains; parse_host checks them.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tolvane::url
