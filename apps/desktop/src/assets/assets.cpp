/*
 * Answers the web view's requests from a table of Brotli-compressed files built into the program.
 * A request URL is reduced to a path and matched against stored keys, with fallbacks that end at
 * the index page. The match is decompressed and typed by its extension. HTML files also get a
 * Content-Security-Policy built from the configured policy plus the table's hashes. The table
 * keeps the caller's spans and indexes them by path in a map of string_views that point into those
 * spans, so the spans must outlive the table.
 */
#include "assets/assets.h"

#include <brotli/decode.h>

#include <array>

#include "platform/utf8.h"
#include "url/origin.h"
#include "url/percent.h"

namespace tolvane::assets {

using platform::Error;
using platform::Result;

WebAssetTable::WebAssetTable(std::span<const EmbeddedFile> files, std::span<const std::string_view> script_hashes,
                             std::span<const PageHashes> pages)
    : files_(files), script_hashes_(script_hashes), pages_(pages) {
  by_path_.reserve(files.size());
  // emplace does not overwrite, so if two files share a path, the first in generator order wins.
  for (const EmbeddedFile& file : files_) by_path_.emplace(file.path, &file);
}

const EmbeddedFile* WebAssetTable::find(std::string_view path) const {
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

bool WebAssetTable::contains(std::string_view path) const { return find(path) != nullptr; }

namespace {

Result<std::vector<std::uint8_t>> decompress(const EmbeddedFile& file) {
  // An empty file still gets a one-byte buffer, so the decoder is handed a real output pointer.
  std::vector<std::uint8_t> out(file.size == 0 ? 1 : file.size);
  std::size_t decoded = out.size();
  // decoded goes in as the buffer capacity and comes back as the number of bytes written.
  BrotliDecoderResult result = BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded, out.data());
  // A successful decode is not enough on its own. If the recorded size is 100 but the stream
  // yields 90 bytes, the file is still an error.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
    return Error{"failed to decompress the embedded file " + std::string(file.path)};
  }
  // This only shrinks the buffer in the empty-file case, where one byte was allocated but zero
  // were decoded.
  out.resize(decoded);
  return out;
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> WebAssetTable::get(std::string_view path) const {
  const EmbeddedFile* file = find(path);
  // An unknown path is a success holding an empty optional. A decompression failure instead
  // propagates as an error through TVN_TRY.
  if (!file) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional<std::vector<std::uint8_t>>{TVN_TRY(decompress(*file))};
}

std::vector<std::string> WebAssetTable::paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const EmbeddedFile& file : files_) out.emplace_back(file.path);
  return out;
}

std::vector<std::string> WebAssetTable::csp_hashes(std::string_view html_path) const {
  // The global script hashes come first. Then the hashes of every page entry whose path equals
  // html_path exactly are appended, so a duplicated entry contributes twice.
  std::vector<std::string> out(script_hashes_.begin(), script_hashes_.end());
  for (const PageHashes& page : pages_) {
    if (page.path == html_path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string request_path(std::string_view url) {
  // 1. Origin, query and fragment go.
  url = url::split_url_text(url).rest;
  // Trace for "/docs/guide/?q=1#top": cutting at the first ? or # leaves "/docs/guide/"; step 2
  // gives "/docs/guide"; step 4 gives "docs/guide".
  url = url.substr(0, url.find_first_of("?#"));
  // 2. One trailing "/".
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // 3. Percent-escapes, then UTF-8 with replacement characters.
  std::string path = platform::decode_utf8_lossy(url::percent_decode(url));
  // 4. The root is the index page; otherwise the leading "/" goes.
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::optional<std::string> resolve_request(const WebAssetTable& table, std::string_view url) {
  const std::string path = request_path(url);
  // For "docs/guide" the keys tried are "/docs/guide", "/docs/guide.html",
  // "/docs/guide/index.html" and finally "/index.html". The first key stored in the table wins.
  const std::array<std::string, 4> keys = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                           std::string("/index.html")};
  for (const std::string& key : keys) {
    if (table.contains(key)) return key;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".webmanifest", "application/manifest+json"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  };
  // Suffixes are compared case-sensitively, so "LOGO.PNG" falls through to
  // application/octet-stream.
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(path, ext)) return type;
  }
  return "application/octet-stream";
}

namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

}  // namespace

// Splits the policy on ';' into trimmed directives, then splits each directive on single spaces;
// the first word is the name and the rest are sources. Trace: "default-src 'self'; img-src data:"
// with the hash 'sha256-x' gives "default-src 'self'; img-src data:; script-src 'self'
// 'sha256-x'".
std::string content_security_policy(std::string_view policy, std::span<const std::string> hashes) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    std::size_t semi = policy.find(';');
    std::string_view piece = trim(policy.substr(0, semi));
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    // Empty pieces, such as those from ";;" or a trailing ';', add no directive.
    if (piece.empty()) continue;
    Directive directive;
    while (!piece.empty()) {
      std::size_t space = piece.find(' ');
      std::string_view word = piece.substr(0, space);
      piece = space == std::string_view::npos ? std::string_view{} : piece.substr(space + 1);
      // Runs of spaces produce empty words, which are skipped. Tabs inside a directive are not
      // separators and stay part of a word.
      if (word.empty()) continue;
      if (directive.name.empty()) {
        directive.name = word;
      } else {
        directive.sources.emplace_back(word);
      }
    }
    directives.push_back(std::move(directive));
  }

  Directive* script = nullptr;
  for (Directive& d : directives) {
    // The loop does not stop at a match, so when the policy repeats script-src, the last one is
    // the one that receives 'self' and the hashes.
    if (d.name == "script-src") script = &d;
  }
  if (!script) {
    directives.push_back({"script-src", {}});
    // The pointer is taken after push_back, so no reallocation can invalidate it afterward.
    script = &directives.back();
  }
  bool has_self = false;
  for (const std::string& s : script->sources) has_self = has_self || s == "'self'";
  // 'self' is inserted at the front only when it is absent, so it is never listed twice.
  if (!has_self) script->sources.insert(script->sources.begin(), "'self'");
  script->sources.insert(script->sources.end(), hashes.begin(), hashes.end());

  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

Result<AssetResponse> serve(const WebAssetTable& table, std::string_view csp_policy, std::string_view request_url) {
  AssetResponse response;
  std::optional<std::string> key = resolve_request(table, request_url);
  if (!key) {
    response.status = 404;
    response.content_type = "text/plain";
    static constexpr std::string_view kBody = "Not Found";
    response.body.assign(kBody.begin(), kBody.end());
    return response;
  }
  // resolve_request only returns keys the table contains, so find does not return null here.
  response.body = TVN_TRY(decompress(*table.find(*key)));
  response.content_type = content_type_for(*key);
  // A fallback to "/index.html" also ends in .html, so unknown paths get the header as well.
  if (ends_with(*key, ".html")) {
    std::vector<std::string> hashes = table.csp_hashes(*key);
    response.headers.emplace_back("Content-Security-Policy", content_security_policy(csp_policy, hashes));
  }
  return response;
}

}  // namespace tolvane::assets
