#include "platform/os/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/exact_files.h"
#include "platform/os/os_error.h"
#include "platform/os/path_names.h"
#include "platform/os/write_fault.h"

namespace os {

namespace {

bool HasReadOnlyAttribute(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Opens path, retrying on EINTR.
int OpenDescriptor(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct flock RegionLock(short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  return lock;
}

}  // namespace

int64_t WritePieceLength(int64_t offset, int64_t end) {
  // The room to the next multiple, which a sum could not reach at the top of
  // the offsets without overflowing.
  return std::min(end - offset, kWritePieceBytes - offset % kWritePieceBytes);
}

namespace {

bool Fail(int error) {
  SetLastOSError(error);
  return false;
}

// Sets the system's lock on a range already claimed in the process's table;
// a refusal takes the claim back.  Always a write lock: a lock that other
// holders could share would be reported held while it excludes nobody.  A
// descriptor opened for reading only cannot hold one, and the system refuses
// it (EBADF).
bool LockClaimedRange(int fd, std::mutex& mutex, TRegionLockTable& locks, int64_t offset, int64_t length) {
  struct flock lock = RegionLock(F_WRLCK, offset, length);
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  const int error = errno;
  std::lock_guard<std::mutex> guard(mutex);
  locks.Remove(offset, length);
  return Fail(error == EACCES ? EAGAIN : error);
}

}  // namespace

TOSFile::TOSFile(int descriptor, std::string path, bool read_only, bool writable_descriptor,
                 bool exclusive, bool temporary, bool hidden)
    : fd_(descriptor),
      path_(std::move(path)),
      read_only_(read_only),
      writable_descriptor_(writable_descriptor),
      exclusive_(exclusive),
      temporary_(temporary),
      hidden_(hidden) {}

TOSFile::~TOSFile() { Close(); }

bool TOSFile::Close() {
  {
    std::lock_guard<std::mutex> guard(locks_mutex_);
    locks_.Clear();
  }
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone after close() even when it reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  return true;
}

int64_t TOSFile::GetSize() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    RecordErrno();
    return -1;
  }
  return st.st_size;
}

int64_t TOSFile::Seek(int origin, int64_t offset) {
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = position_;
      break;
    case 2:
      base = GetSize();
      if (base < 0) return -1;
      break;
    default:
      Fail(EINVAL);
      return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    Fail(EINVAL);
    return -1;
  }
  position_ = base + offset;
  return position_;
}

int64_t TOSFile::ReadAt(void* buffer, int64_t count, int64_t offset) {
  if (count < 0 || offset < 0) {
    Fail(EINVAL);
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RecordErrno();
      return -1;
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

int64_t TOSFile::WriteAt(const void* buffer, int64_t count, int64_t offset) {
  if (read_only_) {
    Fail(EACCES);
    return -1;
  }
  if (count < 0 || offset < 0) {
    Fail(EINVAL);
    return -1;
  }
  if (const int fault = CheckWriteFault(); fault != 0) {
    Fail(fault);
    return -1;
  }
  const auto* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(WritePieceLength(offset + done, offset + count)),
                               offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RecordErrno();
      return -1;
    }
    if (n == 0) {
      Fail(ENOSPC);
      return -1;
    }
    done += n;
  }
  if (known_size_ >= 0) known_size_ = std::max(known_size_, offset + done);
  return done;
}

int32_t TOSFile::Read(void* buffer, int32_t count) {
  const int64_t n = ReadAt(buffer, count, position_);
  if (n < 0) return -1;
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TOSFile::Write(const void* buffer, int32_t count) {
  const int64_t n = WriteAt(buffer, count, position_);
  if (n < 0) return -1;
  position_ += n;
  return static_cast<int32_t>(n);
}

bool TOSFile::SetSize(int64_t size) {
  if (read_only_) return Fail(EACCES);
  if (size < 0) return Fail(EINVAL);
  if (const int fault = CheckWriteFault(); fault != 0) return Fail(fault);
  // A file nobody else may write is already the size its last cut and the
  // writes since left it (a result table emptied for each run).
  if (exclusive_ && known_size_ == size) return true;
  int result;
  do {
    result = ::ftruncate(fd_, size);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    known_size_ = -1;
    return Fail(errno);
  }
  known_size_ = exclusive_ ? size : -1;
  return true;
}

bool TOSFile::Truncate() { return SetSize(position_); }

bool TOSFile::Flush() {
  if (const int fault = CheckNameOrFlushFault(); fault != 0) return Fail(fault);
  if (::fdatasync(fd_) != 0) return Fail(errno);
  return true;
}

bool TOSFile::StartWriteBack() {
  // Offset 0 and length 0: the whole file.
  if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return Fail(errno);
  return true;
}

bool TOSFile::LockRegion(int64_t length, int64_t offset) {
  if (!TRegionLockTable::IsValidRange(offset, length) ||
      offset + (length - 1) >= kShareModeByte) {
    return Fail(EINVAL);
  }
  {
    // Claimed in this process's table before the system call, so that no other
    // thread claims it meanwhile; the table's lock is not held across the call,
    // which would make every thread's locks wait for each other's.
    std::lock_guard<std::mutex> guard(locks_mutex_);
    if (!locks_.Add(offset, length)) return Fail(EAGAIN);
  }
  return LockClaimedRange(fd_, locks_mutex_, locks_, offset, length);
}

// The region stays claimed in this process's table until the system has let
// it go: meanwhile another thread of the process is refused it, as it was a
// moment before.
bool TOSFile::UnlockRegion(int64_t length, int64_t offset) {
  {
    std::lock_guard<std::mutex> guard(locks_mutex_);
    if (!locks_.Holds(offset, length)) return Fail(ENOLCK);
  }
  struct flock lock = RegionLock(F_UNLCK, offset, length);
  if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) return Fail(errno);
  std::lock_guard<std::mutex> guard(locks_mutex_);
  locks_.Remove(offset, length);
  return true;
}

// Every byte of the range is held (a byte not held could be claimed by
// another thread meanwhile and lost to the system call); as above, the locks
// stay claimed until the system has let them go.
bool TOSFile::UnlockRegions(int64_t length, int64_t offset) {
  {
    std::lock_guard<std::mutex> guard(locks_mutex_);
    if (!locks_.Covers(offset, length)) return Fail(ENOLCK);
  }
  struct flock lock = RegionLock(F_UNLCK, offset, length);
  if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) return Fail(errno);
  std::lock_guard<std::mutex> guard(locks_mutex_);
  locks_.RemoveCovering(offset, length);
  return true;
}

bool TOSFile::LockRegionOver(int64_t length, int64_t offset, std::size_t own_bytes_inside) {
  if (!TRegionLockTable::IsValidRange(offset, length) || length < 2 ||
      offset + (length - 1) >= kShareModeByte) {
    return Fail(EINVAL);
  }
  {
    std::lock_guard<std::mutex> guard(locks_mutex_);
    if (!locks_.AddOver(offset, length, own_bytes_inside)) return Fail(EAGAIN);
  }
  return LockClaimedRange(fd_, locks_mutex_, locks_, offset, length);
}

// Unlocking a byte beneath the range would punch a hole into the range, so
// only the gaps between the kept bytes are unlocked; the range stays claimed
// in the process's table until the system has let them go.
bool TOSFile::UnlockRegionKeeping(int64_t length, int64_t offset, std::span<const int64_t> keep) {
  const int64_t last = offset + (length - 1);
  {
    std::lock_guard<std::mutex> guard(locks_mutex_);
    if (length < 2 || !locks_.Holds(offset, length)) return Fail(ENOLCK);
  }
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i] < offset || keep[i] > last || (i > 0 && keep[i] <= keep[i - 1]))
      return Fail(EINVAL);
  }
  int64_t from = offset;
  auto unlock_to = [&](int64_t to) {
    if (to < from) return true;
    struct flock lock = RegionLock(F_UNLCK, from, to - from + 1);
    return ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  };
  for (const int64_t byte : keep) {
    if (!unlock_to(byte - 1)) return Fail(errno);
    from = byte + 1;
  }
  if (!unlock_to(last)) return Fail(errno);
  std::lock_guard<std::mutex> guard(locks_mutex_);
  locks_.RemoveOver(offset, length, keep.data(), keep.size());
  return true;
}

bool TOSFile::HoldsRegion(int64_t length, int64_t offset) const {
  std::lock_guard<std::mutex> guard(locks_mutex_);
  return locks_.Holds(offset, length);
}

std::size_t TOSFile::HeldRegionCount() const {
  std::lock_guard<std::mutex> guard(locks_mutex_);
  return locks_.Count();
}

TOSFileHandle OpenOSFile(std::string_view name, bool read_only, bool exclusive, bool temporary,
                         bool hidden) {
  const std::string path = ResolveFileName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    RecordErrno();
    return nullptr;
  }
  if (S_ISDIR(st.st_mode) || (!read_only && HasReadOnlyAttribute(st))) {
    SetLastOSError(EACCES);
    return nullptr;
  }
  // A read-only open still prefers a writable descriptor (see the header).
  int fd = OpenDescriptor(path, O_RDWR);
  bool writable = fd >= 0;
  if (fd < 0 && read_only) {
    fd = OpenDescriptor(path, O_RDONLY);
  }
  if (fd < 0) {
    RecordErrno();
    return nullptr;
  }
  const int share = TakeShareLock(fd, exclusive && writable);
  if (share != 0) {
    ::close(fd);
    SetLastOSError(share);
    return nullptr;
  }
  if (exclusive && !writable && ShareLockTaken(fd)) {
    ::close(fd);
    SetLastOSError(EBUSY);
    return nullptr;
  }
  return std::make_unique<TOSFile>(fd, path, read_only, writable, exclusive, temporary, hidden);
}

TOSFileHandle CreateOSFile(std::string_view name, bool temporary, bool hidden) {
  const std::string path = ResolveFileName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || HasReadOnlyAttribute(st))) {
    SetLastOSError(EACCES);
    return nullptr;
  }
  const int fd = OpenDescriptor(path, O_RDWR | O_CREAT, 0666);
  if (fd < 0) {
    RecordErrno();
    return nullptr;
  }
  // The share lock first: a file that another opener holds is left as it is.
  const int share = TakeShareLock(fd, true);
  if (share != 0) {
    ::close(fd);
    SetLastOSError(share);
    return nullptr;
  }
  if (::ftruncate(fd, 0) != 0) {
    RecordErrno();
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TOSFile>(fd, path, false, true, true, temporary, hidden);
}

namespace {

// Makes the file at path, which must not exist yet.
TOSFileHandle CreateNewAt(const std::string& path, bool exclusive, bool temporary, bool hidden) {
  const int fd = OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    RecordErrno();
    return nullptr;
  }
  const int share = TakeShareLock(fd, exclusive);
  if (share != 0) {  // someone opened it in the instant since it was made
    ::close(fd);
    SetLastOSError(share);
    return nullptr;
  }
  return std::make_unique<TOSFile>(fd, path, false, true, exclusive, temporary, hidden);
}

}  // namespace

TOSFileHandle CreateNewOSFile(std::string_view name, bool exclusive, bool temporary,
                              bool hidden) {
  return CreateNewAt(ResolveFileName(name), exclusive, temporary, hidden);
}

TOSFileHandle CreateExactOSFile(std::string_view path) {
  return CreateNewAt(std::string(path), true, false, false);
}

TOSFileHandle CreateAnonymousOSFile(std::string_view folder) {
  std::string path(folder.empty() ? std::string_view(".") : folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  int fd = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = path + "/.tarn-scratch-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      fd = -1;
    }
  }
  if (fd < 0) {
    RecordErrno();
    return nullptr;
  }
  return std::make_unique<TOSFile>(fd, path, false, true, true, true, false);
}

bool CloseOSFile(TOSFileHandle& file) {
  if (!file) return Fail(EBADF);
  const bool ok = file->Close();
  file.reset();
  return ok;
}

int64_t SeekOSFile(TOSFile* file, int origin, int64_t offset) {
  if (!file) {
    Fail(EBADF);
    return -1;
  }
  return file->Seek(origin, offset);
}

int32_t ReadOSFile(TOSFile* file, void* buffer, int32_t count) {
  if (!file) {
    Fail(EBADF);
    return -1;
  }
  return file->Read(buffer, count);
}

int32_t WriteOSFile(TOSFile* file, const void* buffer, int32_t count) {
  if (!file) {
    Fail(EBADF);
    return -1;
  }
  return file->Write(buffer, count);
}

bool TruncateOSFile(TOSFile* file) { return file ? file->Truncate() : Fail(EBADF); }

bool FlushOSFile(TOSFile* file) { return file ? file->Flush() : Fail(EBADF); }

int64_t GetOSFileSize(TOSFile* file) {
  if (!file) {
    Fail(EBADF);
    return -1;
  }
  return file->GetSize();
}

bool LockOSRegion(TOSFile* file, int64_t length, int64_t offset) {
  return file ? file->LockRegion(length, offset) : Fail(EBADF);
}

bool UnlockOSRegion(TOSFile* file, int64_t length, int64_t offset) {
  return file ? file->UnlockRegion(length, offset) : Fail(EBADF);
}

}  // namespace os
