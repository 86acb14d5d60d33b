// The share-mode byte: open-file-description locks on kShareModeByte that stand
// for Windows share modes (see os_file.h).
//
// TakeShareLock places a read (shared) or write (exclusive) lock on the byte; it
// never waits.  It answers 0, EBUSY when another opener's lock refuses it, or the
// errno of another failure.  A file system without record locks (ENOLCK,
// EOPNOTSUPP, EINVAL) answers 0: share modes are then not enforced on it.
// ShareLockTaken tells, without taking anything, whether any open file
// description other than the given one holds a lock on the byte.
#pragma once

#include <cstdint>
#include <limits>

namespace os {

inline constexpr int64_t kShareModeByte = std::numeric_limits<int64_t>::max();

int TakeShareLock(int fd, bool exclusive);
bool ShareLockTaken(int fd);

}  // namespace os
