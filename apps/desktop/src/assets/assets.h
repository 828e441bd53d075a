// The embedded web client: its files compiled into the executable (Brotli-
// compressed, keyed by URL path), the lookup that answers the web view's
// requests for the app origin, and the page's Content-Security-Policy header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tolvane::assets {

// One file of the table, as the generated source lays it out.
struct EmbeddedFile {
  std::string_view path;            // "/index.html", "/assets/index-1a2b3c4d.js", ...
  const unsigned char* compressed;  // Brotli stream
  std::size_t compressed_size;
  std::size_t size;                 // bytes once decompressed
};

// The hashes of one HTML page's own inline scripts and styles.
struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

class WebAssetTable {
 public:
  // The spans must outlive the table (the generated source passes static arrays).
  WebAssetTable(std::span<const EmbeddedFile> files, std::span<const std::string_view> script_hashes,
                std::span<const PageHashes> pages);

  // Exact-match lookup of a stored path.
  bool contains(std::string_view path) const;
  const EmbeddedFile* find(std::string_view path) const;
  // The file decompressed; nothing when the path is not stored. A stored file
  // that fails to decompress is an error.
  platform::Result<std::optional<std::vector<std::uint8_t>>> get(std::string_view path) const;
  // Every stored path, in the generator's order.
  std::vector<std::string> paths() const;
  // `CspScriptHashes`: "'sha256-…'" for each embedded script, "/sw.js" last.
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }
  // The sources that apply to an HTML path: the script hashes, then the page's own list.
  std::vector<std::string> csp_hashes(std::string_view html_path) const;

 private:
  std::span<const EmbeddedFile> files_;
  std::span<const std::string_view> script_hashes_;
  std::span<const PageHashes> pages_;
  std::unordered_map<std::string_view, const EmbeddedFile*> by_path_;
};

// The table generated for the linking target by tolvane_embed_web_assets()
// (CMake). Exactly one definition per executable.
const WebAssetTable& embedded_web_assets();

// Steps 1-4 of the request lookup: the request URL or path (with or without
// origin, query and fragment) to the key text without its leading "/"
// ("index.html" for the root), percent-escapes decoded.
std::string request_path(std::string_view url);

// The stored key that answers a request (step 5): the path itself, then with
// ".html", then with "/index.html", then "/index.html"; nothing when none of
// them is stored (only possible for a table without "/index.html").
std::optional<std::string> resolve_request(const WebAssetTable& table, std::string_view url);

// Content type for a stored path, from its extension.
std::string_view content_type_for(std::string_view path);

// The header value: the policy's directives in their order, "script-src"
// (added when missing) led by "'self'" and followed by the hashes.
std::string content_security_policy(std::string_view policy, std::span<const std::string> hashes);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Security-Policy on HTML only
};

// Answers one request of the web view for the app origin. Every request is
// answered with a file (the index page for unknown paths); 404 only when the
// table has no index page (a build without the client). A stored file that
// fails to decompress fails the request with an error.
platform::Result<AssetResponse> serve(const WebAssetTable& table, std::string_view csp_policy,
                                      std::string_view request_url);

}  // namespace tolvane::assets
