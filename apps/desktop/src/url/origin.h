// Origins of URLs, and the split of a URL's text into scheme, authority and
// the rest for code that must look at the text as it was given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/parser.h"

namespace tolvane::url {

// "scheme://host[:port]" for a URL with a host (the default port left out);
// nothing for a URL without one and for file URLs. The app protocol's
// scheme is hierarchical like the web's, so its URLs have an origin of this
// form too.
std::optional<std::string> origin(const Url& url);

// Whether the text parses as a URL of that origin and names no user
// information: the one test of "is this page ours" wherever the shell
// decides on a sender or a navigation.
bool is_url_of_origin(std::string_view text, std::string_view expected_origin);

// A URL's text cut at its parts without parsing: "scheme://authority rest".
// The authority runs to the first "/", "?" or "#".
struct UrlText {
  std::string_view scheme;     // empty when the text has no "scheme://" form
  std::string_view authority;  // between "://" and the rest
  std::string_view rest;       // path, query and fragment; the whole text without a scheme
};
UrlText split_url_text(std::string_view text);

}  // namespace tolvane::url
