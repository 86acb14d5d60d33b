// Record, whole-table and semaphore locks of a shared table, and its read and
// write locks in the database lock file.
#include "db/engine/data_table.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/directory_locks.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/rollback_journal.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/os/clock.h"

#include <climits>
#include <vector>

namespace tarn {

namespace {

// Grows a bitmap so that it covers record n.
void Cover(TRecordsBitmap& bitmap, int32_t n) {
  if (n > bitmap.Size()) bitmap.SetSize(std::max(n, bitmap.Size() * 2));
}

}  // namespace

bool TDataTable::ReadLock() {
  if (!LockEntry || TableLocked) return false;
  if (!LockEntry->ReadLock()) return false;
  if (!ReadOnly && TRollbackJournal::Exists(*this)) {
    // A commit died here: roll it back under the write lock, then read again.
    LockEntry->ReadUnlock();
    RecoverHotJournal();
    LockEntry->ReadLock();
    DiscardBuffers({.RereadHeaders = true});
    return true;
  }
  return RefreshIfChanged();
}

void TDataTable::ReadUnlock() {
  if (!LockEntry || TableLocked) return;
  LockEntry->ReadUnlock();
}

bool TDataTable::WriteLock() {
  if (!LockEntry || TableLocked) return false;
  if (!LockEntry->WriteLock(!InTransactionFlag)) return false;
  if (!ReadOnly && TRollbackJournal::Exists(*this)) {
    // A commit died here: the write lock is held, so roll it back now.
    TRollbackJournal::RecoverHot(*this);
    DiscardBuffers({.RereadHeaders = true});
    return true;
  }
  return RefreshIfChanged();
}

void TDataTable::WriteUnlock() {
  if (!LockEntry || TableLocked) return;
  LockEntry->WriteUnlock(!InTransactionFlag);
}

bool TDataTable::HoldsLocks() const {
  return TableLocked || TableUnlockDeferred || RecordLocksEscalated || LockedRecords.CountSet() > 0 ||
         RetainedRecordLocks.CountSet() > 0 || Semaphores.CountSet() > 0;
}

bool TDataTable::LockRecord(int32_t n) {
  if (TableLocked || TableUnlockDeferred) return false;
  if (n <= 0 || IsRecordLocked(n))
    RaiseTableError(TARN_RECLOCKFAILED, GetDisplayName(), GetDatabaseName());
  bool result = false;
  if (!IsRecordLockRetained(n)) {
    TDataSession* session = GetSession();
    result = session->StrictChangeDetection ? false : ReadLock();
    // Under the transaction's whole-table lock the record is noted only.
    if (!RecordLocksEscalated) {
      uint32_t failures = 0;
      while (!DataFile->LockRecord(n)) {
        ReadUnlock();
        if (++failures > session->LockRetryCount)
          RaiseTableError(TARN_RECLOCKFAILED, GetDisplayName(), GetDatabaseName());
        os::Sleep(session->LockWaitTime);
        if (ReadLock()) result = true;
      }
      if (InTransactionFlag) ++TransactionRecordLocks;
    }
  }
  Cover(LockedRecords, n);
  Cover(RetainedRecordLocks, n);
  LockedRecords.SetRecord(n);
  RetainedRecordLocks.ClearRecord(n);
  if (InTransactionFlag && !RecordLocksEscalated && TransactionRecordLocks >= NextEscalationTry)
    TryLockEscalation();
  return result;
}

void TDataTable::TryLockEscalation() {
  if (IsRemote()) return;
  const auto own = static_cast<std::size_t>(LockedRecords.CountSet()) +
                   static_cast<std::size_t>(RetainedRecordLocks.CountSet());
  if (DataFile->LockTableOverRecords(own)) {
    RecordLocksEscalated = true;
    return;
  }
  // Refused (another user holds a record lock, or the file cannot): the next
  // try waits until the count has doubled, so refusals cost little.
  NextEscalationTry = TransactionRecordLocks > INT32_MAX / 2 ? INT32_MAX : TransactionRecordLocks * 2;
}

void TDataTable::EndLockEscalation() {
  if (!RecordLocksEscalated) return;
  std::vector<int32_t> keep;
  for (int32_t n = 0; LockedRecords.FindNext(n, 1);) keep.push_back(n);
  // As the release of retained record locks, a failure here is not raised:
  // the transaction is over either way.
  DataFile->UnlockTableKeeping(keep);
  RecordLocksEscalated = false;
}

void TDataTable::UnlockRecord(int32_t n) {
  if (TableLocked || TableUnlockDeferred) return;
  // Both sets cover every record ever locked (LockRecord grows them), and
  // clearing a record that is not set changes nothing.
  if (n <= 0 || (!IsRecordLocked(n) && !IsRecordLockRetained(n)))
    RaiseTableError(TARN_UNLOCKFAILED, GetDisplayName(), GetDatabaseName());
  if (InTransactionFlag) {
    LockedRecords.ClearRecord(n);
    RetainedRecordLocks.SetRecord(n);
    return;
  }
  if (!DataFile->UnlockRecord(n))
    RaiseTableError(TARN_UNLOCKFAILED, GetDisplayName(), GetDatabaseName());
  LockedRecords.ClearRecord(n);
  RetainedRecordLocks.ClearRecord(n);
}

bool TDataTable::LockTable() {
  if (TableLocked || LockedRecords.CountSet() > 0 || RetainedRecordLocks.CountSet() > 0)
    RaiseTableError(TARN_LOCKED, GetDisplayName(), GetDatabaseName());
  bool result = false;
  if (!TableUnlockDeferred) {
    TDataSession* session = GetSession();
    uint32_t failures = 0;
    while (!DataFile->LockTable()) {
      if (++failures > session->LockRetryCount)
        RaiseTableError(TARN_LOCKED, GetDisplayName(), GetDatabaseName());
      os::Sleep(session->LockWaitTime);
    }
    if (LockEntry && LockEntry->LockState() == 0) result = RefreshIfChanged();
  }
  TableLocked = true;
  TableUnlockDeferred = false;
  return result;
}

void TDataTable::UnlockTable() {
  if (!TableLocked && !TableUnlockDeferred)
    RaiseTableError(TARN_UNLOCKFAILED, GetDisplayName(), GetDatabaseName());
  if (InTransactionFlag) {
    TableUnlockDeferred = true;
    TableLocked = false;
    return;
  }
  if (!DataFile->UnlockTable())
    RaiseTableError(TARN_UNLOCKFAILED, GetDisplayName(), GetDatabaseName());
  TableLocked = false;
  TableUnlockDeferred = false;
}

bool TDataTable::LockSemaphore(int32_t n) {
  if (n < 1 || n > GetEngine().SemaphoreCount()) return false;
  TDataSession* session = GetSession();
  uint32_t failures = 0;
  while (!DataFile->LockSemaphore(n)) {
    if (++failures > session->LockRetryCount) return false;
    os::Sleep(session->LockWaitTime);
  }
  Semaphores.SetRecord(n);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t n) {
  if (n < 1 || n > GetEngine().SemaphoreCount()) return false;
  // Only a semaphore this object holds: the file's lock table is shared by
  // every session of the process.
  if (n > Semaphores.Size() || !Semaphores.IsRecordSet(n)) return false;
  if (!DataFile->UnlockSemaphore(n)) return false;
  if (n <= Semaphores.Size()) Semaphores.ClearRecord(n);
  return true;
}

void TDataTable::ReleaseRecordLocks(bool retained_only) {
  TransactionRecordLocks = 0;
  NextEscalationTry = kLockEscalationThreshold;
  if (RecordLocksEscalated) {
    // Every retained lock goes with the whole-table lock.
    EndLockEscalation();
    RetainedRecordLocks.ClearAll();
  }
  if (retained_only) {
    // Neighbouring records' locks are neighbouring bytes: each run of them
    // goes with one call (a transaction often holds thousands).
    int32_t n = 0;
    while (RetainedRecordLocks.FindNext(n, 1)) {
      int32_t last = n;
      while (last < RetainedRecordLocks.Size() && RetainedRecordLocks.IsRecordSet(last + 1)) ++last;
      if (last == n || !DataFile->UnlockRecords(n, last - n + 1))
        for (int32_t r = n; r <= last; ++r) DataFile->UnlockRecord(r);
      n = last;
    }
    RetainedRecordLocks.ClearAll();
    if (TableUnlockDeferred) {
      DataFile->UnlockTable();
      TableUnlockDeferred = false;
    }
    return;
  }
  int32_t n = 0;
  while (LockedRecords.FindNext(n, 1)) UnlockRecord(n);
  if (TableLocked) UnlockTable();
}

void TDataTable::ReleaseSemaphores() {
  int32_t n = 0;
  while (Semaphores.FindNext(n, 1)) DataFile->UnlockSemaphore(n);
  Semaphores.ClearAll();
}

}  // namespace tarn
