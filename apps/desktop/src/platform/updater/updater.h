// The self-updater: checks the release feed, downloads a newer package,
// verifies its minisign signature and puts it in place of the running
// installation.
//
// All calls block (network and disk); run them on the async run time's
// blocking pool or on a task worker that may wait. No call throws.
//
// A package is a gzip-compressed tar archive holding one top-level folder,
// kPackageRootFolder: on Linux "Tolvane/" with the shell "tolvane", the
// server "tolvane-server" and the client's files under "web/" (the layout
// of build/bin). That folder replaces the installation folder as a whole.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tolvane::platform {

// The package kind of this build, the last part of the first platform key.
inline constexpr const char* kPackageKind =
#if defined(__APPLE__)
    "app";
#else
    "tar";
#endif

// The top-level folder of a package archive: the folder that takes the
// installation's place.
inline constexpr const char* kPackageRootFolder =
#if defined(__APPLE__)
    "Tolvane.app";
#else
    "Tolvane";
#endif

// Where the shell lies in a package's top-level folder when the running
// executable cannot tell (its own path is used otherwise).
inline constexpr const char* kDefaultShellPath =
#if defined(__APPLE__)
    "Contents/MacOS/tolvane";
#else
    "tolvane";
#endif

// "<os>-<arch>-<package kind>" then "<os>-<arch>" for the build target,
// e.g. "linux-x86_64-tar", "linux-x86_64"; "darwin-aarch64-app",
// "darwin-aarch64".
std::vector<std::string> default_platform_keys();

// The folder of the running executable: the installation to replace.
Result<std::filesystem::path> current_install_dir();
// The running executable's path inside that folder ("tolvane").
Result<std::filesystem::path> current_shell_path();

struct UpdaterSettings {
  // Feed addresses, tried in order (the manifest names one).
  std::vector<std::string> endpoints;
  // The minisign public key: Base64 of the whole key file (comment line and
  // key line), one line of text.
  std::string pubkey;
  // The running version, a semantic version ("2026.1002.1").
  std::string current_version;
  // Platform keys looked up under the feed's "platforms", in order.
  std::vector<std::string> targets = default_platform_keys();
  // The application package folder that an update replaces.
  std::filesystem::path install_dir;
  // The shell inside it; a package without an executable there is refused.
  std::filesystem::path shell_path = kDefaultShellPath;
  // Limit on each whole request (feed or download); none when empty.
  std::optional<std::chrono::milliseconds> timeout;
  // Extra trust anchors (PEM file) on top of the system store.
  std::optional<std::filesystem::path> ca_file;
};

// Reads the manifest's "updater" plug-in object, {"endpoints": [..],
// "pubkey": ".."}, into settings.
Result<UpdaterSettings> settings_from_plugin_config(const std::string& plugin_json, std::string current_version,
                                                    std::filesystem::path install_dir);

// A release newer than the running application.
struct AvailableUpdate {
  std::string version;                  // the feed's version, normalised ("2.0.0")
  std::string current_version;          // the running version
  std::optional<std::string> notes;     // release notes, when the feed gave them
  std::optional<std::string> pub_date;  // RFC 3339 text as the feed gave it
  std::string download_url;
  std::string signature;                // Base64 of a minisign signature file
  std::string platform_key;             // the key it was found under; empty for a top-level "url"
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Asks the feed. Nothing when there is no strictly newer release.
  virtual Result<std::optional<AvailableUpdate>> check() = 0;
  // Downloads the package, verifies its signature with the configured key
  // and replaces the installation folder. On any failure the installation
  // is left as it was. The restart is the caller's (AppHandle::restart()).
  virtual Status download_and_install(const AvailableUpdate& update) = 0;
};

// The service registered with the application. Holds the manifest's
// settings (when given) and builds updaters; virtual so that tests can
// stand in for it.
class UpdaterService {
 public:
  UpdaterService() = default;
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}
  virtual ~UpdaterService() = default;

  // Builds an updater from the settings the service was registered with.
  virtual Result<std::shared_ptr<Updater>> build() const;
  // Builds an updater from explicit settings; fails on settings that
  // cannot work (no endpoint, an endpoint that is not a URL, no key, a
  // running version that is not semantic, no installation folder).
  virtual Result<std::shared_ptr<Updater>> build(const UpdaterSettings& settings) const;

 private:
  std::optional<UpdaterSettings> settings_;
};

}  // namespace tolvane::platform
