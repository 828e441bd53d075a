/*
 * Holds the static table of commands the page may invoke, each row pairing a name with an access
 * rule and a handler, and routes IPC messages through it. authorize_command is the check. It
 * refuses unknown names and a missing context; rows marked PermissionTable go through the
 * manifest's permission check, and SenderOnly rows go through the sender check. route_command
 * looks up the same row and either rejects the call as not provided or passes the message to the
 * row's handler. A compile-time check keeps the table sorted, and both binary-search lookups
 * depend on that order.
 */
#include "lib/command_router.h"

#include <algorithm>

#include "lib/service_commands.h"
#include "lib/update_commands.h"
#include "manifest/context.h"

namespace tolvane {

namespace {

// Short aliases that keep each row of the table on one aligned line.
constexpr Access kTable = Access::PermissionTable;
constexpr Access kSenderOnly = Access::SenderOnly;

// Sorted by name. The application's own commands skip the permission table;
// the plugin: rows are exactly the capability's grants (capabilities/, the
// default sets of the layer's services), of which the shell provides a few
// and answers the rest as not provided.
constexpr CommandRow kCommands[] = {
    {"check_update",                                kSenderOnly, start_check_update},
    {"install_update",                              kSenderOnly, start_install_update},
    {"plugin:app|bundle_type",                      kTable, kNotProvided},
    {"plugin:app|identifier",                       kTable, kNotProvided},
    {"plugin:app|name",                             kTable, kNotProvided},
    {"plugin:app|platform_version",                 kTable, kNotProvided},
    {"plugin:app|register_listener",                kTable, kNotProvided},
    {"plugin:app|remove_listener",                  kTable, kNotProvided},
    {"plugin:app|supports_multiple_windows",        kTable, kNotProvided},
    {"plugin:app|version",                          kTable, kNotProvided},
    {"plugin:deep-link|get_current",                kTable, get_current_links},
    {"plugin:event|emit",                           kTable, kNotProvided},
    {"plugin:event|emit_to",                        kTable, kNotProvided},
    {"plugin:event|listen",                         kTable, kNotProvided},
    {"plugin:event|unlisten",                       kTable, kNotProvided},
    {"plugin:image|from_bytes",                     kTable, kNotProvided},
    {"plugin:image|from_path",                      kTable, kNotProvided},
    {"plugin:image|new",                            kTable, kNotProvided},
    {"plugin:image|rgba",                           kTable, kNotProvided},
    {"plugin:image|size",                           kTable, kNotProvided},
    {"plugin:menu|append",                          kTable, kNotProvided},
    {"plugin:menu|create_default",                  kTable, kNotProvided},
    {"plugin:menu|get",                             kTable, kNotProvided},
    {"plugin:menu|insert",                          kTable, kNotProvided},
    {"plugin:menu|is_checked",                      kTable, kNotProvided},
    {"plugin:menu|is_enabled",                      kTable, kNotProvided},
    {"plugin:menu|items",                           kTable, kNotProvided},
    {"plugin:menu|new",                             kTable, kNotProvided},
    {"plugin:menu|popup",                           kTable, kNotProvided},
    {"plugin:menu|prepend",                         kTable, kNotProvided},
    {"plugin:menu|remove",                          kTable, kNotProvided},
    {"plugin:menu|remove_at",                       kTable, kNotProvided},
    {"plugin:menu|set_accelerator",                 kTable, kNotProvided},
    {"plugin:menu|set_as_app_menu",                 kTable, kNotProvided},
    {"plugin:menu|set_as_help_menu_for_nsapp",      kTable, kNotProvided},
    {"plugin:menu|set_as_window_menu",              kTable, kNotProvided},
    {"plugin:menu|set_as_windows_menu_for_nsapp",   kTable, kNotProvided},
    {"plugin:menu|set_checked",                     kTable, kNotProvided},
    {"plugin:menu|set_enabled",                     kTable, kNotProvided},
    {"plugin:menu|set_icon",                        kTable, kNotProvided},
    {"plugin:menu|set_text",                        kTable, kNotProvided},
    {"plugin:menu|text",                            kTable, kNotProvided},
    {"plugin:notification|batch",                   kTable, kNotProvided},
    {"plugin:notification|cancel",                  kTable, kNotProvided},
    {"plugin:notification|check_permissions",       kTable, kNotProvided},
    {"plugin:notification|create_channel",          kTable, kNotProvided},
    {"plugin:notification|delete_channel",          kTable, kNotProvided},
    {"plugin:notification|get_active",              kTable, kNotProvided},
    {"plugin:notification|get_pending",             kTable, kNotProvided},
    {"plugin:notification|is_permission_granted",   kTable, answer_permission_granted},
    {"plugin:notification|list_channels",           kTable, kNotProvided},
    {"plugin:notification|notify",                  kTable, notify},
    {"plugin:notification|permission_state",        kTable, answer_permission_state},
    {"plugin:notification|register_action_types",   kTable, kNotProvided},
    {"plugin:notification|register_listener",       kTable, kNotProvided},
    {"plugin:notification|remove_active",           kTable, kNotProvided},
    {"plugin:notification|request_permission",      kTable, answer_permission_state},
    {"plugin:notification|show",                    kTable, kNotProvided},
    {"plugin:opener|open_url",                      kTable, open_url},
    {"plugin:path|basename",                        kTable, kNotProvided},
    {"plugin:path|dirname",                         kTable, kNotProvided},
    {"plugin:path|extname",                         kTable, kNotProvided},
    {"plugin:path|is_absolute",                     kTable, kNotProvided},
    {"plugin:path|join",                            kTable, kNotProvided},
    {"plugin:path|normalize",                       kTable, kNotProvided},
    {"plugin:path|resolve",                         kTable, kNotProvided},
    {"plugin:path|resolve_directory",               kTable, kNotProvided},
    {"plugin:resources|close",                      kTable, kNotProvided},
    {"plugin:tray|get_by_id",                       kTable, kNotProvided},
    {"plugin:tray|new",                             kTable, kNotProvided},
    {"plugin:tray|remove_by_id",                    kTable, kNotProvided},
    {"plugin:tray|set_icon",                        kTable, kNotProvided},
    {"plugin:tray|set_icon_as_template",            kTable, kNotProvided},
    {"plugin:tray|set_icon_with_as_template",       kTable, kNotProvided},
    {"plugin:tray|set_menu",                        kTable, kNotProvided},
    {"plugin:tray|set_show_menu_on_left_click",     kTable, kNotProvided},
    {"plugin:tray|set_temp_dir_path",               kTable, kNotProvided},
    {"plugin:tray|set_title",                       kTable, kNotProvided},
    {"plugin:tray|set_tooltip",                     kTable, kNotProvided},
    {"plugin:tray|set_visible",                     kTable, kNotProvided},
    {"plugin:updater|check",                        kTable, kNotProvided},
    {"plugin:updater|download",                     kTable, kNotProvided},
    {"plugin:updater|download_and_install",         kTable, kNotProvided},
    {"plugin:updater|install",                      kTable, kNotProvided},
    {"plugin:webview|get_all_webviews",             kTable, kNotProvided},
    {"plugin:webview|internal_toggle_devtools",     kTable, kNotProvided},
    {"plugin:webview|webview_position",             kTable, kNotProvided},
    {"plugin:webview|webview_size",                 kTable, kNotProvided},
    {"plugin:window|activity_name",                 kTable, kNotProvided},
    {"plugin:window|available_monitors",            kTable, kNotProvided},
    {"plugin:window|current_monitor",               kTable, kNotProvided},
    {"plugin:window|cursor_position",               kTable, kNotProvided},
    {"plugin:window|get_all_windows",               kTable, kNotProvided},
    {"plugin:window|inner_position",                kTable, kNotProvided},
    {"plugin:window|inner_size",                    kTable, kNotProvided},
    {"plugin:window|internal_toggle_maximize",      kTable, kNotProvided},
    {"plugin:window|is_always_on_top",              kTable, kNotProvided},
    {"plugin:window|is_closable",                   kTable, kNotProvided},
    {"plugin:window|is_decorated",                  kTable, kNotProvided},
    {"plugin:window|is_enabled",                    kTable, kNotProvided},
    {"plugin:window|is_focused",                    kTable, kNotProvided},
    {"plugin:window|is_fullscreen",                 kTable, kNotProvided},
    {"plugin:window|is_maximizable",                kTable, kNotProvided},
    {"plugin:window|is_maximized",                  kTable, kNotProvided},
    {"plugin:window|is_minimizable",                kTable, kNotProvided},
    {"plugin:window|is_minimized",                  kTable, kNotProvided},
    {"plugin:window|is_resizable",                  kTable, kNotProvided},
    {"plugin:window|is_visible",                    kTable, kNotProvided},
    {"plugin:window|monitor_from_point",            kTable, kNotProvided},
    {"plugin:window|outer_position",                kTable, kNotProvided},
    {"plugin:window|outer_size",                    kTable, kNotProvided},
    {"plugin:window|primary_monitor",               kTable, kNotProvided},
    {"plugin:window|scale_factor",                  kTable, kNotProvided},
    {"plugin:window|scene_identifier",              kTable, kNotProvided},
    {"plugin:window|theme",                         kTable, kNotProvided},
    {"plugin:window|title",                         kTable, kNotProvided},
};

// Requires each name to be strictly less than the one after it. This rules out misordered rows and
// also duplicates, since two equal neighbours fail the < test just like a reversed pair.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < std::size(kCommands); ++i)
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  return true;
}
// Adding a row out of order, or a second row with the same name, stops the build here instead of
// silently breaking find_command.
static_assert(sorted_and_unique(), "the command table must be sorted by name, each name once");

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

// lower_bound returns the first row whose name is not less than the requested one. That row may
// have a larger name, or the search may reach the end. For example, "plugin:menu|ge" lands on
// "plugin:menu|get", which is not equal, so nothing is found.
const CommandRow* find_command(std::string_view name) {
  auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), name,
                             [](const CommandRow& row, std::string_view n) { return row.name < n; });
  // Empty names and names not in the table both give nullptr.
  return it != std::end(kCommands) && it->name == name ? &*it : nullptr;
}

// For "plugin:tray|new" the text is "Command plugin:tray|new is not provided by this shell".
std::string not_provided_text(std::string_view name) {
  return "Command " + std::string(name) + " is not provided by this shell";
}

platform::Status authorize_command(platform::AppHandle app, const platform::IpcCaller& caller,
                                   const std::string& command) {
  // The same refusal error serves three cases: no registered context, an unknown command, and a
  // failed sender check.
  const platform::Error refused{platform::not_allowed_text(command)};
  auto context = app.try_state<manifest::AppContext>();
  const CommandRow* row = find_command(command);
  // Without a registered AppContext there is no permission table to check against, so every
  // command is refused.
  if (!context || !row) return refused;
  switch (row->access) {
    case Access::PermissionTable:
      // On failure, TVN_TRY returns the manifest's own error rather than the generic refusal.
      TVN_TRY(manifest::check_command_permission(context->commands, caller, command));
      break;
    case Access::SenderOnly:
      // SenderOnly rows check only the sender with authorize_ipc_sender and never consult the
      // context's command permissions.
      if (!manifest::authorize_ipc_sender(caller)) return refused;
      break;
  }
  return platform::ok_status();
}

// Returns false only for names that are not in the table. Every known name counts as handled and
// returns true, whether it was rejected as not provided or dispatched. The message's resolver is
// answered either here or by the handler.
bool route_command(platform::AppHandle app, platform::IpcMessage message) {
  const CommandRow* row = find_command(message.command);
  if (!row) return false;
  // The handler is compared with kNotProvided. Such rows still pass authorization but get a
  // rejection naming the command, rather than being treated as unknown.
  if (row->handler == kNotProvided) {
    message.resolver->reject(not_provided_text(row->name));
    return true;
  }
  // The handle and the message are moved into the handler, which from then on owns the reply
  // through message.resolver.
  row->handler(std::move(app), std::move(message));
  return true;
}

}  // namespace tolvane
