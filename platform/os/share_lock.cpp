/*
 * Both calls describe the same single byte through ShareByte and hand it to fcntl's
 * open-file-description lock commands, one to set a lock and one to ask about a conflict.
 */
#include "platform/os/share_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace os {

namespace {

struct flock ShareByte(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareModeByte;
  lock.l_len = 1;
  lock.l_pid = 0;  // required by open-file-description locks
  return lock;
}

bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

}  // namespace

int TakeShareLock(int fd, bool exclusive) {
  struct flock lock = ShareByte(exclusive ? F_WRLCK : F_RDLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  const int error = errno;
  if (error == EAGAIN || error == EACCES) return EBUSY;
  if (LocksUnsupported(error)) return 0;
  return error;
}

bool ShareLockTaken(int fd) {
  // Asks as a writer, because a write lock conflicts with shared and exclusive locks alike; a read
  // request would miss shared holders.
  struct flock lock = ShareByte(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

}  // namespace os
