#include "logging/dispatcher_launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <vector>

#include "logging/dispatcher_address.h"
#include "logging/dispatcher_channel.h"
#include "logging/dispatcher_path.h"
#include "platform/os/clock.h"

extern char** environ;

namespace beacon {
namespace {

std::mutex& PendingLock() {
  static std::mutex lock;
  return lock;
}
std::vector<pid_t>& Pending() {
  static std::vector<pid_t> pids;
  return pids;
}

// True when the process has ended (reaped); status receives its wait status.
bool Ended(pid_t pid, int& status) {
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid || (r < 0 && errno == ECHILD);
}

}  // namespace

void ReapStartedDispatchers() {
  std::lock_guard<std::mutex> guard(PendingLock());
  std::vector<pid_t>& pids = Pending();
  for (std::size_t i = 0; i < pids.size();) {
    int status = 0;
    if (Ended(pids[i], status)) pids.erase(pids.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}

bool StartDispatcherProgram(const std::string& program, const std::string& socket_path,
                            int timeout_ms) {
  ReapStartedDispatchers();
  if (program.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ended = false;
  bool accepted = false;
  for (;;) {
    int status = 0;
    if (!ended && Ended(pid, status)) {
      ended = true;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
    }
    TDispatcherChannel probe;
    if (probe.Open(socket_path)) {
      accepted = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    os::Sleep(5);
  }
  if (!ended) {
    // A detaching dispatcher's starter exits right after listening; wait briefly.
    int status = 0;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = Ended(pid, status);
      if (!ended) os::Sleep(5);
    }
    if (!ended) {
      std::lock_guard<std::mutex> guard(PendingLock());
      Pending().push_back(pid);
    }
  }
  return accepted;
}

bool LaunchDispatcher() {
  const std::string path = GetDispatcherPath();
  if (!EnsureDispatcherFolder()) return false;
  return StartDispatcherProgram(path, DispatcherSocketPath(), kDispatcherTimeoutMs);
}

}  // namespace beacon
