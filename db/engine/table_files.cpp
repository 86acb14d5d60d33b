/*
 * Maps record, table and semaphore locks onto byte ranges of the data file; each unlock takes its
 * range from the same offset helper as its lock, so it releases exactly what was locked.
 */
#include "db/engine/table_files.h"

#include "db/engine/directory_locks.h"

namespace tarn {

bool TDataFileBase::LockRecord(int64_t n) { return LockRegion(true, RecordLockOffset(n), 1); }
bool TDataFileBase::UnlockRecord(int64_t n) { return LockRegion(false, RecordLockOffset(n), 1); }
bool TDataFileBase::LockTable() {
  return LockRegion(true, WholeTableLockOffset(), WholeTableLockLength());
}
bool TDataFileBase::UnlockTable() {
  return LockRegion(false, WholeTableLockOffset(), WholeTableLockLength());
}
bool TDataFileBase::LockSemaphore(int64_t n) { return LockRegion(true, SemaphoreLockOffset(n), 1); }
bool TDataFileBase::UnlockSemaphore(int64_t n) {
  return LockRegion(false, SemaphoreLockOffset(n), 1);
}

}  // namespace tarn
