// TBaseFile: the one shared object per file name and process.
//
// Every user of a file holds a handle number on this object; the object holds
// the open options, the handles, the byte-range locks and serialises all work on
// the file.  Results are a handle (positive), 0 / a byte count, or minus an
// engine error code; nothing here raises engine errors.
//
// Locks: every virtual operation runs inside the access lock (re-entrant), except
// GetSize of the base and Lock/Unlock, which run inside the lock-list lock, and
// a disk file's ReadAt, which needs no lock.  A
// user that seeks and then reads or writes brackets both with BeginAccess /
// EndAccess.  The base Lock/Unlock keep LockList, the in-process table of held
// byte ranges: a range that overlaps a held one is refused whoever asks, so two
// holders inside one process exclude each other as two processes do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/os/critical_section.h"

namespace tarn {

// One held byte range: [Start, End], End = Start + Length - 1.
struct TFileLockRecord {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Length = 0;
};

// One user's handle: its number and (in-memory files) its position.
struct TFileHandleRecord {
  int32_t Handle = 0;
  int64_t Position = 0;
};

class TBaseFile {
 public:
  explicit TBaseFile(std::string file_name);
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // Virtual slots, in the order of the file layer.
  virtual int64_t GetSize();
  virtual int32_t CreateNew();
  virtual int32_t Open();
  virtual void Close(int32_t handle);
  virtual int32_t Rename(const std::string& new_name);
  virtual int32_t Delete();
  // Bytes moved (fewer at the end of the file); -1 on a failure.
  virtual int32_t Read(int32_t handle, void* buffer, int32_t count);
  // A read at an explicit offset, as Read answers; the handle's position is
  // left undefined.  Disk files read without the access lock (the system's
  // positioned read needs none), so readers of one file do not queue.
  virtual int32_t ReadAt(int32_t handle, void* buffer, int32_t count, int64_t offset);
  // A count of 0 sets the end of the file at the handle's position.
  virtual int32_t Write(int32_t handle, const void* buffer, int32_t count);
  virtual bool Flush();
  // Starts writing the file's changed pages to disk without waiting for
  // them, so that a later Flush has less to wait for; nothing for a file in
  // memory.
  virtual void StartWriteBack() {}
  // origin 0 start, 1 current, 2 end; returns the new position.
  virtual int64_t Seek(int32_t handle, int origin, int64_t offset);
  virtual bool Lock(int64_t offset, int64_t length);
  virtual bool Unlock(int64_t offset, int64_t length);
  // Drops the held ranges that cover [offset, offset + length - 1] byte for
  // byte, each lying wholly inside it; false, dropping nothing, otherwise.
  virtual bool UnlockRun(int64_t offset, int64_t length);
  // Takes a range over one-byte locks the caller holds inside it (own_inside
  // of them) and releases it again, with every byte beneath it except the
  // ascending offsets of keep (os_file.h).  Only disk files do: the base
  // refuses, and its users then go on with their one-byte locks.
  virtual bool LockOver(int64_t offset, int64_t length, std::size_t own_inside);
  virtual bool UnlockKeeping(int64_t offset, int64_t length, std::span<const int64_t> keep);

  void BeginAccess() { access_lock_.Enter(); }
  void EndAccess() { access_lock_.Leave(); }
  // Index of a handle record, -1 when unknown or nothing is open.
  int FindHandle(int32_t handle) const;

  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyOnDisk = false;
  bool Temporary = false;
  bool Hidden = false;
  std::string FileName;
  int64_t Size = 0;
  int16_t OpenCount = 0;

  // Held ranges (tests and diagnostics).
  std::size_t LockCount();

 protected:
  // Adds a handle record and returns its number.
  int32_t AddHandle();
  void RemoveHandle(int32_t handle);
  int64_t* HandlePosition(int32_t handle);

  os::TCriticalSection lock_list_lock_;
  os::TCriticalSection access_lock_;
  std::vector<TFileLockRecord> LockList;
  std::vector<TFileHandleRecord> Handles;
  int32_t NextHandle = 0;
};

// Holds a file's access lock for a scope.
class TFileAccessGuard {
 public:
  explicit TFileAccessGuard(TBaseFile* file) : file_(file) {
    if (file_) file_->BeginAccess();
  }
  ~TFileAccessGuard() {
    if (file_) file_->EndAccess();
  }
  TFileAccessGuard(const TFileAccessGuard&) = delete;
  TFileAccessGuard& operator=(const TFileAccessGuard&) = delete;

 private:
  TBaseFile* file_;
};

}  // namespace tarn
