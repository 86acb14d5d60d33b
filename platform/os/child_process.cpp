/*
 * Launches helpers with posix_spawnp and collects them by polling waitpid, never by blocking on
 * it. A pid from SpawnProgram goes either to ChildEnded directly or into a TChildReaper, whose
 * Reap runs ChildEnded over the list under lock_. An ended child stays a zombie until one of these
 * calls is made.
 */
#include "platform/os/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace os {

std::optional<TChildProcess> SpawnProgram(const std::string& program,
                                          const std::vector<std::string>& arguments) {
  if (program.empty()) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  // argv points into the strings of texts, so it is filled only after the last insertion, and
  // texts must outlive the spawn.
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return TChildProcess{pid};
}

bool ChildEnded(TChildProcess child, int* status) {
  int local = 0;
  pid_t r;
  do {
    r = ::waitpid(child.pid, &local, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == child.pid && status != nullptr) *status = local;
  // ECHILD counts as ended, so a pid already reaped elsewhere leaves the reaper's list; *status is
  // not written then.
  return r == child.pid || (r < 0 && errno == ECHILD);
}

void TChildReaper::Add(TChildProcess child) {
  std::lock_guard<std::mutex> guard(lock_);
  children_.push_back(child);
}

void TChildReaper::Reap() {
  std::lock_guard<std::mutex> guard(lock_);
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [](TChildProcess child) { return ChildEnded(child); }),
                  children_.end());
}

int TChildReaper::Pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(children_.size());
}

}  // namespace os
