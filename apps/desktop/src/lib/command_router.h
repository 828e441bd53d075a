// The shell's IPC commands: one table names every command the page may call,
// once, with the check the bridge runs before it and the handler that
// answers it (or none: the shell does not provide it). The bridge's access
// hook and the command router both read it; nothing else names a command.
//
// Adding a command is one row here and one handler. A row checked by the
// permission table must also be granted by capabilities/ (a ctest compares
// the two, and the client's command names against the rows).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/ipc.h"

namespace tolvane {

// What decides whether a caller may run the command.
enum class Access {
  PermissionTable,  // the capability's CommandPermissionTable (its windows, origin)
  SenderOnly        // the bridge's sender check alone: the main window's own page, in its main frame
};

// Answers through message.resolver, now or later.
using CommandHandler = void (*)(platform::AppHandle app, platform::IpcMessage message);
// A row's handler when this shell does not provide the command: the call
// is answered with not_provided_text.
inline constexpr CommandHandler kNotProvided = nullptr;

struct CommandRow {
  std::string_view name;  // compared exactly: length and bytes
  Access access;
  CommandHandler handler;
};

// Every command, sorted by name.
std::span<const CommandRow> command_table();
// The row of a name; null for a name outside the table.
const CommandRow* find_command(std::string_view name);

// The rejection of an allowed command that has no handler.
std::string not_provided_text(std::string_view name);

// The access hook: a name outside the table, or a caller its row's check
// refuses, gets "Command <name> not allowed by ACL"; every allowed call goes
// to the command router.
platform::Status authorize_command(platform::AppHandle app, const platform::IpcCaller& caller,
                                   const std::string& command);

// The command router: runs the row's handler, or rejects with
// not_provided_text; true for every name in the table, false for any other.
bool route_command(platform::AppHandle app, platform::IpcMessage message);

}  // namespace tolvane
