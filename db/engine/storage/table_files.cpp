#include "db/engine/storage/table_files.h"

#include "db/engine/core/data_engine.h"
#include "db/engine/storage/directory_locks.h"

namespace tarn {

namespace {
// A remote table's locks are the server's: the client keeps only its notes
// of them, so every byte-range call succeeds without a file.
bool LockBytes(TDataFileBase& file, bool lock, int64_t offset, int64_t length) {
  const TBlockCacheHost* table = file.GetTable();
  if (table && table->IsRemote()) return true;
  return file.LockRegion(lock, offset, length);
}
}  // namespace

void TTableFile::ReadRemoteHeader(TRemoteMessage&, uint64_t) {
  GetEngine().RaiseError(TARN_HEADERCORRUPT);
}

void TDataFileBase::ReadRemoteCounters(TRemoteMessage&) { GetEngine().RaiseError(TARN_HEADERCORRUPT); }

bool TDataFileBase::LockRecord(int64_t n) { return LockBytes(*this, true, RecordLockOffset(n), 1); }
bool TDataFileBase::UnlockRecord(int64_t n) {
  return LockBytes(*this, false, RecordLockOffset(n), 1);
}
bool TDataFileBase::UnlockRecords(int64_t first, int64_t count) {
  const TBlockCacheHost* table = GetTable();
  if (table && table->IsRemote()) return true;
  // Record n's byte lies below record n - 1's.
  return UnlockRun(RecordLockOffset(first + count - 1), count);
}
bool TDataFileBase::LockTable() {
  return LockBytes(*this, true, WholeTableLockOffset(), WholeTableLockLength());
}
bool TDataFileBase::UnlockTable() {
  return LockBytes(*this, false, WholeTableLockOffset(), WholeTableLockLength());
}
bool TDataFileBase::LockTableOverRecords(std::size_t own_record_locks) {
  const TBlockCacheHost* table = GetTable();
  if (table && table->IsRemote()) return false;
  return LockRegionOver(WholeTableLockOffset(), WholeTableLockLength(), own_record_locks);
}
bool TDataFileBase::UnlockTableKeeping(std::span<const int32_t> keep) {
  // Record n's byte lies below record n - 1's: ascending records give
  // descending offsets.
  std::vector<int64_t> offsets(keep.size());
  for (std::size_t i = 0; i < keep.size(); ++i)
    offsets[keep.size() - 1 - i] = RecordLockOffset(keep[i]);
  return UnlockRegionKeeping(WholeTableLockOffset(), WholeTableLockLength(), offsets);
}
bool TDataFileBase::LockSemaphore(int64_t n) {
  return LockBytes(*this, true, SemaphoreLockOffset(n), 1);
}
bool TDataFileBase::UnlockSemaphore(int64_t n) {
  return LockBytes(*this, false, SemaphoreLockOffset(n), 1);
}

}  // namespace tarn
