// The release feed: a JSON object with the release's version, notes and
// publication date, and either "platforms" (per platform key an object
// with "url" and "signature") or one top-level "url" and "signature".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/semver.h"
#include "platform/updater/updater.h"

namespace tolvane::platform::updater {

// True when the text is an RFC 3339 date-time ("2026-01-02T03:04:05Z",
// fractional seconds and numeric offsets allowed).
bool is_rfc3339(std::string_view text);

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Feed {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Set when the feed has a non-null "platforms" object.
  std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
  std::optional<std::string> url;        // top level
  std::optional<std::string> signature;  // top level
};

// A body that is not JSON fails with the HTTP client's decoding text; a
// JSON body that is not a valid feed fails with the reader's text.
Result<Feed> parse_feed(std::string_view body);

// The feed against the running version: nothing unless the feed's version
// is strictly greater; then the download for the first platform key found
// (or the top-level one when the feed has no "platforms").
Result<std::optional<AvailableUpdate>> select_update(const Feed& feed, const SemVer& current,
                                                     const std::string& current_text,
                                                     const std::vector<std::string>& targets);

// True for an absolute http or https URL with a host.
bool is_http_url(const std::string& text);

}  // namespace tolvane::platform::updater
