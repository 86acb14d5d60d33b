// A test-only fault for the file writes of this process: the K-th write from
// now (a positioned write or a size change of a TOSFile; with the wider scope
// also a flush to disk, a rename or a delete of a disk file) fails with a
// chosen error, or the process is killed just before it.  Off by default; when off a
// write pays one relaxed atomic load.  Tests arm it in a forked child (or for
// a single failure in their own process) to prove that a commit survives the
// death of the process or a failed write at every point.
#pragma once

#include <cstdint>

namespace os {

enum class TWriteFaultKind : uint8_t {
  None,
  // The K-th write fails with EIO and nothing of it reaches the file.
  FailIO,
  // The K-th write fails with ENOSPC and nothing of it reaches the file.
  FailNoSpace,
  // The process is killed (SIGKILL) just before the K-th write.
  Kill,
};

// Which file changes count as writes.
enum class TWriteFaultScope : uint8_t {
  // Positioned writes and size changes.
  Contents,
  // Those, flushes to disk, renames and deletes: every step of a whole-file
  // exchange.
  Everything,
};

struct TWriteFault {
  TWriteFaultKind Kind = TWriteFaultKind::None;
  // 1 = the next write.
  uint32_t AtWrite = 0;
  TWriteFaultScope Scope = TWriteFaultScope::Contents;
  // How many writes in a row fail (a failure and then one in its clean-up).
  uint32_t Count = 1;
};

// Arms the fault (a kind of None disarms).  A failure fires for Count writes
// in a row from the AtWrite-th on and then disarms itself.
void SetWriteFault(const TWriteFault& fault);
// Writes seen since the fault was last armed (counted while armed only).
uint32_t WritesSinceArmed();

// Called by TOSFile before each write: 0 to go on, or the errno to fail with.
// Kills the process when that is the armed fault.
int CheckWriteFault();
// The same before a flush, rename or delete; counts only under the wider scope.
int CheckNameOrFlushFault();

}  // namespace os
