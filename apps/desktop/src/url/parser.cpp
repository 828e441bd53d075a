#include "url/parser.h"

#include "platform/utf8.h"
#include "url/code_points.h"
#include "url/host.h"
#include "url/percent.h"

namespace tolvane::url {

namespace {

using platform::append_utf8;
using platform::decode_utf8;
using platform::to_utf8;

// ---- schemes: URL Standard §4.2 (special scheme, default port) -------------

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;  // none for "file"
};

constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}};

const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes)
    if (special.name == scheme) return &special;
  return nullptr;
}

// The default port of a special scheme; nothing for "file" and for a scheme
// that is not special.
std::optional<std::uint16_t> special_default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special_scheme(scheme);
  return special ? special->default_port : std::nullopt;
}

// ---- paths: URL Standard §4.2 (drive letters, dot segments, shortening) ---

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_byte(a[i]) != ascii_lower_byte(b[i])) return false;
  return true;
}
bool single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) return;
  if (!url.path.empty()) url.path.pop_back();
}

// The states of the basic URL parser (URL Standard §4.4) that an absolute
// URL without a base reaches; the no scheme, special relative or authority,
// relative and relative slash states need a base URL and are never entered.
enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment
};

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find_special_scheme(scheme) != nullptr; }

// The basic URL parser, URL Standard §4.4, with no base, no given URL and no
// state override; validation errors are not reported. Each state's comment
// names the steps it implements.
std::optional<Url> parse_url(std::string_view raw) {
  // Steps 1.3 and 3: trim C0 controls and spaces, remove tabs and newlines.
  auto decoded = decode_utf8(raw);
  if (!decoded) return std::nullopt;
  std::u32string input;
  {
    std::size_t a = 0, b = decoded->size();
    while (a < b && (*decoded)[a] <= 0x20) ++a;
    while (b > a && (*decoded)[b - 1] <= 0x20) --b;
    for (std::size_t i = a; i < b; ++i) {
      char32_t c = (*decoded)[i];
      if (c != 0x09 && c != 0x0A && c != 0x0D) input.push_back(c);
    }
  }

  // Steps 4 to 8.
  Url url;
  State state = State::SchemeStart;
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  std::size_t p = 0;
  auto c_at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : kEof; };
  auto remaining_starts = [&](char32_t ch) { return c_at(p + 1) == ch; };

  // Step 9: the state machine, one code point (or the end) per turn.
  for (;; ++p) {
    char32_t c = c_at(p);
    const std::size_t at = p;
    switch (state) {
      case State::SchemeStart:
        // scheme start state, steps 1 and 3 (without a base, step 2's no scheme
        // state fails at once).
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme and no base
        }
        break;
      case State::Scheme:
        // scheme state, steps 1, 2.2, 2.4 to 2.9 (2.6 needs a base) and 3,
        // whose no scheme state fails without a base.
        if (c != kEof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          special = is_special_scheme(url.scheme);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::SpecialAuthoritySlashes:
        // special authority slashes state, steps 1 and 2.
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts('/')) ++p;
        else --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        // special authority ignore slashes state, steps 1 and 2.
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        // path or authority state, steps 1 and 2.
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        // authority state: step 1 (1.2 to 1.5, the user information), step 2
        // (2.1 and 2.2, back to the host's start) and step 3.
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_into(password_token_seen ? url.password : url.username, b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;
      case State::Host:
        // host state: steps 2 (2.1, 2.3 to 2.5), 3 (3.1, 3.3 to 3.5) and 4.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;
      case State::Port:
        // port state: steps 1, 2 (2.1.1 to 2.1.4 and 2.3) and 3.
        if (c != kEof && is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            auto def = special_default_port(url.scheme);
            if (def && *def == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        // file state: steps 2, 3 and 5 (the scheme is already "file"; step 4
        // needs a base).
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        // file slash state: steps 1 and 2.2 (2.1 needs a base).
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        // file host state: step 1 (1.1, the drive-letter quirk that keeps the
        // buffer for the path; 1.2; 1.3 with "localhost" as the empty host) and
        // step 2.
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (buffer.size() == 2 && starts_with_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer carries over into the path
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            url.host = *host == "localhost" ? std::string() : *host;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::PathStart:
        // path start state, steps 1 to 4 (step 5 needs a state override).
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path: {
        // path state: step 1 (1.2 to 1.7, the segment ends) and step 2.3 (the
        // code point, percent-encoded by the path set).
        bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          std::string segment;
          // The buffer already holds percent-encoded text.
          for (char32_t b : buffer) append_utf8(segment, b);
          if (double_dot(segment)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (single_dot(segment) && !slash) {
            url.path.emplace_back();
          } else if (!single_dot(segment)) {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(segment, false)) segment[1] = ':';
            url.path.push_back(segment);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          std::string encoded;
          percent_encode_into(encoded, c, EncodeSet::Path);
          for (unsigned char b : encoded) buffer.push_back(b);
        }
        break;
      }
      case State::OpaquePath:
        // opaque path state, steps 1 to 3 and 4.3.
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c == ' ') {
          char32_t next = c_at(p + 1);
          url.opaque += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          percent_encode_into(url.opaque, c, EncodeSet::C0Control);
        }
        break;
      case State::Query:
        // query state: step 2 (the buffer, percent-encoded by the special-query
        // or query set) and step 3.3.
        if (c == kEof || c == '#') {
          for (char32_t b : buffer) percent_encode_into(*url.query, b, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::Fragment:
        // fragment state, step 1.3.
        if (c != kEof) percent_encode_into(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    // The end is processed again when a state stepped back to re-read it.
    if (c == kEof && p == at) break;
  }
  return url;
}

// The URL serializer, URL Standard §4.5, without excluding the fragment.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (!opaque_path && !host && path.size() > 1 && path[0].empty()) out += "/.";
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::pathname() const {
  if (opaque_path) return opaque;
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

}  // namespace tolvane::url
