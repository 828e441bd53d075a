/*
 * Supervises the local server process. It picks a loopback port pair, launches the server with its
 * environment, follows its output on the blocking pool, and restarts it with a growing delay after
 * it exits or fails to start. SidecarState is shared by counted reference among the start, monitor
 * and restart tasks. Within it, child is swapped under child_mutex, restarts counts attempts since
 * the last ready line, and stopping, once set, keeps the monitor from scheduling a restart and the
 * delayed task from starting one. A run's cycle is start_sidecar, monitor_sidecar, then on
 * termination schedule_restart, restart_after_delay and start_sidecar again.
 */
#include "sidecar/sidecar.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "platform/posix/logging.h"
#include "platform/runtime.h"
#include "sidecar/control.h"

namespace tolvane {

namespace {

using platform::LogLevel;

void start_failed(platform::AppHandle app, std::shared_ptr<SidecarState> state, const std::string& why) {
  if (platform::enabled(LogLevel::Error)) {
    platform::log_error(kSidecarTarget, "[tolvane] could not start the server: " + why);
  }
  // A failed start takes the same backoff path, so repeated failures lengthen the delay.
  schedule_restart(std::move(app), std::move(state));
}

// Takes the handle out of `child` and destroys it, outside the lock.
void drop_child(SidecarState& state) {
  std::unique_ptr<platform::ChildHandle> old;
  {
    std::lock_guard lock(state.child_mutex);
    // The handle is destroyed when old leaves scope, after the lock is released.
    old = std::move(state.child);
  }
}

void handle_stdout_line(const std::string& line, SidecarState& state) {
  if (is_control_line(line)) {
    auto control = parse_control(std::string_view(line).substr(kControlLinePrefix.size()));
    if (!control) return;  // malformed control lines leave no trace
    // Resetting on ready means the next exit restarts after the base delay of 500 ms.
    state.restarts.store(0, std::memory_order_release);
    platform::log_info(kSidecarTarget, "[tolvane] server ready on " + std::to_string(control->port));
    return;
  }
  // All other stdout lines are logged at Info.
  if (platform::enabled(LogLevel::Info)) platform::log_info(kSidecarTarget, line);
}

}  // namespace

bool port_is_free(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr) != 1) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Address reuse lets a port whose old connections are still closing count as free. The socket is
  // closed right after the test, so this is only a probe.
  int one = 1;
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 128) == 0;
  ::close(fd);
  return ok;
}

std::uint16_t choose_api_port(const std::function<bool(std::uint16_t)>& is_free) {
  for (unsigned k = 0; k < kPortPairAttempts; ++k) {
    // The largest candidate is 8899 + 198 = 9097, which fits in 16 bits.
    auto p = static_cast<std::uint16_t>(kDefaultApiPort + 2 * k);
    // The pairs step by two. For example, if 8899 is busy, k = 1 tries 8901 and then 8902.
    if (is_free(p) && is_free(static_cast<std::uint16_t>(p + 1))) return p;
  }
  // 8899 is returned even when it was found busy.
  return kDefaultApiPort;
}

void start_sidecar(platform::AppHandle app, std::shared_ptr<SidecarState> state) {
  platform::ChildLauncher& launcher = app.launcher();
  auto resolved = launcher.sidecar(kServerExecutable);
  if (!resolved) return start_failed(std::move(app), std::move(state), resolved.error().message);
  platform::Command command = std::move(resolved).value();

  command.env.emplace_back("TVN_SIDECAR", "1");
  command.env.emplace_back("TVN_PORT", std::to_string(state->api_port));
  // This matches the pair chosen by choose_api_port: the webhook port is api_port + 1.
  command.env.emplace_back("TVN_WEBHOOK_PORT", std::to_string(static_cast<unsigned>(state->api_port) + 1));
  if (auto resources = app.resource_dir()) {
    command.env.emplace_back("TVN_WEB_DIR", decode_utf8_lossy((resources.value() / "web").string()));
  }

  auto spawned = launcher.spawn(command);
  if (!spawned) return start_failed(std::move(app), std::move(state), spawned.error().message);
  platform::Spawned run = std::move(spawned).value();

  std::unique_ptr<platform::ChildHandle> previous;
  {
    std::lock_guard lock(state->child_mutex);
    // The new run's handle goes in. Any previous handle is taken out and released on the next
    // line, outside the lock.
    previous = std::exchange(state->child, std::move(run.child));
  }
  previous.reset();

  // The monitor waits for the run's events in a blocking call, for as long as
  // the server runs: it goes to the blocking pool, so that it holds no worker
  // of the run time. The pool takes copyable functions: the channel travels in
  // a shared holder and is moved out when the monitor starts.
  auto events = std::make_shared<std::unique_ptr<platform::CommandEvents>>(std::move(run.events));
  platform::Runtime& runtime = app.runtime();
  (void)runtime.spawn_blocking([app = std::move(app), events, state = std::move(state)]() mutable {
    monitor_sidecar(std::move(app), std::move(*events), std::move(state));
  });
}

void stop_sidecar(SidecarState& state) {
  // stopping is set before the child is dropped. The monitor then sees it when Terminated arrives
  // and does not restart. This release pairs with the acquire loads.
  state.stopping.store(true, std::memory_order_release);
  drop_child(state);
}

void monitor_sidecar(platform::AppHandle app, std::unique_ptr<platform::CommandEvents> events,
                     std::shared_ptr<SidecarState> state) {
  using Kind = platform::CommandEvent::Kind;
  // If recv yields nothing, the loop ends without clearing child or scheduling a restart.
  while (auto event = events->recv()) {
    switch (event->kind) {
      case Kind::Stderr:
        if (platform::enabled(LogLevel::Warn)) {
          std::string text = decode_utf8_lossy(event->bytes);
          platform::log_warn(kSidecarTarget, trim_trailing_white_space(text));
        }
        break;
      case Kind::Stdout:
        // Each event's bytes are decoded and split on their own. No text is carried from one event
        // to the next.
        for (const std::string& line : split_stdout_lines(decode_utf8_lossy(event->bytes))) {
          handle_stdout_line(line, *state);
        }
        break;
      case Kind::Error:
        // Error events are ignored, and monitoring goes on until Terminated.
        break;
      case Kind::Terminated:
        drop_child(*state);
        if (!state->stopping.load(std::memory_order_acquire)) {
          platform::log_error(kSidecarTarget,
                              "[tolvane] server exited (" + format_exit_status(event->code) + "); restarting");
          schedule_restart(std::move(app), std::move(state));
        }
        return;
    }
  }
}

std::chrono::milliseconds restart_delay(std::uint32_t attempt) {
  std::uint32_t shift = std::min(attempt, kRestartMaxDoublings);
  // Attempts 0, 1 and 5 give 500, 1000 and 16000 ms. Attempt 6 gives 32000, which is capped to
  // 30000. The shift stops at 6, so large counters cannot overflow it.
  return std::chrono::milliseconds(std::min(kRestartBaseDelayMs << shift, kRestartMaxDelayMs));
}

void schedule_restart(platform::AppHandle app, std::shared_ptr<SidecarState> state) {
  // fetch_add returns the previous count, so the first restart after a ready line uses attempt 0.
  std::uint32_t attempt = state->restarts.fetch_add(1, std::memory_order_acq_rel);
  std::chrono::milliseconds delay = restart_delay(attempt);
  platform::Runtime& runtime = app.runtime();
  runtime.spawn([app = std::move(app), state = std::move(state), delay]() mutable {
    restart_after_delay(std::move(app), std::move(state), delay);
  });
}

void restart_after_delay(platform::AppHandle app, std::shared_ptr<SidecarState> state,
                         std::chrono::milliseconds delay) {
  // The delay is a plain sleep on the blocking pool; the check and the start
  // follow it there, so no worker of the run time waits meanwhile.
  platform::Runtime& runtime = app.runtime();
  // app and state are captured by copy, so the catch branch below can still use them after
  // after_delay is moved away.
  auto after_delay = [app, state, delay]() mutable {
    std::this_thread::sleep_for(delay);
    // stopping is checked after the sleep, so a stop during the delay prevents the start.
    if (!state->stopping.load(std::memory_order_acquire)) start_sidecar(std::move(app), std::move(state));
  };
  try {
    (void)runtime.spawn_blocking(std::move(after_delay));
  } catch (...) {
    // The blocking pool did not take the delay: go on as though it had passed.
    if (!state->stopping.load(std::memory_order_acquire)) start_sidecar(std::move(app), std::move(state));
  }
}

}  // namespace tolvane
