#include "manifest/app_config.h"

#include <charconv>

#include "manifest/build_values.h"

namespace tolvane::manifest {

namespace {

AppConfig make_app_config() {
  AppConfig c;
  c.product_name = "Tolvane";
  c.version = "2026.1002.1";
  c.identifier = "com.tolvane.app";
  c.security.csp =
      "default-src 'self'; connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost; "
      "img-src 'self' data: blob: http://127.0.0.1:* https:; media-src 'self' blob: data:; "
      "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; frame-src 'none'; "
      "object-src 'none'";
  c.build.dev_url = "http://127.0.0.1:5299/";
  c.build.frontend_dist = "../../web/dist";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.png"};
  c.bundle.external_executables = {"binaries/tolvane-server"};
  c.deep_link.desktop_schemes = {"tolvane"};
  c.updater.endpoints = {std::string(build_values::kUpdateEndpoint)};
  c.updater.pubkey = std::string(build_values::kUpdaterPubkey);
  return c;
}

}  // namespace

const AppConfig& app_config() {
  static const AppConfig config = make_app_config();
  return config;
}

nlohmann::json AppConfig::plugin_settings(const std::string& service) const {
  if (service == "deep-link") {
    return {{"desktop", {{"schemes", deep_link.desktop_schemes}}}};
  }
  if (service == "updater") {
    return {{"endpoints", updater.endpoints}, {"pubkey", updater.pubkey}};
  }
  return nullptr;
}

std::vector<std::string> AppConfig::plugin_names() const { return {"deep-link", "updater"}; }

namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones
// without leading zeros when numeric_rule is set (pre-release).
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  while (true) {
    std::size_t dot = text.find('.');
    std::string_view id = text.substr(0, dot);
    if (id.empty()) return false;
    bool numeric = true;
    for (char ch : id) {
      bool digit = ch >= '0' && ch <= '9';
      bool ok = digit || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-';
      if (!ok) return false;
      numeric = numeric && digit;
    }
    if (numeric_rule && numeric && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    text = text.substr(dot + 1);
  }
}

}  // namespace

platform::Result<SemVer> parse_semver(const std::string& text) {
  const platform::Error bad{"invalid semantic version: \"" + text + "\""};
  std::string_view rest = text;
  SemVer v;
  std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return bad;
    rest = rest.substr(0, plus);
  }
  std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return bad;
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return bad;
    if (!parse_number(rest.substr(0, dot), *parts[i])) return bad;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

}  // namespace tolvane::manifest
