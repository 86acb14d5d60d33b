#include "platform/os/disk_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/os_error.h"
#include "platform/os/path_names.h"
#include "platform/os/share_lock.h"
#include "platform/os/write_fault.h"

namespace os {

namespace {

bool Fail(int error) {
  SetLastOSError(error);
  return false;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens a regular file and takes its share byte for writing, so that nobody can
// open it while it is deleted or moved.  Where no writable descriptor can be had
// the byte is only tested.  0, or the errno to report.
int HoldForRemoval(const std::string& path, Descriptor& held) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    held.Reset(fd);
    return TakeShareLock(fd, true);
  }
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  held.Reset(fd);
  return ShareLockTaken(fd) ? EBUSY : 0;
}

// Copies a regular file to a new target (never replacing one); removes the
// partial target on failure.  0 or errno.
int CopyToNewFile(const std::string& from, const std::string& to, mode_t mode) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
  if (out.get() < 0) return errno;
  std::vector<char> buffer(1 << 16);
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(out.get(), buffer.data() + written, n - written);
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      written += w;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fsync(out.get()) != 0) error = errno;
  if (error == 0 && ::fchmod(out.get(), mode & 07777) != 0) error = errno;
  const int fd = out.Release();
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) ::unlink(to.c_str());
  return error;
}

// renameat2 with RENAME_NOREPLACE; where the file system does not support it,
// link + unlink for files (still never replacing) and a checked rename for
// folders.  0 or errno.
int MoveNoReplace(const std::string& from, const std::string& to, bool is_folder) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (!is_folder) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
      const int error = errno;
      ::unlink(to.c_str());
      return error;
    }
    return 0;
  }
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

uint8_t GetReadOnlyAttribute(std::string_view name) {
  const std::string path = ResolveFileName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetLastOSError(ENOENT);
    return 255;
  }
  return (st.st_mode & 0222) == 0 ? 1 : 0;
}

bool SetReadOnlyAttribute(std::string_view name, bool read_only) {
  const std::string path = ResolveFileName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  const mode_t mode = read_only ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
  if (::chmod(path.c_str(), mode & 07777) != 0) return Fail(errno);
  return true;
}

int32_t GetFileDosTime(std::string_view name) {
  const std::string path = ResolveFileName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    RecordErrno();
    return -1;
  }
  if (S_ISDIR(st.st_mode)) return -1;
  return UnixTimeToDosTime(st.st_mtim.tv_sec);
}

bool FileExistsOnDisk(std::string_view name) {
  const std::string path = ResolveFileName(name);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteDiskFile(std::string_view name, TSpaceRelease release) {
  if (const int fault = CheckNameOrFlushFault(); fault != 0) return Fail(fault);
  const std::string path = ResolveFileName(name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) {
    return Fail(EACCES);
  }
  Descriptor held;
  if (S_ISREG(st.st_mode)) {
    const int error = HoldForRemoval(path, held);
    if (error != 0) return Fail(error);
  }
  if (::unlink(path.c_str()) != 0) return Fail(errno);
  if (release == TSpaceRelease::InBackground && held.get() >= 0) {
    // The held descriptor is normally the file's last reference.
    const int fd = held.Release();
    try {
      std::thread([fd] { ::close(fd); }).detach();
    } catch (...) {
      // No thread to spare: the descriptor is closed here instead.
      ::close(fd);
    }
  }
  return true;
}

bool SyncFolder(std::string_view folder) {
  if (const int fault = CheckNameOrFlushFault(); fault != 0) return Fail(fault);
  const std::string path = folder.empty() ? std::string(".") : ResolveFileName(folder);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(errno);
  if (::fsync(fd.get()) != 0) return Fail(errno);
  return true;
}

bool RenameDiskFile(std::string_view old_name, std::string_view new_name) {
  if (const int fault = CheckNameOrFlushFault(); fault != 0) return Fail(fault);
  const std::string from = ResolveFileName(old_name);
  std::string to = ResolveFileName(new_name);
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return Fail(errno);
  struct stat target;
  if (::lstat(to.c_str(), &target) == 0) {
    // Only a change of case of the same file may land on an existing name.
    if (target.st_dev != st.st_dev || target.st_ino != st.st_ino) return Fail(EEXIST);
    to = ExtractFolder(to) + ExtractName(OSPathName(new_name));
    if (to == from) return true;
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(errno);
    return true;
  }
  Descriptor held;
  if (S_ISREG(st.st_mode)) {
    const int error = HoldForRemoval(from, held);
    if (error != 0) return Fail(error);
  }
  int error = MoveNoReplace(from, to, S_ISDIR(st.st_mode));
  if (error == EXDEV && S_ISREG(st.st_mode)) {
    error = CopyToNewFile(from, to, st.st_mode);
    if (error == 0 && ::unlink(from.c_str()) != 0) {
      error = errno;
      ::unlink(to.c_str());
    }
  }
  if (error != 0) return Fail(error);
  return true;
}

}  // namespace os
