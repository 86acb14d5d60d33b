// TEngineFile: one user's handle on a file of the engine's shared file table.
//
// The owner sets FileName, InMemory and the options, then opens or creates.
// Reads and writes move exact byte counts at the shared file's position (a user
// that seeks and then transfers holds BeginAccess/EndAccess across both); every
// failure raises the engine error with the file name as the table-name context:
// 11010 missing, 11013 sharing refused, 9217 short read, 9218 short write, or
// the mapped OS code.  The destructor closes the file.  Lock files, backup,
// import and export files are plain TEngineFile objects; the table files are
// TBufferedFile (buffered_file.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "db/engine/storage/base_file.h"

namespace tarn {

// Progress of a whole-file copy: data, file name, percentage 0..100.
using TFileProgressFn = void (*)(void* data, const std::string& file_name, int percent);

class TEngineFile {
 public:
  TEngineFile() = default;
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  virtual std::string GetName() const { return FileName; }
  virtual void Open();
  virtual void Close();
  virtual void CreateFile();
  virtual void Delete();
  virtual void Rename(const std::string& new_name);
  // Whole-file copies (compressed chunk format when the level is above 0).
  virtual void CopyToNewFile(const std::string& destination, int level, int progress_step,
                             TFileProgressFn progress, void* progress_data);
  virtual void CopyFromNamedFile(const std::string& source, int progress_step,
                                 TFileProgressFn progress, void* progress_data);
  virtual void CopyIntoFile(TEngineFile& destination, int level, int progress_step,
                            TFileProgressFn progress, void* progress_data);
  virtual void CopyFromFile(TEngineFile& source, int progress_step, TFileProgressFn progress,
                            void* progress_data, int64_t size);
  virtual void SkipStoredCopy(TEngineFile& source, int64_t size);
  virtual int32_t ReadBytes(void* buffer, int32_t count, bool allow_short = false);
  // As ReadBytes, at an explicit offset and without the access lock's bracket.
  int32_t ReadBytesAt(void* buffer, int32_t count, int64_t offset, bool allow_short = false);
  // A count of 0 cuts the file at the current position.
  virtual void WriteBytes(const void* buffer, int32_t count);
  virtual void FlushToDisk();

  bool Exists() const;
  int64_t Seek(int origin, int64_t offset);
  int64_t GetSize();
  // One attempt at locking (lock true) or unlocking a byte range.
  bool LockRegion(bool lock, int64_t offset, int64_t length);
  // Unlocks at once the held ranges that cover a byte range (TBaseFile::UnlockRun).
  bool UnlockRun(int64_t offset, int64_t length);
  // A range over one-byte locks this file holds inside it, and its release
  // keeping some bytes (TBaseFile::LockOver, UnlockKeeping).
  bool LockRegionOver(int64_t offset, int64_t length, std::size_t own_inside);
  bool UnlockRegionKeeping(int64_t offset, int64_t length, std::span<const int64_t> keep);
  void BeginAccess() {
    if (File) File->BeginAccess();
  }
  void EndAccess() {
    if (File) File->EndAccess();
  }

  bool InMemory = false;
  TBaseFile* File = nullptr;
  std::string FileName;
  int32_t Handle = 0;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyOnDisk = false;
  bool IsOpen = false;
  bool Temporary = false;
  bool Hidden = false;

 protected:
  [[noreturn]] void RaiseFileError(int32_t code) const;
};

}  // namespace tarn
