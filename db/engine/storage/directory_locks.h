// TDataDirectoryLocks: the lock file ("tarn.lck") of one local database as one
// session sees it; TDataTableLocks: one table's entry (slot) in it.
//
// File format (little-endian): int32 change counter (raised at every write of
// the list, 2,147,483,647 wraps to 1), int32 L = 4 + the list's byte length, then
// the table names as short strings in slot order (slot k = position k, 1-based,
// at most 4,096).  The list only grows.  A file shorter than 8 bytes holds an
// empty list; a missing file is created with O_EXCL and filled, under the
// exclusive list lock, with the tables of the directory (sorted by name).
//
// Locks are single attempts at byte ranges of the file, retried with sleeps:
// shared locks take one random byte of a 65,535-byte region, exclusive locks the
// whole region.  Regions (values without LargeFileSupport): list 0xFFFF0000;
// transaction byte of slot s at 0xFFFF0000 - s; table region of slot s at
// 0xFFFEF000 - s x 65,535; all transaction bytes 0xFFFEF000 (4,096); all table
// regions 0xEFFF0000 (268,431,360).  Nothing is ever written inside them.
//
// When the lock file cannot be created or opened for reading and writing, or
// carries the read-only attribute, the object is Disabled: every lock succeeds at once, the list is
// kept in memory only, and the database is read-only.  Open never raises; the
// lock operations raise 10221..10230 and 9480 with the database name (table
// codes also with the table name).  One session's thread uses the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/storage/engine_file.h"

namespace tarn {

class TDataDirectoryLocks;

inline constexpr uint8_t kTableReadLocked = 1;
inline constexpr uint8_t kTableWriteLocked = 2;
inline constexpr uint8_t kTableTransLocked = 4;

class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks* owner, int32_t slot, std::string table_name)
      : owner_(owner), slot_(slot), table_name_(std::move(table_name)) {}

  // True when the lock was taken by this call (the caller then checks for
  // changes by others).
  bool ReadLock();
  void ReadUnlock();
  bool WriteLock(bool with_transaction_lock);
  void WriteUnlock(bool with_transaction_lock);
  bool TransLock();
  void TransUnlock();
  // Marks the transaction byte as held by the database-wide transaction lock.
  void MarkTransLocked() { lock_state_ |= kTableTransLocked; }

  const std::string& GetTableName() const { return table_name_; }
  void SetTableName(const std::string& name) { table_name_ = name; }
  std::string GetDatabaseName() const;
  int32_t Slot() const { return slot_; }
  uint8_t LockState() const { return lock_state_; }

 private:
  friend class TDataDirectoryLocks;
  int64_t RegionStart() const;       // the slot's table region
  int64_t TransactionByte() const;   // the slot's transaction byte
  [[noreturn]] void Raise(uint16_t code) const;

  TDataDirectoryLocks* owner_;
  int32_t slot_;
  std::string table_name_;
  uint8_t lock_state_ = 0;
  uint16_t read_byte_ = 0;
};

class TDataDirectoryLocks {
 public:
  // directory: with its trailing "/" ("" for the in-memory database without one);
  // database_name: the display name used in messages.
  TDataDirectoryLocks(std::string directory, bool in_memory, std::string database_name);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens (creating when missing) the lock file and loads the table list; sets
  // Disabled when that fails or the file is read-only.  Never raises.
  void Open();
  // The table's entry, registering the table when it has none (9480 when the
  // list is full).
  TDataTableLocks* GetTableLocks(const std::string& table_name);
  void TransLockAll();
  void TransUnlockAll();
  void WriteLockAll();
  void WriteUnlockAll();
  const std::string& GetDatabaseName() const { return database_name_; }

  bool Disabled() const { return disabled_; }
  std::size_t EntryCount() const { return entries_.size(); }
  TDataTableLocks* Entry(std::size_t index) const { return entries_[index].get(); }
  int32_t ChangeCounter() const { return change_counter_; }
  const std::string& LockFileName() const { return file_.FileName; }

  // Primitives (true at once when disabled).
  bool LockRandomByte(uint16_t& r, uint16_t count, uint16_t wait, int64_t start);
  bool UnlockByte(uint16_t r, int64_t start);
  bool LockRange(uint16_t count, uint16_t wait, int64_t length, int64_t offset);
  bool UnlockRange(int64_t length, int64_t offset);

 private:
  void ReadList();
  void WriteList();
  void BuildFromDirectory();
  int IndexOfTable(const std::string& name) const;
  void CheckTableLimit() const;
  void ClearEntries() { entries_.clear(); }
  void ListReadLock();
  void ListReadUnlock();
  void ListWriteLock();
  void ListWriteUnlock();
  bool CreateMissingFile();
  void FillNewFile();

  std::string directory_;
  bool in_memory_;
  std::string database_name_;
  TEngineFile file_;
  int32_t change_counter_ = 0;
  // Whether change_counter_ is that of a list read or written: a file's counter
  // may be 0 as well.
  bool list_read_ = false;
  uint16_t list_read_byte_ = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> entries_;
  bool disabled_ = false;
};

// Byte ranges on a table's data file (performed by the data file).
int64_t RecordLockOffset(int64_t record);     // TableLockTop - n, length 1
int64_t WholeTableLockOffset();               // RecordRangeBase, length RecordRangeSize
int64_t WholeTableLockLength();
int64_t SemaphoreLockOffset(int64_t number);  // RecordRangeBase - n, length 1

}  // namespace tarn
