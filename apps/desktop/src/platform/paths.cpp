/*
 * Finds folders from the environment, the password database and /proc/self/exe. app_data_dir falls
 * back to a folder under home_dir, and resource_dir just returns executable_dir's result.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tolvane::platform::paths {
namespace fs = std::filesystem;

namespace {
// An XDG variable counts only when it holds an absolute path.
fs::path xdg_or(const char* var, const fs::path& fallback) {
  const char* value = std::getenv(var);
  // An empty or relative value is ignored, so XDG_DATA_HOME=data falls back to ~/.local/share.
  if (value && *value && fs::path(value).is_absolute()) return value;
  return fallback;
}
}  // namespace

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path app_data_dir(const std::string& identifier) {
  return xdg_or("XDG_DATA_HOME", home_dir() / ".local" / "share") / identifier;
}

Result<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without a mounted /proc the link cannot be read and this error is returned.
  if (ec) return make_error("cannot find the running executable: " + ec.message());
  return exe.parent_path();
}

Result<fs::path> resource_dir() { return executable_dir(); }

}  // namespace tolvane::platform::paths
