#include "platform/updater/feed.h"

#include "platform/updater/curl_library.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace tolvane::platform::updater {
namespace {

using nlohmann::json;

// Builds a JSON value from SAX events and stops at the first key that an
// object already holds.
class StrictBuilder {
 public:
  json root;
  std::optional<std::string> error;

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    if (stack_.back()->contains(k)) {
      error = "duplicate field `" + k + "`";
      return false;
    }
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

 private:
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    json& slot = top[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;
  std::string key_;
};

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const json& v, const std::string& expected, const std::string& field) {
  return make_error("invalid type: " + describe(v) + ", expected " + expected + " for `" + field + "`");
}

// A text member that may be absent or null.
Result<std::optional<std::string>> optional_text(const json& obj, const char* key, const std::string& field) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return invalid_type(*it, "a string", field);
  return std::optional<std::string>{it->get<std::string>()};
}

Result<std::optional<std::string>> optional_url(const json& obj, const char* key, const std::string& field) {
  auto text = optional_text(obj, key, field);
  if (!text) return text;
  if (text.value() && !is_http_url(*text.value()))
    return make_error("invalid value: `" + *text.value() + "` is not a valid URL for `" + field + "`");
  return text;
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string join_keys(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + "]";
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max_day = days[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > max_day || hour > 23 || minute > 59 || second > 60) return false;
  std::size_t pos = 19;
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int oh, om;
  if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
    return false;
  return pos + 6 == s.size() && oh <= 23 && om <= 59;
}

bool is_http_url(const std::string& text) {
  const CurlLibrary* lib = curl_library();
  if (!lib) return false;
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(lib->url(), lib->url_cleanup);
  if (!url || lib->url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = lib->url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            lib->url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
  if (ok) ok = std::string_view(scheme) == "http" || std::string_view(scheme) == "https";
  lib->free(scheme);
  lib->free(host);
  return ok;
}

Result<Feed> parse_feed(std::string_view body) {
  if (!json::accept(body)) {
    try {
      json parsed = json::parse(body);
      (void)parsed;
    } catch (const json::exception& e) {
      return make_error(std::string("error decoding response body: ") + e.what());
    }
    return make_error("error decoding response body");
  }
  StrictBuilder builder;
  if (!json::sax_parse(body, &builder)) return make_error(builder.error.value_or("invalid release feed"));
  const json& doc = builder.root;
  if (!doc.is_object()) return invalid_type(doc, "a release feed object", "$");

  Feed feed;
  if (doc.contains("version") && doc.contains("name")) return make_error("duplicate field `version`");
  const char* version_key = doc.contains("version") ? "version" : "name";
  auto vit = doc.find(version_key);
  if (vit == doc.end()) return make_error("missing field `version`");
  if (!vit->is_string()) return invalid_type(*vit, "a string", version_key);
  std::string version_text = vit->get<std::string>();
  std::string_view trimmed = version_text;
  while (!trimmed.empty() && trimmed.front() == 'v') trimmed.remove_prefix(1);
  auto version = parse_semver(trimmed);
  if (!version) return make_error("invalid version `" + version_text + "`: " + version.error().message);
  feed.version = std::move(version).value();

  feed.notes = TVN_TRY(optional_text(doc, "notes", "notes"));

  auto pub_date = TVN_TRY(optional_text(doc, "pub_date", "pub_date"));
  if (pub_date && !is_rfc3339(*pub_date))
    return make_error("invalid value: `" + *pub_date + "` is not an RFC 3339 date-time for `pub_date`");
  feed.pub_date = std::move(pub_date);

  feed.url = TVN_TRY(optional_url(doc, "url", "url"));
  feed.signature = TVN_TRY(optional_text(doc, "signature", "signature"));

  auto pit = doc.find("platforms");
  if (pit != doc.end() && !pit->is_null()) {
    if (!pit->is_object()) return invalid_type(*pit, "a map", "platforms");
    std::vector<std::pair<std::string, PlatformEntry>> entries;
    for (const auto& [key, entry] : pit->items()) {
      std::string field = "platforms." + key;
      if (!entry.is_object()) return invalid_type(entry, "a map", field);
      auto eurl = TVN_TRY(optional_url(entry, "url", field + ".url"));
      auto esig = TVN_TRY(optional_text(entry, "signature", field + ".signature"));
      if (!eurl) return make_error("missing field `url` in `" + field + "`");
      if (!esig) return make_error("missing field `signature` in `" + field + "`");
      entries.emplace_back(key, PlatformEntry{*eurl, *esig});
    }
    feed.platforms = std::move(entries);
  } else {
    if (!feed.url) return make_error("the `url` field was not set on the updater response");
    if (!feed.signature) return make_error("the `signature` field was not set on the updater response");
  }
  return feed;
}

Result<std::optional<AvailableUpdate>> select_update(const Feed& feed, const SemVer& current,
                                                     const std::string& current_text,
                                                     const std::vector<std::string>& targets) {
  if (compare(feed.version, current) <= 0) return std::optional<AvailableUpdate>{};
  AvailableUpdate update;
  update.version = feed.version.to_string();
  update.current_version = current_text;
  update.notes = feed.notes;
  update.pub_date = feed.pub_date;
  if (feed.platforms) {
    const PlatformEntry* found = nullptr;
    for (const auto& key : targets) {
      for (const auto& [name, entry] : *feed.platforms) {
        if (name == key) {
          found = &entry;
          update.platform_key = key;
          break;
        }
      }
      if (found) break;
    }
    if (!found)
      return make_error("None of the fallback platforms `" + join_keys(targets) +
                        "` were found in the response `platforms` object");
    update.download_url = found->url;
    update.signature = found->signature;
  } else {
    update.download_url = *feed.url;
    update.signature = *feed.signature;
  }
  return std::optional<AvailableUpdate>{std::move(update)};
}

}  // namespace tolvane::platform::updater
