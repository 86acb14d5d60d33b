#include "platform/os/exact_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/os_error.h"
#include "platform/os/share_lock.h"
#include "platform/os/write_fault.h"

namespace os {

TOSFileHandle CreateExactOSFile(std::string_view path) {
  const std::string name(path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastOSError(errno);
    return nullptr;
  }
  if (const int share = TakeShareLock(fd, true); share != 0) {
    ::close(fd);
    SetLastOSError(share);
    return nullptr;
  }
  return std::make_unique<TOSFile>(fd, name, false, true, true, false, false);
}

bool DeleteExactFile(std::string_view path) {
  if (const int fault = CheckNameOrFlushFault(); fault != 0) {
    SetLastOSError(fault);
    return false;
  }
  if (::unlink(std::string(path).c_str()) != 0) {
    SetLastOSError(errno);
    return false;
  }
  return true;
}

}  // namespace os
