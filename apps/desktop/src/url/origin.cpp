#include "url/origin.h"

namespace tolvane::url {

namespace {

// The first character must be an ASCII letter; later ones may also be digits, "+", "-" or ".".
bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> origin(const Url& url) {
  // A host that is present but empty also gives no origin.
  if (!url.host || url.scheme == "file" || url.host->empty()) return std::nullopt;
  std::string out = url.scheme + "://" + *url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

bool is_url_of_origin(std::string_view text, std::string_view expected_origin) {
  auto url = parse_url(text);
  if (!url || !url->username.empty() || !url->password.empty()) return false;
  // "scheme://@host" parses without user information but is not written so
  // by anything that means the host alone.
  if (split_url_text(text).authority.find('@') != std::string_view::npos) return false;
  auto found = origin(*url);
  return found && *found == expected_origin;
}

UrlText split_url_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_scheme_char(text[i], i == 0)) ++i;
  // Without at least one scheme character followed by "://", the whole text becomes the rest, so
  // "mailto:x" gives an empty scheme and authority.
  if (i == 0 || !text.substr(i).starts_with("://")) return {{}, {}, text};
  std::size_t start = i + 3;
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  return {text.substr(0, i), text.substr(start, end - start), text.substr(end)};
}

}  // namespace tolvane::url
