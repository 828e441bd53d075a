// The supervisor of the local server: its shared state, the loopback port
// test, the server's start and stop, the output monitor of each run, and the
// restart with a doubling, capped delay.
//
// The supervisor never signals, kills or waits for the server: it only holds
// the run's child handle, and dropping that handle closes the server's
// standard input, on which the server ends by itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/app.h"
#include "platform/process.h"

namespace tolvane {

inline constexpr const char* kSidecarTarget = "tolvane_lib::sidecar";
inline constexpr const char* kServerExecutable = "tolvane-server";

inline constexpr std::uint16_t kDefaultApiPort = 8899;
inline constexpr unsigned kPortPairAttempts = 100;

inline constexpr std::uint64_t kRestartBaseDelayMs = 500;
inline constexpr std::uint32_t kRestartMaxDoublings = 6;
inline constexpr std::uint64_t kRestartMaxDelayMs = 30000;

// The supervisor's one shared record, created by setup and shared by counted
// reference.
struct SidecarState {
  explicit SidecarState(std::uint16_t port) : api_port(port) {}

  // The running server's handle. The mutex is held only to put a handle in or
  // take it out.
  std::mutex child_mutex;
  std::unique_ptr<platform::ChildHandle> child;

  // Restarts scheduled since the last ready line.
  std::atomic<std::uint32_t> restarts{0};
  // The server's API port p; its webhook port is p + 1.
  const std::uint16_t api_port;
  // Set for good by stop_sidecar.
  std::atomic<bool> stopping{false};
};

// True when a TCP listener (address reuse on, backlog 128) can be set up on
// 127.0.0.1 at the port right now. Every failure is false.
bool port_is_free(std::uint16_t port);

// The first p = 8899 + 2k (k < 100) for which p and then p + 1 are free;
// 8899 when no pair is.
std::uint16_t choose_api_port(const std::function<bool(std::uint16_t)>& is_free = port_is_free);

// Starts one run of tolvane-server with TVN_SIDECAR, TVN_PORT,
// TVN_WEBHOOK_PORT and (when the resource folder is known) TVN_WEB_DIR, and
// starts its output monitor on the async run time. A failed start is logged
// and a restart scheduled.
void start_sidecar(platform::AppHandle app, std::shared_ptr<SidecarState> state);

// Sets `stopping` and drops the child handle, closing the server's stdin.
void stop_sidecar(SidecarState& state);

// Consumes one run's events until it ends: logs the server's output, reads
// its ready line, and on its end clears `child` and (unless stopping)
// schedules a restart. It blocks while waiting for events, so start_sidecar
// runs it on the run time's blocking pool.
void monitor_sidecar(platform::AppHandle app, std::unique_ptr<platform::CommandEvents> events,
                     std::shared_ptr<SidecarState> state);

// The delay before the restart attempt with the given counter value:
// 500 ms doubled per attempt, at most 30 s.
std::chrono::milliseconds restart_delay(std::uint32_t attempt);

// Counts the attempt and starts restart_after_delay as a task.
void schedule_restart(platform::AppHandle app, std::shared_ptr<SidecarState> state);

// The restart task: sleeps the delay on the blocking pool, then, still
// there, starts the server unless the supervisor is stopping. Returns at
// once; no worker waits for the delay.
void restart_after_delay(platform::AppHandle app, std::shared_ptr<SidecarState> state,
                         std::chrono::milliseconds delay);

}  // namespace tolvane
