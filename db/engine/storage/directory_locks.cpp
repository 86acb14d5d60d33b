/*
 * Coordinates table access between processes through byte-range locks on a per-directory lock
 * file, whose content is a numbered list of table names. A table's position in that list is its
 * slot, and the slot fixes which bytes stand for its read, write and transaction locks. Open must
 * run first: it creates, fills or reads the list and decides whether locking is disabled.
 * GetTableLocks then hands out the per-table object, which forwards its range requests to the
 * owning directory object and records what it holds in lock_state_. With locking disabled, range
 * requests succeed without touching the file.
 */
#include "db/engine/storage/directory_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "db/engine/text/byte_sets.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/os/clock.h"
#include "platform/os/path_names.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {

// With a 3 ms pause, 32768 retries let a caller wait about 98 seconds for the list before it gets
// an error.
constexpr uint16_t kListRetryCount = 32768;
constexpr uint16_t kListWaitTime = 3;
constexpr int kOpenAttempts = 11;
constexpr int kOpenPauseMs = 100;

// Each thread draws from a generator of its own: the C library's shared one
// takes a lock that every reader of every table would queue on.
uint16_t DrawByte() {
  static thread_local std::minstd_rand generator{std::random_device{}()};
  // The remainder runs from 0 to 65534 and 0 becomes 1, so the result lies in 1..65534. Callers
  // subtract 1, which makes the first byte of a region reachable.
  uint16_t r = static_cast<uint16_t>(generator() % 65535);
  return r == 0 ? 1 : r;
}

// Stores the low byte first whatever the host's byte order, so 261 (0x105) becomes 05 01 00 00.
// GetInt32 reverses this.
void PutInt32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The top byte is widened to unsigned before the shift, because shifting it as a signed int could
// run into the sign bit.
int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

// ---- Data-file ranges ----------------------------------------------------------

int64_t RecordLockOffset(int64_t record) { return GetEngine().TableLockTop() - record; }
int64_t WholeTableLockOffset() { return GetEngine().RecordRangeBase(); }
int64_t WholeTableLockLength() { return GetEngine().RecordRangeSize(); }
// Counts downward from the record range base, so number 1 maps to the byte just below it and stays
// outside the range of the whole-table lock.
int64_t SemaphoreLockOffset(int64_t number) { return GetEngine().RecordRangeBase() - number; }

// ---- TDataTableLocks ------------------------------------------------------------

std::string TDataTableLocks::GetDatabaseName() const { return owner_->GetDatabaseName(); }

// Regions are stacked downward from the base and slots start at 1: slot 1 begins one region size
// below the base, slot 2 two sizes below.
int64_t TDataTableLocks::RegionStart() const {
  const TDataEngine& e = GetEngine();
  return e.TableWriteBase() - static_cast<int64_t>(slot_) * e.TableWriteRegionSize();
}

// One byte per slot, directly below the list lock's range. Slot 3 uses base - 3, inside the block
// that TransLockAll takes in one call.
int64_t TDataTableLocks::TransactionByte() const {
  return GetEngine().LockListBase() - slot_;
}

void TDataTableLocks::Raise(uint16_t code) const {
  RaiseTableError(code, table_name_, owner_->GetDatabaseName());
}

// Readers share a table because they lock single, randomly drawn bytes of its region, while a
// writer needs the whole region. Returns true only if this call took the lock; false means a read,
// write or transaction lock was already held, so the caller has nothing of its own to release.
bool TDataTableLocks::ReadLock() {
  if (lock_state_ & (kTableReadLocked | kTableWriteLocked | kTableTransLocked)) return false;
  const TDataEngine& e = GetEngine();
  if (!owner_->LockRandomByte(read_byte_, e.Settings.TableReadLockRetryCount, e.Settings.TableReadLockWaitTime,
                              RegionStart()))
    Raise(TARN_READLOCK);
  lock_state_ |= kTableReadLocked;
  return true;
}

// Must use the same read_byte_ that ReadLock stored. The state bit is cleared after the release
// succeeds, so a failure leaves the lock recorded as held.
void TDataTableLocks::ReadUnlock() {
  if (!(lock_state_ & kTableReadLocked)) return;
  if (!owner_->UnlockByte(read_byte_, RegionStart())) Raise(TARN_READUNLOCK);
  lock_state_ &= static_cast<uint8_t>(~kTableReadLocked);
}

// The result tells whether this call took the transaction lock, not whether it took the write
// lock. Keep it and pass it to WriteUnlock, so that a transaction lock held beforehand survives.
bool TDataTableLocks::WriteLock(bool with_transaction_lock) {
  if (lock_state_ & kTableWriteLocked) return false;
  const TDataEngine& e = GetEngine();
  bool taken_now = false;
  if (with_transaction_lock && !(lock_state_ & kTableTransLocked)) {
    if (!owner_->LockRange(e.Settings.TableWriteLockRetryCount, e.Settings.TableWriteLockWaitTime, 1,
                           TransactionByte()))
      Raise(TARN_WRITELOCK);
    lock_state_ |= kTableTransLocked;
    taken_now = true;
  }
  if (!owner_->LockRange(e.Settings.TableWriteLockRetryCount, e.Settings.TableWriteLockWaitTime,
                         e.TableWriteRegionSize(), RegionStart())) {
    // Gives back the transaction byte if it was taken a moment ago, so a failed write lock leaves
    // the table's locks as they were on entry.
    if (with_transaction_lock && taken_now) {
      owner_->UnlockRange(1, TransactionByte());
      lock_state_ &= static_cast<uint8_t>(~kTableTransLocked);
    }
    Raise(TARN_WRITELOCK);
  }
  lock_state_ |= kTableWriteLocked;
  return taken_now;
}

// Releases in the reverse order of WriteLock. With the flag set, a held transaction lock goes too,
// whoever took it, so pass true only when that is intended.
void TDataTableLocks::WriteUnlock(bool with_transaction_lock) {
  if (!(lock_state_ & kTableWriteLocked)) return;
  if (!owner_->UnlockRange(GetEngine().TableWriteRegionSize(), RegionStart()))
    Raise(TARN_WRITEUNLOCK);
  lock_state_ &= static_cast<uint8_t>(~kTableWriteLocked);
  if (with_transaction_lock && (lock_state_ & kTableTransLocked)) {
    if (!owner_->UnlockRange(1, TransactionByte())) Raise(TARN_WRITEUNLOCK);
    lock_state_ &= static_cast<uint8_t>(~kTableTransLocked);
  }
}

// Returns false when the lock is already held, so a nested caller knows that the outer one must
// release it.
bool TDataTableLocks::TransLock() {
  if (lock_state_ & kTableTransLocked) return false;
  const TDataEngine& e = GetEngine();
  if (!owner_->LockRange(e.Settings.TableTransLockRetryCount, e.Settings.TableTransLockWaitTime, 1,
                         TransactionByte()))
    Raise(TARN_TRANSLOCK);
  lock_state_ |= kTableTransLocked;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!(lock_state_ & kTableTransLocked)) return;
  if (!owner_->UnlockRange(1, TransactionByte())) Raise(TARN_TRANSUNLOCK);
  lock_state_ &= static_cast<uint8_t>(~kTableTransLocked);
}

// ---- TDataDirectoryLocks ----------------------------------------------------------

TDataDirectoryLocks::TDataDirectoryLocks(std::string directory, bool in_memory,
                                         std::string database_name)
    : directory_(std::move(directory)), in_memory_(in_memory),
      database_name_(std::move(database_name)) {}

// The entries hold a pointer back to this object, so they go first. Pointers returned by
// GetTableLocks are invalid from here on.
TDataDirectoryLocks::~TDataDirectoryLocks() {
  entries_.clear();
  try {
    file_.Close();
  } catch (...) {
    // A destructor must not throw; a close error has no one left to report to.
  }
}

// True means this call made the file and the caller must fill it. False covers both losing the
// race to another process and a failed creation; Open tells them apart by checking again whether
// the file exists.
bool TDataDirectoryLocks::CreateMissingFile() {
  if (in_memory_) {
    file_.CreateFile();
    file_.Close();
    return true;
  }
  // O_EXCL: of two processes that find the file missing, exactly one makes it.
  std::string path = os::OSPathName(file_.FileName);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Another process may have opened the new file and written a list before this lock was obtained.
// The list is therefore read first, and the directory is scanned only if the counter is still 0
// and no entries were found.
void TDataDirectoryLocks::FillNewFile() {
  // Under the exclusive list lock, so a reader never sees a half-written list.
  ListWriteLock();
  rtl::TScopeEnd unlock([this] { ListWriteUnlock(); });
  ReadList();
  if (change_counter_ == 0 && entries_.empty()) {
    BuildFromDirectory();
    WriteList();
  }
}

void TDataDirectoryLocks::Open() {
  file_.FileName = directory_ + GetEngine().LockFileName();
  file_.InMemory = in_memory_;
  file_.Hidden = true;
  file_.Exclusive = false;
  bool created = false;
  if (!file_.Exists()) {
    try {
      change_counter_ = 0;
      created = CreateMissingFile();
    } catch (...) {
      // A lock file that cannot be made turns locking off: the database opens read-only.
      disabled_ = true;
    }
  }
  bool existed = file_.Exists();
  if (existed) {
    // Up to 11 attempts, with a 100 ms pause after each failure, ride out a file that is briefly
    // unavailable. A file that has vanished ends the loop at once.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (!file_.Exists()) break;
      try {
        if (!file_.IsOpen) {
          file_.ReadOnly = false;
          file_.Open();
        }
        // A lock file open for reading only can hold no lock that others see:
        // the database is then read-only with locking off.
        disabled_ = file_.ReadOnlyOnDisk || file_.ReadOnly;
        // disabled_ has to be settled before this point, since the list locks and ReadList do
        // nothing while it is set. created is cleared after the fill succeeds, so a failed fill is
        // repeated on the next attempt.
        if (created && !disabled_) {
          FillNewFile();
          created = false;
        } else if (entries_.empty() && !disabled_) {
          ListReadLock();
          rtl::TScopeEnd unlock([this] { ListReadUnlock(); });
          ReadList();
        }
        break;
      } catch (...) {
        // A file that opened stays open: locking stays on even when its list
        // could not be read, and the next attempt reads again.
        os::Sleep(kOpenPauseMs);
      }
    }
  }
  if (!file_.IsOpen || !existed) disabled_ = true;
}

// Brings entries_ up to date with the file. Callers hold a list lock, read or write, so that the
// list can't change between the separate reads of counter, length and names.
void TDataDirectoryLocks::ReadList() {
  if (disabled_) return;
  TFileAccessGuard guard(file_.File);
  int64_t size = file_.GetSize();
  if (size < 8) {
    // Too short to hold a counter and a length: an empty list.
    change_counter_ = 0;
    return;
  }
  uint8_t head[4];
  file_.Seek(0, 0);
  file_.ReadBytes(head, 4);
  int32_t counter = GetInt32(head);
  // An unchanged counter means the names in memory are current. list_read_ is needed as well,
  // because a counter that merely starts out equal would otherwise suppress the first read.
  if (list_read_ && counter == change_counter_) return;
  file_.ReadBytes(head, 4);
  int32_t length = GetInt32(head);
  // The stored length counts 4 bytes more than the names take. For tables "ab" and "cde" the names
  // take 3 + 4 = 7 bytes, the length is 11 and the file has 15, so 11 - 4 = 7 fits in 15 - 8 = 7.
  if (length < 4 || static_cast<int64_t>(length) - 4 > size - 8)
    RaiseTableError(TARN_READERR, file_.FileName, database_name_);
  std::vector<uint8_t> list(static_cast<std::size_t>(length - 4));
  if (!list.empty()) file_.ReadBytes(list.data(), static_cast<int32_t>(list.size()));
  // Updated after the bytes have arrived, so a failed read does not make the next call believe the
  // list is current.
  change_counter_ = counter;
  list_read_ = true;
  std::size_t offset = 0;
  std::size_t position = 0;
  const std::size_t max_slots = static_cast<std::size_t>(GetEngine().LockSlotCount());
  while (offset < list.size() && position < max_slots) {
    std::size_t n = list[offset];
    if (offset + 1 + n > list.size()) break;  // a damaged tail names nothing
    ++position;
    // Entries already in memory are kept and only later positions are added. This preserves their
    // lock state, their slots and the pointers callers hold, and relies on the list growing at its
    // end.
    if (entries_.size() < position)
      entries_.push_back(std::make_unique<TDataTableLocks>(
          this, static_cast<int32_t>(position),
          std::string(reinterpret_cast<const char*>(list.data() + offset + 1), n)));
    offset += 1 + n;
  }
}

// Rewrites the whole list as counter, length, then a length byte and the name for each entry. The
// caller must hold the list write lock. The new counter is what makes other processes reload.
void TDataDirectoryLocks::WriteList() {
  if (disabled_) return;
  TFileAccessGuard guard(file_.File);
  std::size_t list_bytes = 0;
  for (const auto& e : entries_) list_bytes += 1 + std::min<std::size_t>(255, e->GetTableName().size());
  std::vector<uint8_t> buffer(8 + list_bytes);
  int32_t counter = IncrementWrapping(change_counter_);
  PutInt32(buffer.data(), counter);
  PutInt32(buffer.data() + 4, static_cast<int32_t>(4 + list_bytes));
  std::size_t at = 8;
  for (const auto& e : entries_) {
    std::size_t n = std::min<std::size_t>(255, e->GetTableName().size());
    buffer[at] = static_cast<uint8_t>(n);
    std::memcpy(buffer.data() + at + 1, e->GetTableName().data(), n);
    at += 1 + n;
  }
  file_.Seek(0, 0);
  file_.WriteBytes(buffer.data(), static_cast<int32_t>(buffer.size()));
  // Adopted after the write, so memory keeps the old counter if writing throws.
  change_counter_ = counter;
  list_read_ = true;
  file_.FlushToDisk();
}

// Assigns slots by sorted name, from 1 up, and stops at the slot limit. It discards existing
// entries, so it suits only a list that nobody uses yet.
void TDataDirectoryLocks::BuildFromDirectory() {
  std::vector<std::string> names;
  EngineFiles().ListFiles(in_memory_, directory_ + "*" + GetEngine().Settings.TableDataExtension, names,
                          false);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return rtl::AnsiCompareText(a, b) < 0; });
  ClearEntries();
  const std::size_t max_slots = static_cast<std::size_t>(GetEngine().LockSlotCount());
  for (const std::string& name : names) {
    if (entries_.size() >= max_slots) break;
    entries_.push_back(std::make_unique<TDataTableLocks>(
        this, static_cast<int32_t>(entries_.size() + 1), name.substr(0, 255)));
  }
}

// Compares without regard to case. The index is one less than the table's slot.
int TDataDirectoryLocks::IndexOfTable(const std::string& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (rtl::SameText(entries_[i]->GetTableName(), name)) return static_cast<int>(i);
  return -1;
}

// Keeps slots within LockSlotCount; a higher slot's transaction byte would fall outside the block
// TransLockAll covers.
void TDataDirectoryLocks::CheckTableLimit() const {
  if (static_cast<int64_t>(entries_.size()) >= GetEngine().LockSlotCount())
    RaiseDatabaseError(TARN_DATABASEFULL, database_name_);
}

// Takes the write lock even for a plain lookup, because search and append must be one step:
// otherwise two processes could give the same new slot to different tables. The returned object
// stays owned by this one.
TDataTableLocks* TDataDirectoryLocks::GetTableLocks(const std::string& table_name) {
  ListWriteLock();
  rtl::TScopeEnd unlock([this] { ListWriteUnlock(); });
  ReadList();
  int index = IndexOfTable(table_name);
  if (index >= 0) return entries_[static_cast<std::size_t>(index)].get();
  CheckTableLimit();
  entries_.push_back(std::make_unique<TDataTableLocks>(
      this, static_cast<int32_t>(entries_.size() + 1), table_name.substr(0, 255)));
  WriteList();
  return entries_.back().get();
}

// Draws a new byte after each failure, so two readers that collide on one byte soon part. The byte
// finally locked is left in r, and the caller must keep it for UnlockByte.
bool TDataDirectoryLocks::LockRandomByte(uint16_t& r, uint16_t count, uint16_t wait,
                                         int64_t start) {
  r = DrawByte();
  if (disabled_) return true;
  // Wider than count on purpose: a 16-bit counter could never exceed a count of 65535. A count of
  // 2 gives three tries.
  uint32_t failures = 0;
  for (;;) {
    if (file_.LockRegion(true, start + r - 1, 1)) return true;
    if (++failures > count) return false;
    r = DrawByte();
    os::Sleep(wait);
  }
}

bool TDataDirectoryLocks::UnlockByte(uint16_t r, int64_t start) {
  if (disabled_) return true;
  return file_.LockRegion(false, start + r - 1, 1);
}

bool TDataDirectoryLocks::LockRange(uint16_t count, uint16_t wait, int64_t length,
                                    int64_t offset) {
  if (disabled_) return true;
  uint32_t failures = 0;
  for (;;) {
    if (file_.LockRegion(true, offset, length)) return true;
    if (++failures > count) return false;
    os::Sleep(wait);
  }
}

bool TDataDirectoryLocks::UnlockRange(int64_t length, int64_t offset) {
  if (disabled_) return true;
  return file_.LockRegion(false, offset, length);
}

// The byte is kept in a single member, so a second read lock taken before the first is released
// would lose track of the first byte.
void TDataDirectoryLocks::ListReadLock() {
  if (!LockRandomByte(list_read_byte_, kListRetryCount, kListWaitTime, GetEngine().LockListBase()))
    RaiseDatabaseError(TARN_LOCKREADLOCK, database_name_);
}

void TDataDirectoryLocks::ListReadUnlock() {
  if (!UnlockByte(list_read_byte_, GetEngine().LockListBase()))
    RaiseDatabaseError(TARN_LOCKREADUNLOCK, database_name_);
}

// Covers the range that list readers draw their bytes from, so it waits for them to finish and
// then keeps new ones out.
void TDataDirectoryLocks::ListWriteLock() {
  const TDataEngine& e = GetEngine();
  if (!LockRange(kListRetryCount, kListWaitTime, e.LockListSize(), e.LockListBase()))
    RaiseDatabaseError(TARN_LOCKWRITELOCK, database_name_);
}

void TDataDirectoryLocks::ListWriteUnlock() {
  const TDataEngine& e = GetEngine();
  if (!UnlockRange(e.LockListSize(), e.LockListBase()))
    RaiseDatabaseError(TARN_LOCKWRITEUNLOCK, database_name_);
}

// One request covers the transaction bytes of all slots: with 10 slots it locks base - 10 to base
// - 1. Marking the entries makes their own TransLock and ReadLock return false without touching
// the file.
void TDataDirectoryLocks::TransLockAll() {
  const TDataEngine& e = GetEngine();
  if (!LockRange(e.Settings.TableTransLockRetryCount, e.Settings.TableTransLockWaitTime, e.LockSlotCount(),
                 e.LockListBase() - e.LockSlotCount()))
    RaiseDatabaseError(TARN_TRANSLOCK, database_name_);
  for (auto& entry : entries_) entry->lock_state_ |= kTableTransLocked;
}

void TDataDirectoryLocks::TransUnlockAll() {
  const TDataEngine& e = GetEngine();
  if (!UnlockRange(e.LockSlotCount(), e.LockListBase() - e.LockSlotCount()))
    RaiseDatabaseError(TARN_TRANSUNLOCK, database_name_);
  // Bits set by a single table's TransLock are cleared too, since its byte lay in the range just
  // released.
  for (auto& entry : entries_) entry->lock_state_ &= static_cast<uint8_t>(~kTableTransLocked);
}

// Takes the block of table regions that ends at the write base in one request. Unlike WriteLock
// with its flag set, it leaves the transaction bytes alone.
void TDataDirectoryLocks::WriteLockAll() {
  const TDataEngine& e = GetEngine();
  if (!LockRange(e.Settings.TableWriteLockRetryCount, e.Settings.TableWriteLockWaitTime, e.AllTablesRegionSize(),
                 e.TableWriteBase() - e.AllTablesRegionSize()))
    RaiseDatabaseError(TARN_TRANSLOCK, database_name_);
  for (auto& entry : entries_) entry->lock_state_ |= kTableWriteLocked;
}

void TDataDirectoryLocks::WriteUnlockAll() {
  const TDataEngine& e = GetEngine();
  if (!UnlockRange(e.AllTablesRegionSize(), e.TableWriteBase() - e.AllTablesRegionSize()))
    RaiseDatabaseError(TARN_TRANSUNLOCK, database_name_);
  for (auto& entry : entries_) entry->lock_state_ &= static_cast<uint8_t>(~kTableWriteLocked);
}

}  // namespace tarn
