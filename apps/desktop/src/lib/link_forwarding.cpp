#include "lib/link_forwarding.h"

#include <nlohmann/json.hpp>

#include "url/parser.h"
#include "lib/window.h"
#include "platform/deep_link.h"

namespace tolvane {

bool is_deep_link(std::string_view text) { return text.starts_with(kDeepLinkPrefix); }

bool is_forwardable_link(std::string_view link) { return is_deep_link(link) && link.size() <= MAX_DEEP_LINK_LEN; }

std::vector<std::string> launch_links(const std::vector<std::string>& args, std::size_t from) {
  std::vector<std::string> links;
  for (std::size_t i = from; i < args.size(); ++i)
    if (is_forwardable_link(args[i])) links.push_back(args[i]);
  if (links.size() > kMaxLinksPerLaunch) links.erase(links.begin(), links.end() - kMaxLinksPerLaunch);
  return links;
}

std::optional<std::string> deep_link_dispatch_script(const std::string& link) {
  std::string encoded;
  try {
    // Strict: a text that is not UTF-8 is not encoded at all.
    encoded = nlohmann::json(link).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return std::string("window.dispatchEvent(new CustomEvent('") + kDeepLinkDomEvent + "', { detail: " + encoded + " }))";
}

std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload) {
  // JSON white space around the array is allowed; anything after it is not.
  auto value = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    auto parsed = url::parse_url(element.get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    links.push_back(parsed->href());
  }
  return links;
}

void forward_deep_link(platform::AppHandle app, const std::string& link) {
  if (!is_forwardable_link(link)) return;
  show_main_window(app);
  auto window = main_window(app);
  if (!window) return;
  auto script = deep_link_dispatch_script(link);
  if (!script) return;
  (void)window->eval(*script);
}

void on_deep_link_event(platform::AppHandle app, const std::string& payload) {
  auto links = parse_deep_link_payload(payload);
  if (!links) return;
  for (const auto& link : *links) forward_deep_link(app, link);
}

void on_second_instance(platform::AppHandle app, std::vector<std::string> args, std::string /*cwd*/) {
  show_main_window(app);
  // Every argument, the program path included; links are passed on as given.
  for (const auto& link : launch_links(args)) forward_deep_link(app, link);
}

void setup_deep_links(platform::AppHandle app) {
  app.listen(platform::kDeepLinkEvent, [app](const std::string& payload) { on_deep_link_event(app, payload); });
  for (const auto& link : app.deep_links().current()) forward_deep_link(app, link);
}

}  // namespace tolvane
