// Starting helper programs and collecting them when they end.
//
// SpawnProgram starts a program (a name without "/" is looked up on PATH) with
// the given arguments and standard input from /dev/null, never through a
// shell.  A started child must be reaped: ChildEnded reaps it once it has
// ended, and TChildReaper keeps the children still running and reaps them on a
// later Reap, so none is left a zombie.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace os {

struct TChildProcess {
  pid_t pid = 0;
};

// The started child, or nothing when the program cannot be started.
std::optional<TChildProcess> SpawnProgram(const std::string& program,
                                          const std::vector<std::string>& arguments);

// True when the child has ended and is reaped (also when it is not ours any
// more); status receives its wait status when it is known.
bool ChildEnded(TChildProcess child, int* status = nullptr);

// Children that are still running, reaped when they end.  Thread-safe.
class TChildReaper {
 public:
  void Add(TChildProcess child);
  // Reaps every child that has ended since.
  void Reap();
  int Pending() const;

 private:
  mutable std::mutex lock_;
  std::vector<TChildProcess> children_;
};

}  // namespace os
