/*
 * Tests the POSIX child launcher: splitting child output into lines, resolving a sidecar's path,
 * and spawning a child whose output and end come back as events. run_script is the common driver.
 * It writes a shell script into a temporary folder, then resolves and spawns it as a sidecar. It
 * drains the event channel until the channel ends and leaves a ChildRun that the tests query by
 * kind.
 */
#include "platform/posix/child_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/temp_dir.h"

namespace tolvane::platform {
namespace {

using testing::TempDir;
using testing::write_script;
using Kind = CommandEvent::Kind;

// take_line removes one line from the front of the buffer and keeps its terminator. The line ends
// at LF, or at CR when no LF remains in the buffer. Text with no terminator stays behind.
TEST(LineSplitting, TakeLine) {
  struct Case {
    std::string buffer;
    std::vector<std::string> lines;
    std::string rest;
  } cases[] = {
      {"one\ntwo\n", {"one\n", "two\n"}, ""},
      {"two\r\n", {"two\r\n"}, ""},
      {"progress 10%\r", {"progress 10%\r"}, ""},
      {"a\rb\n", {"a\rb\n"}, ""},        // a line feed is waiting: the CR stays inside
      {"a\nb\rc", {"a\n", "b\r"}, "c"},  // after the LF, no LF is waiting: CR ends the line
      {"partial", {}, "partial"},
      {"\n\n", {"\n", "\n"}, ""},
  };
  for (auto& c : cases) {
    std::string buffer = c.buffer;
    std::vector<std::string> got;
    while (auto line = detail::take_line(buffer)) got.push_back(*line);
    EXPECT_EQ(got, c.lines) << c.buffer;
    EXPECT_EQ(buffer, c.rest) << c.buffer;
  }
}

TEST(Resolution, BesideTheExecutableOrInAFixedFolder) {
  auto dir = executable_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().message;
  char buf[4096];
  // readlink adds no NUL, so the length it returns bounds the string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(dir.value(), std::filesystem::path(std::string(buf, n)).parent_path());

  PosixChildLauncher beside;
  auto command = beside.sidecar("tolvane-server");
  ASSERT_TRUE(command.ok());
  EXPECT_EQ(command.value().program, (dir.value() / "tolvane-server").string());
  EXPECT_TRUE(command.value().env.empty());

  PosixChildLauncher fixed("/opt/x");
  EXPECT_EQ(fixed.sidecar("tolvane-server").value().program, "/opt/x/tolvane-server");
  // Names that are empty, dot or dot-dot, or that contain a slash, are refused.
  for (const char* bad : {"", ".", "..", "../tolvane-server", "a/b"}) EXPECT_FALSE(fixed.sidecar(bad).ok()) << bad;
}

struct ChildRun {
  std::vector<CommandEvent> events;
  int pid = -1;
  // Joins the payloads of one kind, each in angle brackets, so chunk boundaries show in the
  // expected text.
  std::string out(Kind kind) const {
    std::string all;
    for (const auto& e : events) {
      if (e.kind == kind) all += "<" + e.bytes + ">";
    }
    return all;
  }
  const CommandEvent& last() const { return events.back(); }
};

// Runs the script to its end, dropping the handle (closing its stdin) first
// when asked.
ChildRun run_script(const std::string& body, std::vector<std::pair<std::string, std::string>> env = {},
               bool close_stdin = true) {
  TempDir dir;
  write_script(dir / "tolvane-server", body);
  PosixChildLauncher launcher(dir.path());
  auto command = launcher.sidecar("tolvane-server");
  EXPECT_TRUE(command.ok());
  Command c = command.value();
  c.env = std::move(env);
  auto spawned = launcher.spawn(c);
  EXPECT_TRUE(spawned.ok()) << (spawned.ok() ? "" : spawned.error().message);
  ChildRun run;
  if (!spawned.ok()) return run;
  Spawned s = std::move(spawned).value();
  // The pid is read before the handle is dropped, for the later reaping check.
  run.pid = s.child->pid();
  // Dropping the handle closes the child's stdin, which scripts that read their input need in
  // order to end.
  if (close_stdin) s.child.reset();
  while (auto e = s.events->recv()) run.events.push_back(std::move(*e));
  EXPECT_FALSE(s.events->recv().has_value());  // the channel stays ended
  return run;
}

TEST(Spawn, OutputArrivesAsLinesThenOneTermination) {
  ChildRun run = run_script(
      "printf 'one\\ntwo\\r\\nthree\\r'\n"
      "printf 'warn  \\r\\n' >&2\n"
      "printf 'tail'\n"
      "exit 3\n");
  ASSERT_FALSE(run.events.empty());
  // The last stdout chunk, tail, has no terminator and still arrives once the stream ends; stderr
  // keeps its trailing spaces and CRLF.
  EXPECT_EQ(run.out(Kind::Stdout), "<one\n><two\r\n><three\r><tail>");
  EXPECT_EQ(run.out(Kind::Stderr), "<warn  \r\n>");
  EXPECT_EQ(run.last().kind, Kind::Terminated);
  EXPECT_EQ(run.last().code, 3);
  EXPECT_FALSE(run.last().signal.has_value());
  int terminated = 0;
  for (const auto& e : run.events) terminated += e.kind == Kind::Terminated;
  EXPECT_EQ(terminated, 1);
  // The waiter has reaped it: no zombie is left behind.
  EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Spawn, EndedBySignal) {
  // $$ is the shell's own pid, so the script signals itself and sleep never runs. The termination
  // then carries the signal and no code.
  ChildRun run = run_script("echo before\nkill -TERM $$\nsleep 5\n");
  EXPECT_EQ(run.out(Kind::Stdout), "<before\n>");
  EXPECT_EQ(run.last().kind, Kind::Terminated);
  EXPECT_FALSE(run.last().code.has_value());
  EXPECT_EQ(run.last().signal, SIGTERM);
}

TEST(Spawn, DroppingTheHandleClosesStdinOnly) {
  // The script waits for the end of its input, so it ends only when the
  // handle goes.
  ChildRun run = run_script("cat >/dev/null\necho stdin-closed\n");
  EXPECT_EQ(run.out(Kind::Stdout), "<stdin-closed\n>");
  EXPECT_EQ(run.last().code, 0);
}

TEST(Spawn, EnvironmentArgumentsFolderAndDescriptors) {
  // A descriptor of the parent without close-on-exec must not reach the child.
  int leaky = ::open("/dev/null", O_RDONLY);
  // The descriptor must lie above the standard streams for the leak check to mean anything.
  ASSERT_GE(leaky, 3);
  setenv("TVN_TEST_INHERITED", "yes", 1);
  setenv("TVN_PORT", "1", 1);
  ChildRun run = run_script(
      "echo \"args=$#\"\n"
      "echo \"cwd=$(pwd)\"\n"
      "echo \"inherited=$TVN_TEST_INHERITED\"\n"
      "if [ -e /proc/$$/fd/" + std::to_string(leaky) + " ]; then echo leaked; fi\n"
      "tr '\\000' '\\n' < /proc/$$/environ | grep -E '^TVN_(A|B|PORT)='\n",
      {{"TVN_A", "1"}, {"TVN_PORT", "8899"}, {"TVN_B", "a b=c"}});
  ::close(leaky);
  unsetenv("TVN_TEST_INHERITED");
  unsetenv("TVN_PORT");
  std::string cwd = std::filesystem::current_path().string();
  // The child sees no arguments, and it has the parent's working folder and inherited variables.
  // The command's TVN_PORT overrides the inherited 1, and the expected order keeps it where the
  // inherited entry was, with TVN_A and TVN_B after it.
  EXPECT_EQ(run.out(Kind::Stdout), "<args=0\n><cwd=" + cwd +
                                       "\n><inherited=yes\n><TVN_PORT=8899\n><TVN_A=1\n><TVN_B=a b=c\n>");
}

TEST(Spawn, MissingExecutableFailsWithTheSystemText) {
  TempDir dir;
  PosixChildLauncher launcher(dir.path());
  auto spawned = launcher.spawn(launcher.sidecar("tolvane-server").value());
  ASSERT_FALSE(spawned.ok());
  // The message is the system's text for a missing file.
  EXPECT_EQ(spawned.error().message, "No such file or directory");

  // A program that does not exist, given an environment name containing =, also fails to spawn.
  Command bad{(dir / "x").string(), {{"A=B", "1"}}};
  EXPECT_FALSE(launcher.spawn(bad).ok());
}

TEST(Spawn, TerminationDoesNotWaitForAGrandchildHoldingThePipes) {
  // The grandchild keeps stdout open; the run still ends when the child does.
  ChildRun run = run_script("sleep 30 &\necho \"grandchild=$!\"\nexit 0\n");
  ASSERT_EQ(run.last().kind, Kind::Terminated);
  EXPECT_EQ(run.last().code, 0);
  std::string out = run.out(Kind::Stdout);
  auto at = out.find("grandchild=");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of "grandchild=", so atoi starts at the pid; the sleeper is then killed so it
  // does not outlive the test.
  int grandchild = std::atoi(out.c_str() + at + 11);
  ASSERT_GT(grandchild, 0);
  kill(grandchild, SIGKILL);
}

}  // namespace
}  // namespace tolvane::platform
