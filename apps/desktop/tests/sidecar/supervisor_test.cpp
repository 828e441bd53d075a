// Supervision of real server processes: small shell scripts stand in for
// tolvane-server in a folder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "log_capture.h"
#include "sidecar/sidecar.h"
#include "test_backend.h"

namespace tolvane {
namespace {

using testing::read_file;

const std::string kInfo = "[tolvane_lib::sidecar][INFO] ";
const std::string kError = "[tolvane_lib::sidecar][ERROR] ";
const std::string kReadyLog = kInfo + "[tolvane] server ready on 8899";
const std::string kReadyLine = R"(echo '@@tolvane {"type":"ready","port":8899}')";

struct Harness {
  testing::LogCapture log;
  testing::ThreadRuntime runtime;
  testing::TempDir dir;
  std::shared_ptr<SidecarState> state;
  platform::AppHandle app;

  explicit Harness(std::uint16_t port = 8899, bool with_resources = true) {
    std::optional<std::filesystem::path> resources;
    if (with_resources) resources = dir / "resources";
    app = platform::AppHandle(std::make_shared<testing::TestBackend>(runtime, dir.path(), resources));
    state = std::make_shared<SidecarState>(port);
  }
  ~Harness() {
    stop_sidecar(*state);
    runtime.join();
  }

  // The server script; every run first notes its start and its run number n.
  void server(const std::string& body) {
    std::string d = dir.path().string();
    testing::write_script(dir / "tolvane-server",
                          "echo start >> '" + d + "/starts'\n"
                          "n=$(wc -l < '" + d + "/starts')\n"
                          "D='" + d + "'\n" + body);
  }
  std::size_t starts() const {
    std::string s = read_file(dir / "starts");
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
  }
  bool wait_for_file(const std::string& name) const {
    return log.wait_until([&](const auto&) { return std::filesystem::exists(dir / name); });
  }
};

TEST(Supervisor, EnvironmentReadinessAndStopThroughStdin) {
  setenv("TVN_INHERITED", "kept", 1);
  Harness h;
  h.server(
      "tr '\\000' '\\n' < /proc/$$/environ | grep -E '^TVN_(INHERITED|SIDECAR|PORT|WEBHOOK_PORT|WEB_DIR)=' > \"$D/env\"\n" +
      kReadyLine + "\n"
      "cat >/dev/null\n"
      "echo closed > \"$D/stdin-closed\"\n");
  h.state->restarts = 3;
  start_sidecar(h.app, h.state);
  unsetenv("TVN_INHERITED");
  ASSERT_TRUE(h.log.wait_for_count(kReadyLog, 1));
  EXPECT_EQ(read_file(h.dir / "env"), "TVN_INHERITED=kept\nTVN_SIDECAR=1\nTVN_PORT=8899\nTVN_WEBHOOK_PORT=8900\n"
                                      "TVN_WEB_DIR=" + (h.dir / "resources" / "web").string() + "\n");
  EXPECT_EQ(h.state->restarts.load(), 0u);
  {
    std::lock_guard lock(h.state->child_mutex);
    EXPECT_TRUE(h.state->child);
  }

  stop_sidecar(*h.state);
  stop_sidecar(*h.state);  // a second stop finds nothing to do
  EXPECT_TRUE(h.state->stopping.load());
  ASSERT_TRUE(h.wait_for_file("stdin-closed"));
  h.runtime.join();  // the run's monitor has seen the end
  EXPECT_EQ(h.log.lines(), std::vector<std::string>{kReadyLog});  // no exit line
  EXPECT_EQ(h.starts(), 1u);  // and no restart
  std::lock_guard lock(h.state->child_mutex);
  EXPECT_FALSE(h.state->child);
}

TEST(Supervisor, PortsAndNoWebDirWithoutResourceFolder) {
  Harness h(9001, /*with_resources=*/false);
  h.server("tr '\\000' '\\n' < /proc/$$/environ | grep -E '^TVN_' > \"$D/env.tmp\"\n"
           "mv \"$D/env.tmp\" \"$D/env\"\n"
           "cat >/dev/null\n");
  start_sidecar(h.app, h.state);
  ASSERT_TRUE(h.wait_for_file("env"));
  std::string env = read_file(h.dir / "env");
  EXPECT_NE(env.find("TVN_SIDECAR=1\nTVN_PORT=9001\nTVN_WEBHOOK_PORT=9002\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("TVN_WEB_DIR="), std::string::npos) << env;
}

TEST(Supervisor, UnexpectedEndIsLoggedAndRestarted) {
  struct Case {
    const char* end;
    const char* status;
  } cases[] = {{"exit 3", "Some(3)"}, {"kill -KILL $$", "None"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    Harness h;
    h.server("echo \"run $n\"\n"
             "if [ \"$n\" -eq 1 ]; then " + std::string(c.end) + "; fi\n" +
             kReadyLine + "\n"
             "cat >/dev/null\n");
    start_sidecar(h.app, h.state);
    ASSERT_TRUE(h.log.wait_for_count(kReadyLog, 1));
    EXPECT_EQ(h.log.lines(), (std::vector<std::string>{
                                 kInfo + "run 1",
                                 kError + "[tolvane] server exited (" + c.status + "); restarting",
                                 kInfo + "run 2",
                                 kReadyLog,
                             }));
    EXPECT_EQ(h.starts(), 2u);
    EXPECT_EQ(h.state->restarts.load(), 0u);
  }
}

TEST(Supervisor, AttemptsCountUntilAReadyLine) {
  Harness h;
  // Runs 1-3 end at once; run 4 announces itself and then ends; run 5 stays.
  h.server("if [ \"$n\" -ge 4 ]; then " + kReadyLine + "; fi\n"
           "if [ \"$n\" -le 4 ]; then exit 1; fi\n"
           "cat >/dev/null\n");
  start_sidecar(h.app, h.state);
  ASSERT_TRUE(h.log.wait_until([&](const auto&) { return h.starts() >= 5; }));
  ASSERT_TRUE(h.log.wait_for_count(kReadyLog, 2));
  const std::string exited = kError + "[tolvane] server exited (Some(1)); restarting";
  EXPECT_EQ(h.log.lines(), (std::vector<std::string>{exited, exited, exited, kReadyLog, exited, kReadyLog}));
  // The ready line of run 5 set the counter back to 0.
  EXPECT_EQ(h.state->restarts.load(), 0u);
  EXPECT_EQ(h.starts(), 5u);
}

TEST(Supervisor, MissingServerIsRetriedAndAPendingRestartRespectsStop) {
  Harness h;
  start_sidecar(h.app, h.state);
  const std::string failed = kError + "[tolvane] could not start the server: No such file or directory";
  // The first start, then the attempts after 0.5 s and 1 s.
  ASSERT_TRUE(h.log.wait_for_count(failed, 3));
  ASSERT_TRUE(h.log.wait_until([&](const auto&) { return h.state->restarts.load() == 3; }));
  // A server appears while the next attempt waits; the stop comes first.
  h.server("echo started > \"$D/started\"\ncat >/dev/null\n");
  stop_sidecar(*h.state);
  h.runtime.join();  // the pending delay ends and nothing starts
  EXPECT_FALSE(std::filesystem::exists(h.dir / "started"));
  EXPECT_EQ(h.log.count(failed), 3u);
  EXPECT_EQ(h.state->restarts.load(), 3u);
}

}  // namespace
}  // namespace tolvane
