/*
 * Opens, identifies and unlinks files by the path just as given. An open tries the existing file
 * first, then creation or read-only access as the caller allows, and takes a shared lock before it
 * hands out a handle. Failures leave their cause as the last OS error.
 */
#include "platform/os/exact_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/os_error.h"
#include "platform/os/share_lock.h"
#include "platform/os/write_fault.h"

namespace os {

namespace {

int OpenAt(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

TFileId IdOf(const struct stat& st) {
  return TFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

TOSFileHandle OpenExactOSFile(std::string_view path, bool create, bool& created) {
  const std::string name(path);
  created = false;
  int fd = OpenAt(name, O_RDWR);
  bool writable = fd >= 0;
  if (fd < 0 && errno == ENOENT && create) {
    // O_EXCL makes creation fail when the file has appeared meanwhile, so created is true only if
    // this very call made it.
    fd = OpenAt(name, O_RDWR | O_CREAT | O_EXCL);
    created = fd >= 0;
    // Made by someone else in the instant between.
    if (fd < 0 && errno == EEXIST) fd = OpenAt(name, O_RDWR);
    writable = fd >= 0;
  }
  // A caller that asked for create gets the error instead, never a handle it cannot write to.
  if (fd < 0 && !create && (errno == EACCES || errno == EROFS)) fd = OpenAt(name, O_RDONLY);
  if (fd < 0) {
    SetLastOSError(errno);
    return nullptr;
  }
  if (const int share = TakeShareLock(fd, false); share != 0) {
    ::close(fd);
    SetLastOSError(share);
    return nullptr;
  }
  return std::make_unique<TOSFile>(fd, name, !writable, writable, false, false, false);
}

bool ExactFileId(std::string_view path, TFileId& id) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) {
    SetLastOSError(errno);
    return false;
  }
  id = IdOf(st);
  return true;
}

bool OSFileId(const TOSFile& file, TFileId& id) {
  struct stat st;
  if (::fstat(file.Descriptor(), &st) != 0) {
    SetLastOSError(errno);
    return false;
  }
  id = IdOf(st);
  return true;
}

bool DeleteExactFile(std::string_view path) {
  // The fault is asked for before unlink, so a simulated failure leaves the file in place.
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
