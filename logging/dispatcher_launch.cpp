/*
 * Starting a program spawns it, then looks in turn at the child's exit state and at the socket
 * until a connection is accepted, the child fails or time runs out. A child still running at the
 * end goes into one process-wide reaper, which the next start empties of ended processes before it
 * spawns.
 */
#include "logging/dispatcher_launch.h"

#include <sys/wait.h>

#include <chrono>
#include <string>

#include "logging/dispatcher_address.h"
#include "logging/dispatcher_channel.h"
#include "logging/dispatcher_path.h"
#include "platform/os/child_process.h"
#include "platform/os/clock.h"

namespace beacon {
namespace {

os::TChildReaper& Pending() {
  static os::TChildReaper children;
  return children;
}

}  // namespace

void ReapStartedDispatchers() { Pending().Reap(); }

bool StartDispatcherProgram(const std::string& program, const std::string& socket_path,
                            int timeout_ms) {
  ReapStartedDispatchers();
  const auto child = os::SpawnProgram(program, {});
  if (!child) return false;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ended = false;
  bool accepted = false;
  for (;;) {
    int status = 0;
    // After a zero exit the loop goes on probing without asking about the child again; a failure
    // exit gives up at once.
    if (!ended && os::ChildEnded(*child, &status)) {
      ended = true;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
    }
    TDispatcherChannel probe;
    if (probe.Open(socket_path)) {
      accepted = true;
      break;
    }
    // Checked after the probe, so a timeout_ms of 0 still probes once unless the child has already
    // failed.
    if (std::chrono::steady_clock::now() >= deadline) break;
    os::Sleep(5);
  }
  if (!ended) {
    // A detaching dispatcher's starter exits right after listening; wait briefly.
    int status = 0;
    // 200 pauses of 5 ms add at most about a second to timeout_ms.
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = os::ChildEnded(*child, &status);
      if (!ended) os::Sleep(5);
    }
    if (!ended) Pending().Add(*child);
  }
  return accepted;
}

bool LaunchDispatcher() {
  const std::string path = GetDispatcherPath();
  if (!EnsureDispatcherFolder()) return false;
  return StartDispatcherProgram(path, DispatcherSocketPath(), kDispatcherTimeoutMs);
}

}  // namespace beacon
