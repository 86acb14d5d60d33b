// Files by handle: open, create, read, write, seek, truncate, flush and byte-range
// locks on one open file.
//
// TOSFile owns one descriptor (opened O_CLOEXEC) and closes it when destroyed.
// The engine opens each file once per process and shares that object among its
// users, so everything here is about one open file description:
//
// Share modes.  Opening takes an open-file-description lock on the reserved byte
// kShareModeByte (2^63 - 1): a shared open a read lock, an exclusive open a write
// lock.  An open that the held locks refuse fails with EBUSY (engine code 11013),
// in this process as in any other, because every open makes a new description.
// CreateOSFile takes the write lock before it empties the file, so it never
// replaces a file that another opener holds; DeleteDiskFile and RenameDiskFile
// (disk_files.h) test the same byte.  An exclusive open of a file that can only
// be opened for reading holds a read lock instead (the system gives write locks
// only to writable descriptors): it then keeps out exclusive openers but not
// shared ones.  A child made by fork() shares the descriptions of its parent and
// keeps their locks until it closes them or ends.
//
// Read-only.  A file whose permission bits allow no write ((st_mode & 0222) == 0)
// carries the read-only attribute: opening it for writing fails with EACCES, as
// creating over it does.  A read-only open refuses writes and truncation (EACCES)
// but may hold a writable descriptor underneath, so that its byte-range locks are
// real write locks.
//
// Transfers.  The object keeps its own file position (pread/pwrite at it), shared
// by all users of the object: a user brackets a seek and the read or write that
// follows with its own lock.  Reads and writes transfer the whole count unless the
// end of the file or a failure intervenes; a write goes to the system in pieces
// (kWritePieceBytes below).  Offsets are signed 64-bit.
//
// Byte-range locks.  LockRegion takes an exclusive open-file-description lock
// (F_OFD_SETLK: it never waits, and no close of another descriptor drops it) and
// records the range in the object's table, so a second lock on a held byte is
// refused inside the process exactly as across processes.  Unlock must name a
// held lock (same offset and length); UnlockRegions drops, with one system
// call, a run of held locks that covers its range byte for byte (a session's
// neighbouring record locks), and refuses (ENOLCK) any other range.
// LockRegionOver takes a range over one-byte locks its caller already holds
// inside it (a transaction's record locks growing into the whole table's): the
// caller says how many are its own, and the range is refused (EAGAIN) when any
// other lock of the process or another process lies in it.  The system merges
// the range with those bytes, so UnlockRegionKeeping releases it, with every
// byte beneath it, by unlocking only the gaps between the bytes to keep held:
// a kept byte is never free for a moment.  A file open through a read-only
// descriptor (one that could not be opened for writing) holds no byte-range
// lock: LockRegion fails with EBADF.  Ranges lie in 0 .. 2^63 - 2: the reserved
// byte can never be locked or unlocked this way.  Closing the file releases all
// its locks.  Lock calls are thread-safe; the position and transfers are not.
//
// Temporary and hidden are Windows file attributes with no counterpart here: they
// are kept as flags and otherwise ignored.  Every failure stores errno as the
// thread's last OS error (os_error.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/os/region_lock_table.h"
#include "platform/os/share_lock.h"

namespace os {

class TOSFile {
 public:
  TOSFile(int descriptor, std::string path, bool read_only, bool writable_descriptor,
          bool exclusive, bool temporary, bool hidden);
  ~TOSFile();
  TOSFile(const TOSFile&) = delete;
  TOSFile& operator=(const TOSFile&) = delete;

  int Descriptor() const { return fd_; }
  // The path as found on disk.
  const std::string& FileName() const { return path_; }
  bool ReadOnly() const { return read_only_; }
  bool Exclusive() const { return exclusive_; }
  bool Temporary() const { return temporary_; }
  bool Hidden() const { return hidden_; }
  int64_t Position() const { return position_; }

  // origin 0 start, 1 current, 2 end; the new position, or -1 (position unchanged)
  // when it would be negative or the size cannot be read.
  int64_t Seek(int origin, int64_t offset);
  // Bytes transferred at the position (which advances by them), -1 on failure.
  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  // Transfers at an explicit offset; the position does not move.
  int64_t ReadAt(void* buffer, int64_t count, int64_t offset);
  int64_t WriteAt(const void* buffer, int64_t count, int64_t offset);
  // Cuts or extends the file to the position.
  bool Truncate();
  bool SetSize(int64_t size);
  bool Flush();
  // Starts writing the file's changed pages to disk and returns without
  // waiting (no durability by itself): a Flush that follows finds less to
  // write, the disk having worked meanwhile.  False when the system refuses.
  bool StartWriteBack();
  // The size, -1 on failure.
  int64_t GetSize();

  bool LockRegion(int64_t length, int64_t offset);
  bool UnlockRegion(int64_t length, int64_t offset);
  bool UnlockRegions(int64_t length, int64_t offset);
  bool LockRegionOver(int64_t length, int64_t offset, std::size_t own_bytes_inside);
  // keep: ascending offsets inside the range.
  bool UnlockRegionKeeping(int64_t length, int64_t offset, std::span<const int64_t> keep);
  bool HoldsRegion(int64_t length, int64_t offset) const;
  std::size_t HeldRegionCount() const;

  // Closes the descriptor now (the destructor then does nothing); false when the
  // system reports a failure.
  bool Close();

 private:
  int fd_;
  std::string path_;
  bool read_only_;
  bool writable_descriptor_;
  bool exclusive_;
  bool temporary_;
  bool hidden_;
  int64_t position_ = 0;
  // For an exclusive open, the size the file has after the last SetSize and
  // the writes since; -1 when not known.
  int64_t known_size_ = -1;
  mutable std::mutex locks_mutex_;
  TRegionLockTable locks_;
};

using TOSFileHandle = std::unique_ptr<TOSFile>;

// A write goes to the system in pieces that never cross a multiple of this
// many bytes of the file.  The page cache keeps a file's pages in blocks as
// large as the writes that made them (up to megabytes), and each later write
// into such a block, be it of 100 bytes, costs in proportion to the block's
// size: a table file written by large flushes made every small write of a
// record or an index page after it cost several times a page's write.
// Pieces of this size keep those blocks small and large writes as fast.
inline constexpr int64_t kWritePieceBytes = 64 * 1024;
// The length of the first piece of the write of bytes offset .. end - 1.
int64_t WritePieceLength(int64_t offset, int64_t end);

// Opens an existing file; null on failure (last OS error set): ENOENT when it is
// not there, EACCES for a directory or when writing is asked of a read-only file,
// EBUSY when a share lock refuses.
TOSFileHandle OpenOSFile(std::string_view name, bool read_only, bool exclusive, bool temporary,
                         bool hidden);
// Creates a file for reading and writing, exclusive, replacing an existing one
// (empties it) unless another opener holds it (EBUSY) or it is read-only (EACCES).
TOSFileHandle CreateOSFile(std::string_view name, bool temporary, bool hidden);
// Creates a file that must not exist yet (EEXIST otherwise, whatever the case of
// the existing name), open for reading and writing, shared unless exclusive.
TOSFileHandle CreateNewOSFile(std::string_view name, bool exclusive, bool temporary, bool hidden);
// Creates a file without a name in folder (with or without its trailing "/"),
// open for reading and writing: no other process can open it, and it is gone
// when it is closed or its process dies.  For scratch data of one process
// (O_TMPFILE; where the folder's file system lacks it, a fresh name unlinked
// at once).  Null on failure (last OS error set).
TOSFileHandle CreateAnonymousOSFile(std::string_view folder);
// Closes and frees the file; the handle becomes null.  False for a null handle
// (EBADF) or when the close fails.
bool CloseOSFile(TOSFileHandle& file);

// The routines on a handle; a null handle fails with EBADF.
int64_t SeekOSFile(TOSFile* file, int origin, int64_t offset);
int32_t ReadOSFile(TOSFile* file, void* buffer, int32_t count);
int32_t WriteOSFile(TOSFile* file, const void* buffer, int32_t count);
bool TruncateOSFile(TOSFile* file);
bool FlushOSFile(TOSFile* file);
int64_t GetOSFileSize(TOSFile* file);
bool LockOSRegion(TOSFile* file, int64_t length, int64_t offset);
bool UnlockOSRegion(TOSFile* file, int64_t length, int64_t offset);

}  // namespace os
