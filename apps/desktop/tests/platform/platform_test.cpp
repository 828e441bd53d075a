/*
 * Exercises the platform layer over the fake backend: task runtime, per-type state, service setup,
 * run-loop events, restart and IPC dispatch. Most tests build an app with AppBuilder over a
 * FakeBackend, drive it through build, run_until_exit or dispatch_ipc, and compare what the
 * callbacks pushed into local vectors. The restart test depends on the static initializer
 * restarted_probe. It runs at every start of this binary and, when the probe variable is set,
 * records the start and exits before any test runs.
 */
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/asio_runtime.h"
#include "platform/builder.h"
#include "platform/fake/fake_backend.h"
#include "platform/ipc.h"
#include "../support/recording_resolver.h"

namespace tolvane::platform {
namespace {

using fake::FakeBackend;
using ::testing::ElementsAre;

TEST(AsioRuntime, TasksRunOffTheCallerAndBlockingWorkReportsItsEnd) {
  AsioRuntime runtime(2, 2);
  std::promise<std::thread::id> ran;
  // A task that throws must not stop the runtime: the next task still runs, and on a thread other
  // than the test's.
  runtime.spawn([] { throw std::runtime_error("a failing task ends alone"); });
  runtime.spawn([&] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());

  // The future from spawn_blocking becomes ready when the work ends, and its get() rethrows the
  // work's exception.
  auto done = runtime.spawn_blocking([] {});
  EXPECT_NO_THROW(done.get());
  auto failed = runtime.spawn_blocking([] { throw std::runtime_error("disk gone"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(AsioRuntime, BlockingWorkDoesNotHoldTheWorkers) {
  AsioRuntime runtime(1, 1);
  std::promise<void> release;
  auto blocked = runtime.spawn_blocking([f = release.get_future().share()] { f.wait(); });
  std::promise<void> worked;
  runtime.spawn([&] { worked.set_value(); });
  worked.get_future().get();  // the one worker is free while the blocking pool waits
  // Release must come before get(), or the test would wait forever on the held job.
  release.set_value();
  blocked.get();
}

struct Thing {
  int n = 0;
};

TEST(StateRegistry, OneValuePerTypeAndASecondRegistrationAborts) {
  auto backend = std::make_shared<FakeBackend>();
  AppHandle app = backend->handle();
  EXPECT_EQ(app.try_state<Thing>(), nullptr);
  app.manage(std::make_shared<Thing>(Thing{7}));
  EXPECT_EQ(app.try_state<Thing>()->n, 7);
  // A second manage of the same type ends the process, and EXPECT_DEATH matches its output against
  // "already managed".
  EXPECT_DEATH(app.manage(std::make_shared<Thing>()), "already managed");
}

// Appends its name to the shared log at setup and fails there when asked; log_ is not owned, so
// the vector must outlive the service.
class Named : public Service {
 public:
  Named(std::string name, std::vector<std::string>* log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string name() const override { return name_; }
  Status setup(AppHandle) override {
    log_->push_back(name_);
    if (fail_) return make_error("cannot start");
    return ok_status();
  }
  std::vector<std::string> page_scripts() const override { return {"/* " + name_ + " */"}; }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool fail_;
};

// Setup and page scripts follow registration order. A failing service ends the build with an error
// naming it, and the services after it get no setup call.
TEST(Builder, ServicesInOrderAndAFailureEndsTheBuild) {
  std::vector<std::string> log;
  AppBuilder builder;
  builder.service(std::make_shared<Named>("a", &log)).service(std::make_shared<Named>("b", &log));
  auto backend = std::make_shared<FakeBackend>();
  auto app = builder.build(backend);
  ASSERT_TRUE(app);
  EXPECT_THAT(log, ElementsAre("a", "b"));
  EXPECT_THAT(backend->page_scripts(), ElementsAre("/* a */", "/* b */"));

  log.clear();
  AppBuilder failing;
  failing.service(std::make_shared<Named>("a", &log, true)).service(std::make_shared<Named>("b", &log));
  auto broken = failing.build(std::make_shared<FakeBackend>());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "service 'a' failed to start: cannot start");
  EXPECT_THAT(log, ElementsAre("a"));
}

TEST(Run, SetupThenReadyThenExitRequestedAndExitWithTheCode) {
  std::vector<std::string> seen;
  AppBuilder builder;
  builder.setup([&](AppHandle app) {
    seen.push_back("setup");
    return app.request_exit(3);
  });
  auto backend = std::make_shared<FakeBackend>();
  auto app = builder.build(backend);
  ASSERT_TRUE(app);
  // names is indexed by the RunEventKind value, and -1 marks an event without a code. The code 3
  // requested in setup reaches both exit events and the value returned.
  int code = app.value().run_until_exit([&](AppHandle, const RunEvent& e) {
    const char* names[] = {"ready", "exit-requested", "exit", "reopen", "other"};
    seen.push_back(std::string(names[static_cast<int>(e.kind)]) + ":" + std::to_string(e.exit_code.value_or(-1)));
  });
  EXPECT_EQ(code, 3);
  EXPECT_THAT(seen, ElementsAre("setup", "ready:-1", "exit-requested:3", "exit:3"));
}

// A start of this program by the restart below: it notes its first argument
// in the probe file and ends before any test runs.
const bool restarted_probe = [] {
  const char* probe = std::getenv("TVN_RESTART_PROBE");
  if (!probe) return false;
  std::ifstream cmdline("/proc/self/cmdline");
  std::string argv0;
  // argv0 is the first NUL-terminated field of the command line.
  std::getline(cmdline, argv0, '\0');
  std::ofstream(probe, std::ios::app) << "started again as " << argv0 << "\n";
  std::_Exit(0);
}();

TEST(Run, RestartEndsTheLoopThroughAnExitRequestThenStartsTheProgramAgain) {
  auto probe = std::filesystem::temp_directory_path() / ("tvn-restart-probe-" + std::to_string(getpid()));
  std::filesystem::remove(probe);
  // The block runs in a death-test child. Exit code 0 can only come from the probe at a new start,
  // because a run that is not started again leaves with 2 or 3.
  EXPECT_EXIT(
      {
        setenv("TVN_RESTART_PROBE", probe.c_str(), 1);
        AppBuilder builder;
        builder.setup([](AppHandle app) {
          app.restart();
          return ok_status();
        });
        auto backend = std::make_shared<FakeBackend>(std::vector<std::string>{"tolvane-again", "tolvane://x"});
        auto app = builder.build(backend);
        if (!app) std::_Exit(2);
        app.value().run_until_exit([&](AppHandle, const RunEvent& e) {
          if (e.kind == RunEventKind::ExitRequested) std::ofstream(probe, std::ios::app) << "exit requested\n";
        });
        std::_Exit(3);  // not started again
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(probe);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "exit requested\nstarted again as tolvane-again\n");
  std::filesystem::remove(probe);
}

// The layer knows no window label, origin or command of its own: the access
// hook alone decides, and every call it admits goes to the command router.
TEST(Dispatch, TheAccessHookDecidesAndTheRouterAnswers) {
  std::vector<std::string> routed, seen;
  auto backend = std::make_shared<FakeBackend>();
  // Each call gets a fresh resolver whose answer carries an ok: or err: prefix, so one string
  // shows both the outcome and the payload.
  auto call = [&](const IpcCaller& caller, const std::string& command) {
    auto answer = std::make_shared<test_support::RecordingResolver>("ok:", "err:");
    backend->dispatch_ipc(caller, IpcMessage{command, "{}", answer});
    return answer->last();
  };
  const IpcCaller other{"settings", "https://example.com/", false};
  EXPECT_EQ(call(other, "check_update"), "err:Command check_update not allowed by ACL");  // no hook: nothing runs

  backend->set_command_access([&](AppHandle, const IpcCaller& caller, const std::string& command) -> Status {
    seen.push_back(caller.window_label + " " + command);
    if (command == "refused") return make_error("no, not this one");
    return ok_status();
  });
  EXPECT_EQ(call(other, "check_update"), "err:Command check_update not found");  // no router registered

  // false from the router becomes the not found error, and a thrown exception becomes an error
  // carrying its message. true leaves the answer to the handler's own resolve.
  backend->set_command_router([&](AppHandle, IpcMessage message) {
    if (message.command == "throw") throw std::runtime_error("handler threw");
    if (message.command == "unknown") return false;
    routed.push_back(message.command);
    message.resolver->resolve_json("1");
    return true;
  });
  EXPECT_EQ(call(other, "check_update"), "ok:1");
  EXPECT_EQ(call(other, "plugin:svc|cmd"), "ok:1");
  EXPECT_EQ(call(other, "refused"), "err:no, not this one");
  EXPECT_EQ(call(other, "throw"), "err:handler threw");
  EXPECT_EQ(call(other, "unknown"), "err:Command unknown not found");
  EXPECT_THAT(routed, ElementsAre("check_update", "plugin:svc|cmd"));
  // The hook saw every call made after it was set, refused and failing ones included, while
  // refused never reached the router.
  EXPECT_THAT(seen, ElementsAre("settings check_update", "settings check_update", "settings plugin:svc|cmd",
                                "settings refused", "settings throw", "settings unknown"));
}

}  // namespace
}  // namespace tolvane::platform
