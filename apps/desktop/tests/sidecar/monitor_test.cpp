// The output monitor against scripted event sequences.
#include <gtest/gtest.h>

#include <deque>

#include "log_capture.h"
#include "sidecar/sidecar.h"
#include "test_backend.h"

namespace tolvane {
namespace {

using platform::CommandEvent;
using Kind = CommandEvent::Kind;

class ScriptedEvents final : public platform::CommandEvents {
 public:
  explicit ScriptedEvents(std::deque<CommandEvent> events) : events_(std::move(events)) {}
  std::optional<CommandEvent> recv() override {
    if (events_.empty()) return std::nullopt;
    CommandEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  std::deque<CommandEvent> events_;
};

class FakeChild final : public platform::ChildHandle {
 public:
  explicit FakeChild(bool* dropped) : dropped_(dropped) {}
  ~FakeChild() override { *dropped_ = true; }
  int pid() const override { return 1; }

 private:
  bool* dropped_;
};

CommandEvent out(std::string bytes) { return {Kind::Stdout, std::move(bytes), {}, std::nullopt, std::nullopt}; }
CommandEvent err(std::string bytes) { return {Kind::Stderr, std::move(bytes), {}, std::nullopt, std::nullopt}; }
CommandEvent report(std::string text) { return {Kind::Error, {}, std::move(text), std::nullopt, std::nullopt}; }
CommandEvent exited(std::optional<int> code, std::optional<int> signal = std::nullopt) {
  return {Kind::Terminated, {}, {}, code, signal};
}

const std::string kReady = R"(@@tolvane {"type":"ready","port":8899})";
const std::string kInfo = "[tolvane_lib::sidecar][INFO] ";
const std::string kWarn = "[tolvane_lib::sidecar][WARN] ";
const std::string kError = "[tolvane_lib::sidecar][ERROR] ";

// The monitor runs on the test's thread; tasks it starts are only counted.
struct MonitorRun {
  testing::LogCapture log;
  testing::ThreadRuntime runtime{/*run_tasks=*/false};
  testing::TempDir dir;
  platform::AppHandle app{std::make_shared<testing::TestBackend>(runtime, dir.path(), std::nullopt)};
  std::shared_ptr<SidecarState> state = std::make_shared<SidecarState>(8899);
  bool child_dropped = false;

  void run(std::deque<CommandEvent> events) {
    state->child = std::make_unique<FakeChild>(&child_dropped);
    monitor_sidecar(app, std::make_unique<ScriptedEvents>(std::move(events)), state);
  }
};

TEST(OutputMonitor, LogsOutputAndReadsTheReadyLine) {
  MonitorRun m;
  m.state->restarts = 5;
  m.run({out("first\n" + kReady + "\nthird\n"), out("progress 50%\r"), out("\n"), out("no end"),
         err("word  \r\n"), err("two\nlines\n"), out(kReady + "\r\n"), report("ignored"),
         out("@@tolvane{\"type\":\"ready\",\"port\":1}\n"), out("  " + kReady + "\n"),
         out("bad \xff byte\n")});
  EXPECT_EQ(m.log.lines(), (std::vector<std::string>{
                               kInfo + "first",
                               kInfo + "[tolvane] server ready on 8899",
                               kInfo + "third",
                               kInfo + "progress 50%\r",
                               kInfo,
                               kInfo + "no end",
                               kWarn + "word",
                               kWarn + "two",  // a chunk is one message, however many lines
                               "lines",
                               kInfo + "[tolvane] server ready on 8899",
                               kInfo + "@@tolvane{\"type\":\"ready\",\"port\":1}",
                               kInfo + "  " + kReady,
                               kInfo + "bad \uFFFD byte",
                           }));
  EXPECT_EQ(m.state->restarts.load(), 0u);
  // The channel ended without Terminated: the run is left as it is.
  EXPECT_FALSE(m.child_dropped);
  EXPECT_EQ(m.runtime.spawned(), 0);
}

TEST(OutputMonitor, MalformedControlLinesLeaveNoTrace) {
  MonitorRun m;
  m.state->restarts = 4;
  std::deque<CommandEvent> events;
  for (const char* body : {R"({"type":"ready","port":8899} x)", R"({"type":"Ready","port":8899})",
                           R"({"port":8899})", R"({"type":"ready","port":70000})",
                           R"({"type":"ready","port":8899.0})", R"({"type":"ready","port":"8899"})", ""}) {
    events.push_back(out(std::string("@@tolvane ") + body + "\n"));
  }
  m.run(std::move(events));
  EXPECT_TRUE(m.log.lines().empty());
  EXPECT_EQ(m.state->restarts.load(), 4u);
}

TEST(OutputMonitor, EndOfTheServer) {
  struct Case {
    const char* name;
    bool stopping;
    CommandEvent end;
    std::vector<std::string> log;
    int restarts_scheduled;
  } cases[] = {
      {"exit status", false, exited(3), {kError + "[tolvane] server exited (Some(3)); restarting"}, 1},
      {"signal", false, exited(std::nullopt, 9), {kError + "[tolvane] server exited (None); restarting"}, 1},
      {"after stop", true, exited(0), {}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorRun m;
    m.state->stopping = c.stopping;
    m.run({c.end, out("after the end\n")});
    EXPECT_TRUE(m.child_dropped);
    EXPECT_FALSE(m.state->child);
    EXPECT_EQ(m.log.lines(), c.log);
    EXPECT_EQ(m.runtime.spawned(), c.restarts_scheduled);
    EXPECT_EQ(m.state->restarts.load(), static_cast<std::uint32_t>(c.restarts_scheduled));
  }
}

}  // namespace
}  // namespace tolvane
