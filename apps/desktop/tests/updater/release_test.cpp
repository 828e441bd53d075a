// Whole releases: a feed and packages served on 127.0.0.1, signed with a
// minisign key made for the test, installed into a temporary installation.
#include <gtest/gtest.h>

#include "platform/updater/install.h"
#include "platform/updater/updater.h"
#include "support.h"

namespace {

using namespace updater_test;
using tolvane::platform::AvailableUpdate;
using tolvane::platform::Updater;
using tolvane::platform::UpdaterService;
using tolvane::platform::UpdaterSettings;
using E = TarEntry;

// Keys are shared by the whole suite, while each test gets its own installation parent and its own
// server.
class Release : public ::testing::Test {
 protected:
  // Each keypair costs a minisign run, so they are made once per suite and held in static pointers
  // until TearDownTestSuite.
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    good_ = new Keypair(make_keypair(keys_->path(), "good"));
    other_ = new Keypair(make_keypair(keys_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete good_;
    delete other_;
    delete keys_;
  }

  // old-only exists only in the old installation, so its absence after an install shows the folder
  // was replaced.
  void SetUp() override {
    install_dir_ = install_parent_.path() / "Tolvane";
    write_file(install_dir_ / "tolvane", "old shell");
    write_file(install_dir_ / "old-only", "old");
  }

  // The tar key comes first in targets. The feed published below lists only that key.
  UpdaterSettings settings(const std::string& feed_path = "/latest.json") {
    UpdaterSettings s;
    s.endpoints = {server_.url(feed_path)};
    s.pubkey = good_->pubkey_base64;
    s.current_version = "1.0.0";
    s.targets = {"linux-x86_64-tar", "linux-x86_64"};
    s.install_dir = install_dir_;
    s.timeout = std::chrono::seconds(20);
    return s;
  }

  // On a build failure it records a non-fatal failure and returns nullptr.
  std::shared_ptr<Updater> updater(const UpdaterSettings& s) {
    auto built = UpdaterService().build(s);
    EXPECT_TRUE(built.ok()) << built.error().message;
    return built.ok() ? built.value() : nullptr;
  }

  // The shell text is a parameter so a test can tell which package landed.
  static std::string package(const std::string& shell = "new shell") {
    return make_tar_gz({{E::Dir, "Tolvane/", "", 0755},
                        {E::File, "Tolvane/tolvane", shell, 0755},
                        {E::File, "Tolvane/tolvane-server", "new server", 0755},
                        {E::File, "Tolvane/web/index.html", "<html>"}});
  }

  // Serves the package at /pkg.tar.gz and a feed pointing at it with the
  // given signature; returns the update the check finds.
  AvailableUpdate publish(const std::string& bytes, const std::string& signature) {
    server_.set("/pkg.tar.gz", 200, bytes);
    // The feed says "v2.0.0" with a leading v, and the test expects the check to report "2.0.0".
    server_.set("/latest.json", 200, R"({"version":"v2.0.0","notes":"Better","pub_date":"2026-01-02T03:04:05Z",
        "platforms":{"linux-x86_64-tar":{"url":")" + server_.url("/pkg.tar.gz") +
                                              R"(","signature":")" + signature + R"("}}})");
    // A fresh Updater built from default settings does the check, and download_and_install later
    // uses another one, so no state carries between the two calls.
    auto found = updater(settings())->check();
    EXPECT_TRUE(found.ok()) << found.error().message;
    EXPECT_TRUE(found.ok() && found.value().has_value());
    // Falls back to a default AvailableUpdate so a test can continue after the non-fatal
    // expectations above.
    return found.ok() && found.value() ? *found.value() : AvailableUpdate{};
  }

  bool untouched() const {
    return read_file(install_dir_ / "tolvane") == "old shell" && fs::exists(install_dir_ / "old-only") &&
           std::distance(fs::directory_iterator(install_parent_.path()), fs::directory_iterator()) == 1;
  }

  static TempDir* keys_;
  static Keypair* good_;
  static Keypair* other_;
  TempDir install_parent_;
  fs::path install_dir_;
  TestServer server_;
};

TempDir* Release::keys_ = nullptr;
Keypair* Release::good_ = nullptr;
Keypair* Release::other_ = nullptr;

TEST_F(Release, GoodPackageInstallsAndTheOldOneIsGone) {
  // Runs both signature forms in one test against the same installation.
  for (bool legacy : {false, true}) {  // prehashed ("ED") and plain ("Ed") signatures
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // The first round removed old-only, so it is restored before the second.
    write_file(install_dir_ / "old-only", "old");
    std::string bytes = package(legacy ? "legacy shell" : "new shell");
    auto update = publish(bytes, sign(*good_, bytes, keys_->path(), legacy));
    EXPECT_EQ(update.version, "2.0.0");
    EXPECT_EQ(update.current_version, "1.0.0");
    EXPECT_EQ(update.notes, "Better");
    // accept_for reports the most recent request for that path.
    EXPECT_EQ(server_.accept_for("/latest.json"), "application/json");

    // The update value carries the package URL and signature found by the check.
    auto status = updater(settings())->download_and_install(update);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(server_.accept_for("/pkg.tar.gz"), "application/octet-stream");
    EXPECT_EQ(read_file(install_dir_ / "tolvane"), legacy ? "legacy shell" : "new shell");
    EXPECT_EQ(read_file(install_dir_ / "web" / "index.html"), "<html>");
    EXPECT_FALSE(fs::exists(install_dir_ / "old-only"));
    // Only the installation remains: no staging folder and no old copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_parent_.path()), fs::directory_iterator()), 1);
  }
}

TEST_F(Release, FailedDownloadsAndSignaturesLeaveTheInstallationUntouched) {
  std::string bytes = package();
  std::string corrupted = bytes;
  // Flips the lowest bit of the middle byte, while the signature is still made over the original
  // bytes.
  corrupted[corrupted.size() / 2] ^= 0x01;
  std::string hostile = make_tar_gz({{E::File, "Tolvane/tolvane", "evil"}, {E::Symlink, "Tolvane/out", "/etc"}});
  struct Case {
    const char* name;
    std::string served;
    int status;
    std::string signature;
    std::string error_prefix;
  };
  // In the "another key" case the signature is made with the other keypair, while settings still
  // carry the good key.
  const std::vector<Case> cases = {
      {"another key", bytes, 200, sign(*other_, bytes, keys_->path()),
       "The update was signed with a different key"},
      {"corrupted download", corrupted, 200, sign(*good_, bytes, keys_->path()), "Signature verification failed"},
      {"not found", bytes, 404, sign(*good_, bytes, keys_->path()),
       "`Download request failed with status: 404 Not Found`"},
      {"malformed signature", bytes, 200, base64("not a signature file"), "Invalid signature"},
      {"hostile archive", hostile, 200, sign(*good_, hostile, keys_->path()),
       "The update package holds a link `Tolvane/out` that points outside its folder: `/etc`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // publish serves the package with status 200, and the check only reads the feed. The next line
    // then swaps in the case's status and body for the download.
    auto update = publish(c.served, c.signature);
    server_.set("/pkg.tar.gz", c.status, c.served);
    auto status = updater(settings())->download_and_install(update);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message.substr(0, c.error_prefix.size()), c.error_prefix) << status.error().message;
    // For 404 the whole message must match, not just its start.
    if (c.status == 404) {
      EXPECT_EQ(status.error().message, c.error_prefix);
    }
    // The fixture is not reset between cases, so each failure must leave the folder whole for the
    // next case to start clean.
    EXPECT_TRUE(untouched());
  }
}

// While one update is being installed, a second one (the tray twice, or
// the tray and the client's prompt) downloads nothing and installs nothing.
TEST_F(Release, SecondInstallStartsNothing) {
  std::string bytes = package();
  auto update = publish(bytes, sign(*good_, bytes, keys_->path()));
  // Held until the test ends, standing in for an install already under way.
  auto claim = tolvane::platform::updater::claim_install();  // the first install, under way
  ASSERT_TRUE(claim.has_value());
  auto status = updater(settings())->download_and_install(update);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, tolvane::platform::updater::kInstallBusyText);
  // accept_for returns "" when no request for the path was seen.
  EXPECT_EQ(server_.accept_for("/pkg.tar.gz"), "");  // never requested
  EXPECT_TRUE(untouched());
}

TEST_F(Release, FeedAnswers) {
  server_.set("/none", 204, "");
  server_.set("/broken", 500, "oops");
  // A version equal to current_version "1.0.0" yields no update, even with no platforms.
  server_.set("/same", 200, R"({"version":"1.0.0","platforms":{}})");
  // The redirect leads to /none, which answers 204, so it ends as no update.
  server_.set("/moved", 302, "", server_.url("/none"));
  server_.set("/html", 200, "<html>");
  // 5u << 20 is 5,242,880 spaces inside brackets, which the check must reject with a "larger than"
  // message.
  server_.set("/huge", 200, "[" + std::string(5u << 20, ' ') + "]");

  auto none = updater(settings("/none"))->check();
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none.value().has_value());

  auto same = updater(settings("/same"))->check();
  ASSERT_TRUE(same.ok()) << same.error().message;
  EXPECT_FALSE(same.value().has_value());

  auto moved = updater(settings("/moved"))->check();
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_FALSE(moved.value().has_value());

  auto broken = updater(settings("/broken"))->check();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message, "Could not fetch a valid release JSON from the remote");

  auto html = updater(settings("/html"))->check();
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error().message.rfind("error decoding response body", 0), 0u) << html.error().message;

  auto huge = updater(settings("/huge"))->check();
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().message.find("larger than"), std::string::npos) << huge.error().message;

  // Nothing listens on the port of a server that has gone.
  UpdaterSettings gone = settings();
  {
    // The server is destroyed when the block ends, so nothing answers at the address kept in gone.
    TestServer closed;
    gone.endpoints = {closed.url("/latest.json")};
  }
  auto unreachable = updater(gone)->check();
  ASSERT_FALSE(unreachable.ok());
  // The message must start with the feed URL in parentheses.
  EXPECT_EQ(unreachable.error().message.rfind("error sending request for url (" + gone.endpoints[0] + "): ", 0), 0u)
      << unreachable.error().message;
}

TEST_F(Release, BuildRejectsSettingsThatCannotWork) {
  struct Case {
    const char* name;
    // A plain function pointer works because none of the lambdas capture anything.
    void (*change)(UpdaterSettings&);
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no endpoint", [](UpdaterSettings& s) { s.endpoints.clear(); }, "the updater has no release feed address"},
      {"endpoint not a URL", [](UpdaterSettings& s) { s.endpoints = {"file:///etc/passwd"}; },
       "the release feed address `file:///etc/passwd` is not a valid URL"},
      {"no key", [](UpdaterSettings& s) { s.pubkey.clear(); }, "the updater has no public key"},
      {"bad running version", [](UpdaterSettings& s) { s.current_version = "2026.1002"; },
       "the running version `2026.1002` is not a semantic version: expected major.minor.patch"},
      {"no installation folder", [](UpdaterSettings& s) { s.install_dir.clear(); },
       "the updater has no installation folder"},
      {"shell outside the installation", [](UpdaterSettings& s) { s.shell_path = "../tolvane"; },
       "the updater's shell path `../tolvane` is not inside the installation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterSettings s = settings();
    c.change(s);
    auto built = UpdaterService().build(s);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().message, c.error);
  }
  // A service constructed without settings cannot build.
  EXPECT_FALSE(UpdaterService().build().ok());  // registered without settings
  EXPECT_TRUE(UpdaterService(settings()).build().ok());
}

TEST(UpdaterConfig, PlatformKeysAndManifestSettings) {
  auto keys = tolvane::platform::default_platform_keys();
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(keys, (std::vector<std::string>{"linux-x86_64-tar", "linux-x86_64"}));
#endif
  ASSERT_EQ(keys.size(), 2u);
  // On Linux x86_64 this pairs the two keys above, so kPackageKind equals "tar" there.
  EXPECT_EQ(keys[0], keys[1] + "-" + tolvane::platform::kPackageKind);

  // Arguments are the plugin's JSON config, the running version and the installation folder. The
  // version is stored as given.
  auto s = tolvane::platform::settings_from_plugin_config(
      R"({"endpoints":["https://dl.example.test/latest.json"],"pubkey":"UFVC"})", "2026.1002.1", "/opt/Tolvane");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s.value().endpoints, (std::vector<std::string>{"https://dl.example.test/latest.json"}));
  EXPECT_EQ(s.value().pubkey, "UFVC");
  EXPECT_EQ(s.value().current_version, "2026.1002.1");
  // Missing endpoints fail, and so does text that is not JSON.
  EXPECT_FALSE(tolvane::platform::settings_from_plugin_config(R"({"pubkey":"UFVC"})", "1.0.0", "/x").ok());
  EXPECT_FALSE(tolvane::platform::settings_from_plugin_config("nope", "1.0.0", "/x").ok());
}

}  // namespace
