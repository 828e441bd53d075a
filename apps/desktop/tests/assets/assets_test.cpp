// The embedded web asset table, generated from tests/assets/fixture.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "manifest/app_config.h"

namespace fs = std::filesystem;
using namespace tolvane::assets;

namespace {

// The app's configured policy. serve combines it with the table's script hashes for HTML
// responses.
const std::string kPolicy = tolvane::manifest::app_config().security.csp;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The CSP source form of a SHA-256 digest. The 32-byte digest is 44 base64 characters, and with
// "'sha256-" and the closing quote that makes 53.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The encoded-length macro counts the terminating NUL, and std::string(b64) stops at that NUL.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Returns the first header whose name matches exactly, including case, or nullptr when there is
// none.
const std::string* header(const AssetResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

// Keeps empty pieces: split("a; b", "; ") gives {"a", "b"}, and "" gives {""}.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + sep.size();
  }
}

}  // namespace

// Each regular fixture file whose own name does not start with "." must be stored under "/" plus
// its relative path with forward slashes, and the table must hold no other keys.
TEST(WebAssetTable, EmbedsEveryFixtureFileExceptDotFilesAndRoundTripsItsBytes) {
  const WebAssetTable& table = embedded_web_assets();
  std::vector<std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(TOLVANE_FIXTURE_DIR)) {
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
    std::string key = "/" + fs::relative(entry.path(), TOLVANE_FIXTURE_DIR).generic_string();
    expected.push_back(key);
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes.ok()) << key;
    ASSERT_TRUE(bytes.value().has_value()) << key;
    EXPECT_EQ(text(*bytes.value()), read_file(entry.path())) << key;
  }
  std::vector<std::string> paths = table.paths();
  std::sort(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  EXPECT_FALSE(table.contains("/.hidden"));

  // An unknown key is a successful lookup with no value, not an error.
  auto missing = table.get("/nope.js");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().has_value());
}

// The hashes appear in table order, with sw.js last. The expected list lists them in that order.
TEST(WebAssetTable, ScriptHashesAreTheSha256OfEachScriptWithTheServiceWorkerLast) {
  // sodium_init returns 0, or 1 if it already ran, and must succeed before crypto_hash_sha256 is
  // called.
  ASSERT_EQ(sodium_init() >= 0, true);
  const WebAssetTable& table = embedded_web_assets();
  const fs::path dir = TOLVANE_FIXTURE_DIR;
  std::vector<std::string> expected = {
      sha256_source(read_file(dir / "assets/index-a1b2c3d4.js")),
      sha256_source(read_file(dir / "assets/store-0f1e2d3c.js")),
      sha256_source(read_file(dir / "sw.js")),
  };
  std::vector<std::string> actual(table.script_hashes().begin(), table.script_hashes().end());
  EXPECT_EQ(actual, expected);
  // Each hash is 53 characters long, as worked out in sha256_source.
  for (const std::string& h : actual) EXPECT_EQ(h.size(), 53u) << h;
  // The pages add no hashes of their own.
  EXPECT_EQ(table.csp_hashes("/index.html"), expected);
}

// Query and fragment are dropped and path escapes are decoded before the lookup. "/guide" tries
// "/guide/index.html" and "/release notes" tries ".html". Anything without a match, including a
// directory, falls back to "/index.html". Escapes in the query are never decoded.
TEST(RequestLookup, ServesTheKeyThePathResolvesTo) {
  const WebAssetTable& table = embedded_web_assets();
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"app://localhost/", "/index.html"},
      {"app://localhost", "/index.html"},
      {"/routines", "/index.html"},
      {"/routines/", "/index.html"},
      {"/chat/th_42?focus=msg_7#bottom", "/index.html"},
      {"app://localhost/chat/th_42?x=%2Fassets%2Fstore-0f1e2d3c.js#y", "/index.html"},
      {"/assets/index-a1b2c3d4.js", "/assets/index-a1b2c3d4.js"},
      {"/assets/index-a1b2c3d4.js?v=1", "/assets/index-a1b2c3d4.js"},
      {"/assets/index-a1b2c3d4.js.map", "/assets/index-a1b2c3d4.js.map"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/release%20notes", "/release notes.html"},
      {"/release%20notes.html", "/release notes.html"},
      {"/caf%C3%A9.txt", "/café.txt"},
      {"/caf%E9.txt", "/index.html"},  // not UTF-8: a replacement character, no such file
      {"/release%2", "/index.html"},   // a broken escape stays as it is
      {"/missing.js", "/index.html"},
      {"/assets/", "/index.html"},
  };
  for (const Case& c : cases) {
    auto key = resolve_request(table, c.url);
    ASSERT_TRUE(key.has_value()) << c.url;
    EXPECT_EQ(*key, c.key) << c.url;
  }
}

// request_path drops the leading "/" and one trailing "/", decodes escapes, and turns invalid
// UTF-8 into U+FFFD (EF BF BD).
TEST(RequestLookup, DecodesPercentEscapesAndReplacesInvalidUtf8) {
  EXPECT_EQ(request_path("/a%20b/"), "a b");
  EXPECT_EQ(request_path("/%zz%4"), "%zz%4");
  EXPECT_EQ(request_path("/x%FFy"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(request_path("/%E2%82"), "\xEF\xBF\xBD");           // a truncated sequence is one replacement
  // Each byte of an encoded surrogate becomes its own replacement, giving three here. The
  // truncated sequence above gives only one.
  EXPECT_EQ(request_path("/%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogates are not UTF-8
  EXPECT_EQ(request_path("/%F0%9F%98%80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(request_path("//"), "");  // only one trailing "/" goes; the leading one then
}

// Each HTML route serves the bytes of index.html. It carries exactly one header, the policy, whose
// nine directives are the configured ones with script-src extended.
TEST(Serve, HtmlCarriesThePolicyWithTheScriptHashes) {
  const WebAssetTable& table = embedded_web_assets();
  for (const char* url : {"/", "/index.html", "/routines/", "/chat/th_1?q=1#m"}) {
    auto r = serve(table, kPolicy, url);
    ASSERT_TRUE(r.ok()) << url;
    EXPECT_EQ(r.value().status, 200);
    EXPECT_EQ(r.value().content_type, "text/html");
    EXPECT_EQ(text(r.value().body), read_file(fs::path(TOLVANE_FIXTURE_DIR) / "index.html"));
    const std::string* csp = header(r.value(), "Content-Security-Policy");
    ASSERT_NE(csp, nullptr) << url;
    ASSERT_EQ(r.value().headers.size(), 1u);

    std::vector<std::string> directives = split(*csp, "; ");
    ASSERT_EQ(directives.size(), 9u) << *csp;
    std::string script_src = "script-src 'self'";
    // script-src keeps "'self'" first, then adds every script hash in table order.
    for (std::string_view h : table.script_hashes()) script_src += " " + std::string(h);
    const std::vector<std::string> expected = {
        "default-src 'self'",
        "connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost",
        "img-src 'self' data: blob: http://127.0.0.1:* https:",
        "media-src 'self' blob: data:",
        "style-src 'self' 'unsafe-inline'",
        "font-src 'self' data:",
        script_src,
        "frame-src 'none'",
        "object-src 'none'",
    };
    EXPECT_EQ(directives, expected);
  }
}

// The type follows the extension, and ".map" is served as JSON. Only HTML responses carry the
// policy header.
TEST(Serve, OtherFilesHaveTheirTypeAndNoPolicy) {
  const WebAssetTable& table = embedded_web_assets();
  struct Case {
    const char* url;
    const char* type;
  } cases[] = {
      {"/assets/index-a1b2c3d4.js", "text/javascript"},
      {"/sw.js", "text/javascript"},
      {"/assets/index-e5f6a7b8.css", "text/css"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/favicon.png", "image/png"},
      {"/assets/index-a1b2c3d4.js.map", "application/json"},
  };
  for (const Case& c : cases) {
    auto r = serve(table, kPolicy, c.url);
    ASSERT_TRUE(r.ok()) << c.url;
    EXPECT_EQ(r.value().status, 200);
    EXPECT_EQ(r.value().content_type, c.type) << c.url;
    EXPECT_TRUE(r.value().headers.empty()) << c.url;
  }
  // A page other than the index carries the policy as well.
  auto guide = serve(table, kPolicy, "/guide/");
  ASSERT_TRUE(guide.ok());
  EXPECT_NE(header(guide.value(), "Content-Security-Policy"), nullptr);
}

// A request for a missing script gets the index page and its policy, not a 404.
TEST(Serve, AMissingScriptGetsTheIndexPage) {
  auto r = serve(embedded_web_assets(), kPolicy, "/assets/gone-00000000.js");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().content_type, "text/html");
  EXPECT_NE(header(r.value(), "Content-Security-Policy"), nullptr);
}

// The stored bytes do not decompress, so serve fails with an error that names the path. get fails
// as well rather than reporting the file as absent.
TEST(Serve, AFileThatDoesNotDecompressFailsItsRequest) {
  static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  const EmbeddedFile files[] = {{"/index.html", garbage, sizeof garbage, 10}};
  WebAssetTable table(files, {}, {});
  auto r = serve(table, kPolicy, "/");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("/index.html"), std::string::npos);
  EXPECT_FALSE(table.get("/index.html").ok());
}

// With no index to fall back on, serve succeeds with status 404 and no headers.
TEST(Serve, ATableWithoutAnIndexAnswers404) {
  WebAssetTable empty({}, {}, {});
  auto r = serve(empty, kPolicy, "/");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().status, 404);
  EXPECT_TRUE(r.value().headers.empty());
}

// content_security_policy adds "'self'" to script-src when it is missing and then appends the
// hashes. It adds a script-src directive when the policy has none, even after default-src 'none'.
// With no hashes and "'self'" already present, the policy is unchanged.
TEST(ContentSecurityPolicy, AddsSelfAndTheHashesToScriptSrc) {
  const std::vector<std::string> hashes = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(content_security_policy("default-src 'self'; script-src 'self'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
  // Runs of spaces collapse and the empty directive after the last ";" is dropped. "'self'" goes
  // in before the existing "https:" source.
  EXPECT_EQ(content_security_policy("script-src https:;  img-src  data: ;", hashes),
            "script-src 'self' https: 'sha256-a' 'sha256-b'; img-src data:");
  EXPECT_EQ(content_security_policy("default-src 'none'", hashes),
            "default-src 'none'; script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(content_security_policy("style-src 'self' 'unsafe-inline'; script-src 'self'", {}),
            "style-src 'self' 'unsafe-inline'; script-src 'self'");
}
