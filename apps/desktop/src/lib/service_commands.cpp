#include "lib/service_commands.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/link_forwarding.h"
#include "manifest/context.h"
#include "platform/notification.h"
#include "platform/opener.h"

namespace tolvane {

using json = nlohmann::json;

namespace {

// The call's arguments; anything but a JSON object counts as none.
json parse_args(const platform::IpcMessage& message) {
  json args = json::parse(message.args_json, nullptr, false);
  return args.is_object() ? args : json::object();
}

}  // namespace

void notify(platform::AppHandle app, platform::IpcMessage message) {
  json args = parse_args(message);
  json options = args.value("options", json::object());
  auto text = [&](const char* key) {
    return options.is_object() && options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                                                     : std::string();
  };
  app.notifier().show(text("title"), text("body"));
  message.resolver->resolve_json("null");
}

void answer_permission_granted(platform::AppHandle, platform::IpcMessage message) {
  message.resolver->resolve_json("true");
}

void answer_permission_state(platform::AppHandle, platform::IpcMessage message) {
  message.resolver->resolve_json("\"granted\"");
}

void open_url(platform::AppHandle app, platform::IpcMessage message) {
  json args = parse_args(message);
  if (!args.contains("url") || !args["url"].is_string())
    return message.resolver->reject("invalid args `url` for command `open_url`: a string is required");
  std::string url = args["url"].get<std::string>();
  std::optional<std::string> with;
  if (args.contains("with") && args["with"].is_string()) with = args["with"].get<std::string>();
  auto context = app.try_state<manifest::AppContext>();
  if (!context) return message.resolver->reject("Not allowed to open url " + url);
  if (auto allowed = manifest::check_open_url(context->open_url_scope, url,
                                              with ? std::optional<std::string_view>(*with) : std::nullopt);
      !allowed)
    return message.resolver->reject(allowed.error().message);
  if (auto opened = app.opener().open_url(url); !opened) return message.resolver->reject(opened.error().message);
  message.resolver->resolve_json("null");
}

void get_current_links(platform::AppHandle app, platform::IpcMessage message) {
  auto launch = app.try_state<LaunchLinks>();
  auto links = launch ? launch->take() : std::vector<std::string>();
  message.resolver->resolve_json(links.empty() ? "null" : json(links).dump());
}

}  // namespace tolvane
