/*
 * Implements byte streams over a vector, a POSIX file and a string. Each kind keeps its own
 * position, which Read, Write and Seek move; the base class builds whole-count transfers and
 * copying on those virtual calls. Read and Write report trouble by a short count, and ReadBuffer
 * and WriteBuffer turn that into exceptions. Loading and saving a memory stream goes through a
 * temporary file stream, so file errors surface as that class's exceptions.
 */
#include "platform/rtl/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

namespace {

// Largest size a memory or string stream accepts (keeps size_t arithmetic safe).
constexpr std::int64_t kMaxMemorySize = std::numeric_limits<std::int32_t>::max() * std::int64_t{4};

// Does the arithmetic for every Seek without checking the result, so it may be negative or past
// the end; each caller decides what to accept. With size 11, offset -5 from the end gives 6. An
// unknown origin leaves the position as it is.
std::int64_t SeekTarget(std::int64_t position, std::int64_t size, std::int64_t offset,
                        TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning:
      return offset;
    case soFromCurrent:
      return position + offset;
    case soFromEnd:
      return size + offset;
  }
  return position;
}

// Runs before a resize, because a negative size cast to size_t would become a huge request.
void CheckMemorySize(std::int64_t size) {
  if (size < 0 || size > kMaxMemorySize) throw EStreamError("Out of memory while expanding memory stream");
}

}  // namespace

std::string SysErrorMessage(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : std::string();
}

// ---- TStream ----

std::int64_t TStream::Size() {
  std::int64_t pos = Seek(0, soFromCurrent);
  std::int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) {}

// A short read has already moved the position and filled part of the buffer when the exception is
// raised. A count of 0 never reaches Read, so the buffer may then be null.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Copies in blocks, so memory use stays bounded whatever the count. The target is written from its
// own current position, also when count is 0. If the source runs short, the exception leaves the
// earlier blocks already written.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count < 0) return 0;
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::int64_t total = count;
  // The extra byte keeps the buffer from being empty, so a block is at most 0xF000 + 1 bytes.
  std::vector<unsigned char> buf(static_cast<size_t>(std::min<std::int64_t>(count, 0xF000)) + 1);
  while (count > 0) {
    std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// ---- TMemoryStream ----

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  std::int64_t size = Size();
  // Seek accepts negative positions and positions past the end, so both are caught here, before
  // the pointer arithmetic.
  if (position_ < 0 || count <= 0 || position_ >= size) return 0;
  std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  // Subtracting rather than adding avoids overflow for a huge count. A position already beyond the
  // limit makes the right side negative, so the write is refused as well.
  if (count > kMaxMemorySize - position_) return 0;
  std::int64_t end = position_ + count;
  // Grows only when the write ends past the current size; overwriting in the middle keeps the
  // tail. The zeros also fill a gap: writing 2 bytes at position 4 of an empty stream gives 6
  // bytes, the first four zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end), 0);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  position_ = SeekTarget(position_, Size(), offset, origin);
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  CheckMemorySize(size);
  data_.resize(static_cast<size_t>(size), 0);
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

// Replaces the content with the whole of source, whatever position source had. The resize must
// come first, since ReadBuffer writes straight into the vector's storage. Afterwards source stands
// at its end and this stream at 0.
void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  std::int64_t size = source.Size();
  SetSize(size);
  if (size != 0) source.ReadBuffer(data_.data(), size);
  position_ = 0;
}

// Writes all bytes at dest's current position, and leaves this stream's own position alone.
void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& file_name) {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& file_name, unsigned mode) : file_name_(file_name) {
  // This test must come before the access switch: fmCreate has its two low bits clear, so the
  // switch would take it for fmOpenRead. The mask lets share bits through, as in 0xFF20 & 0xFF00 =
  // 0xFF00.
  if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
    fd_ = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      // errno is saved first because building the message may change it.
      int err = errno;
      throw EFCreateError(Format("Cannot create file \"%s\". %s", file_name.c_str(),
                                 SysErrorMessage(err).c_str()));
    }
    return;
  }
  int flags = O_CLOEXEC;
  switch (mode & 0x3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  fd_ = ::open(file_name.c_str(), flags);
  int err = errno;
  if (fd_ >= 0) {
    // A directory opens read-only under POSIX but is no file to stream.
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      // The descriptor is closed by hand because the destructor does not run when a constructor
      // throws. The -1 then leads into the common error path below.
      fd_ = -1;
      err = EISDIR;
    }
  }
  if (fd_ < 0) {
    throw EFOpenError(Format("Cannot open file \"%s\". %s", file_name.c_str(),
                             SysErrorMessage(err).c_str()));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Repeats pread until count bytes have arrived, since one call may return fewer or be interrupted.
// End of file and errors both end the loop, and the caller gets the bytes read so far.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  auto* p = static_cast<unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, p + done, static_cast<size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  position_ += done;
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    // Each round resumes at position_ + done; position_ itself moves only after the loop. Writing
    // beyond the end of the file leaves a gap that reads as zeros.
    ssize_t n = ::pwrite(fd_, p + done, static_cast<size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  position_ += done;
  return done;
}

// Unlike the memory and string streams, a target before the beginning is refused with -1. Only
// soFromEnd needs the size, so the other origins skip the fstat call.
std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t size = origin == soFromEnd ? Size() : 0;
  std::int64_t target = SeekTarget(position_, size, offset, origin);
  if (target < 0) return -1;  // the position stays where it was
  position_ = target;
  return position_;
}

std::int64_t TFileStream::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

// Leaves the position alone even when the file becomes shorter than it, whereas the in-memory
// streams pull theirs back to the new end.
void TFileStream::SetSize(std::int64_t size) {
  if (size < 0 || ::ftruncate(fd_, size) != 0) {
    // With a negative size ftruncate is never called, so errno would hold some unrelated error;
    // EINVAL stands in.
    int err = size < 0 ? EINVAL : errno;
    throw EStreamError(Format("Cannot set the size of file \"%s\". %s", file_name_.c_str(),
                              SysErrorMessage(err).c_str()));
  }
}

// ---- TStringStream ----

std::int64_t TStringStream::Read(void* buffer, std::int64_t count) {
  std::int64_t size = Size();
  if (position_ < 0 || count <= 0 || position_ >= size) return 0;
  std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TStringStream::Write(const void* buffer, std::int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  if (count > kMaxMemorySize - position_) return 0;
  std::int64_t end = position_ + count;
  if (end > Size()) data_.resize(static_cast<size_t>(end), '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TStringStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  position_ = SeekTarget(position_, Size(), offset, origin);
  return position_;
}

void TStringStream::SetSize(std::int64_t size) {
  CheckMemorySize(size);
  data_.resize(static_cast<size_t>(size), '\0');
  if (position_ > size) position_ = size;
}

// Clamps as Read does: from position 2 of "abcdef", a count of 10 returns "cdef" and leaves the
// position at 6.
std::string TStringStream::ReadString(std::int64_t count) {
  std::int64_t size = Size();
  if (position_ < 0 || count <= 0 || position_ >= size) return std::string();
  std::int64_t n = std::min(count, size - position_);
  std::string s = data_.substr(static_cast<size_t>(position_), static_cast<size_t>(n));
  position_ += n;
  return s;
}

}  // namespace rtl
