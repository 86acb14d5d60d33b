// TPhysicalFile: a disk file shared by every user in the process through one
// operating-system file object (os::TOSFile).
//
// All users share that object and therefore one file position (positions per
// handle exist only for in-memory files).  Share modes, the read-only attribute,
// byte-range locks (refused inside the process as across processes) and the
// case-insensitive lookup of names are the OS layer's (platform/os/os_file.h,
// disk_files.h).  Failures answer minus the engine code that the engine records
// as the thread's last OS error.
#pragma once

#include "db/engine/storage/base_file.h"
#include "platform/os/os_file.h"

namespace tarn {

class TPhysicalFile : public TBaseFile {
 public:
  using TBaseFile::TBaseFile;
  ~TPhysicalFile() override = default;

  int64_t GetSize() override;
  int32_t CreateNew() override;
  int32_t Open() override;
  void Close(int32_t handle) override;
  int32_t Rename(const std::string& new_name) override;
  int32_t Delete() override;
  int32_t Read(int32_t handle, void* buffer, int32_t count) override;
  int32_t ReadAt(int32_t handle, void* buffer, int32_t count, int64_t offset) override;
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override;
  bool Flush() override;
  void StartWriteBack() override;
  int64_t Seek(int32_t handle, int origin, int64_t offset) override;
  bool Lock(int64_t offset, int64_t length) override;
  bool Unlock(int64_t offset, int64_t length) override;
  bool UnlockRun(int64_t offset, int64_t length) override;
  bool LockOver(int64_t offset, int64_t length, std::size_t own_inside) override;
  bool UnlockKeeping(int64_t offset, int64_t length, std::span<const int64_t> keep) override;

  // The operating-system file while open (nullptr when closed).
  os::TOSFile* OSFile() const { return file_.get(); }

 private:
  os::TOSFileHandle file_;
};

}  // namespace tarn
