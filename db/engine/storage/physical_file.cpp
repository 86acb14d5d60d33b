#include "db/engine/storage/physical_file.h"

#include <cerrno>

#include "db/engine/core/data_engine.h"
#include "platform/os/disk_files.h"
#include "platform/os/os_error.h"

namespace tarn {

namespace {
// Minus the engine code of the thread's last OS error, recorded by the engine.
int32_t OSFailure() { return -static_cast<int32_t>(GetEngine().RecordOSError()); }
}  // namespace

int64_t TPhysicalFile::GetSize() {
  os::TCriticalSectionGuard guard(access_lock_);
  if (!file_) return 0;
  return file_->Seek(2, 0);
}

int32_t TPhysicalFile::CreateNew() {
  os::TCriticalSectionGuard guard(access_lock_);
  if (file_) os::CloseOSFile(file_);
  file_ = os::CreateOSFile(FileName, Temporary, Hidden);
  if (!file_) return OSFailure();
  ReadOnly = false;
  ReadOnlyOnDisk = false;
  return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Open() {
  os::TCriticalSectionGuard guard(access_lock_);
  if (OpenCount == 0) {
    if (file_) os::CloseOSFile(file_);
    ReadOnlyOnDisk = false;
    uint8_t attribute = os::GetReadOnlyAttribute(FileName);
    if (attribute == 255) return OSFailure();
    if (attribute == 1) {
      ReadOnly = true;
      ReadOnlyOnDisk = true;
    }
    file_ = os::OpenOSFile(FileName, ReadOnly, Exclusive, Temporary, Hidden);
    if (!file_) {
      if (ReadOnly || os::GetLastOSError() == EBUSY) return OSFailure();
      file_ = os::OpenOSFile(FileName, true, Exclusive, Temporary, Hidden);
      if (!file_) return OSFailure();
      ReadOnly = true;
    }
  }
  return AddHandle();
}

void TPhysicalFile::Close(int32_t handle) {
  os::TCriticalSectionGuard guard(access_lock_);
  RemoveHandle(handle);
  if (OpenCount == 0 && file_) os::CloseOSFile(file_);
}

int32_t TPhysicalFile::Rename(const std::string& new_name) {
  os::TCriticalSectionGuard guard(access_lock_);
  if (!os::RenameDiskFile(FileName, new_name)) return OSFailure();
  return TBaseFile::Rename(new_name);
}

int32_t TPhysicalFile::Delete() {
  os::TCriticalSectionGuard guard(access_lock_);
  if (file_) os::CloseOSFile(file_);
  if (!os::DeleteDiskFile(FileName)) return OSFailure();
  return 0;
}

int32_t TPhysicalFile::Read(int32_t, void* buffer, int32_t count) {
  os::TCriticalSectionGuard guard(access_lock_);
  if (!file_) return -1;
  return file_->Read(buffer, count);
}

// The file object stays while any user has the file open, and a positioned
// read moves no shared position: no lock is taken.
int32_t TPhysicalFile::ReadAt(int32_t, void* buffer, int32_t count, int64_t offset) {
  os::TOSFile* file = file_.get();
  if (!file) return -1;
  return static_cast<int32_t>(file->ReadAt(buffer, count, offset));
}

int32_t TPhysicalFile::Write(int32_t, const void* buffer, int32_t count) {
  os::TCriticalSectionGuard guard(access_lock_);
  if (!file_) return -1;
  if (count == 0) return file_->Truncate() ? 0 : -1;
  return file_->Write(buffer, count);
}

bool TPhysicalFile::Flush() {
  os::TCriticalSectionGuard guard(access_lock_);
  return file_ && file_->Flush();
}

// Only a head start for a Flush to come: a refusal changes nothing.
void TPhysicalFile::StartWriteBack() {
  os::TCriticalSectionGuard guard(access_lock_);
  if (file_) file_->StartWriteBack();
}

int64_t TPhysicalFile::Seek(int32_t, int origin, int64_t offset) {
  os::TCriticalSectionGuard guard(access_lock_);
  if (!file_) return 0;
  return file_->Seek(origin, offset);
}

// The operating-system file keeps the table of held regions under its own
// lock; the threads of the process lock regions side by side.
bool TPhysicalFile::Lock(int64_t offset, int64_t length) { return file_ && file_->LockRegion(length, offset); }

bool TPhysicalFile::Unlock(int64_t offset, int64_t length) { return file_ && file_->UnlockRegion(length, offset); }

bool TPhysicalFile::UnlockRun(int64_t offset, int64_t length) {
  return file_ && file_->UnlockRegions(length, offset);
}

bool TPhysicalFile::LockOver(int64_t offset, int64_t length, std::size_t own_inside) {
  return file_ && file_->LockRegionOver(length, offset, own_inside);
}

bool TPhysicalFile::UnlockKeeping(int64_t offset, int64_t length, std::span<const int64_t> keep) {
  return file_ && file_->UnlockRegionKeeping(length, offset, keep);
}

}  // namespace tarn
