// TDataCursor: one user's handle on one table of an open database (local
// sessions): the local implementation of the cursor interface (cursor.h).
// The remote implementation (cursor_remote.h) is built on it for what both
// kinds hold alike (the record layout, field values, the table's index
// definitions, the filter list) and replaces every operation of the
// interface with its request to the server.
//
// The cursor shares the table's TDataTable with every other cursor on it and
// reaches pages, records and header counters only through that table.  Its
// work is split by concept:
//   cursor_lifecycle.cpp     create, open, close, change detection
//   cursor_pages.cpp         index pages, record slots, the descent path
//   cursor_keys.cpp          the active index, key building and comparison
//   btree_search.cpp         descent, stepping, first/last, ordinals, counts
//   btree_update.cpp         key insert, delete and replace
//   cursor_definitions.cpp   field and index definition checks
//   cursor_positioning.cpp   begin/end, record numbers, bookmarks, resync
//   cursor_record_read.cpp   current/next/prior record, field values
//   cursor_record_write.cpp  append, modify, delete
//   cursor_find.cpp          find by key, locate, ranges
//   cursor_table_create.cpp  create, delete, rename and empty of a table
//   table_info.cpp           table facts from the header, the four handlers
//   table_optimize.cpp       copy of a table, optimize
//   table_verify.cpp         verification and repair
// Positions (page copy, entry, ordinal, BOF/EOF) are stored only when a walk
// finishes; a walk that meets a change by another session starts again from
// the root.  Every engine error the cursor raises carries its table's display
// name and its database's display name.  A cursor is registered in the
// engine's handle registry for its session while it lives.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/storage/buffered_file.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/database_objects.h"
#include "db/engine/core/engine_hooks.h"
#include "db/engine/core/handle_registry.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/records_bitmap.h"
#include "db/engine/storage/table_files.h"
#include "db/table/computed_fields.h"
#include "db/table/cursor.h"
#include "db/table/cursor_attachment.h"
#include "db/table/cursor_filter.h"
#include "db/table/data_loss_cause.h"
#include "db/table/descent_path.h"
#include "db/table/field_value_converter.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/engine/storage/pending_record_hashes.h"
#include "db/table/record_block.h"
#include "db/table/record_write_hooks.h"
#include "db/table/table_file_cursor.h"
#include "db/table/table_verify.h"
#include "db/table/unfilled_allocator.h"

namespace tarn {

class TDataDirectory;
class TDataSession;
class TDataTable;
class TPage;
class TRecord;
class TCursorBlobs;
class TCachedUpdateCopy;
class TBulkAppend;
struct TAlterTableRequest;
class TRemoteCursor;
class TOpenBlobs;
class TBlobCursorHost;

inline constexpr uint8_t kPhysicalOrder = 255;
inline constexpr uint8_t kNoIndexYet = 128;

class TDataCursor : public TCursor,
                    public TDatabaseCursor,
                    public TCacheCursor,
                    public TTableFileCursor,
                    private TPendingRecordHashes {
 public:
  // A local cursor (a remote database's cursors are TRemoteCursor: see
  // NewCursor in cursor_factory.h).
  explicit TDataCursor(TDataDirectory* database);
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // ---- Identity and life cycle (cursor_lifecycle.cpp) ---------------------------------
  void SetTableName(std::string_view name);
  // The name errors and messages show (empty: the table name); set before
  // the cursor opens.
  void SetDisplayName(std::string_view name) { display_name_ = name; }
  const std::string& GetTableName() const { return table_name_; }
  std::string GetTableDisplayName() const;
  std::string GetDatabaseDisplayName() const;
  TDataSession* GetSession() const;
  TDataDirectory* Database() const { return database_; }
  // The cursor's id in the engine's handle registry (owned by its session).
  THandle<TDatabaseCursor> Handle() const { return handle_.Handle(); }
  TDataTable* Table() const { return table_; }
  // A repair open checks no header and positions nowhere.
  void OpenCursor(bool for_repair = false) override;
  void CloseCursor() override;
  bool IsOpen() const { return open_; }
  bool IsPhysicalOrder() const { return idx_.Number == kPhysicalOrder; }
  // The remote form of the cursor (cursor_remote.h), or nullptr for a local
  // one: what only a remote cursor offers (its server handle, read-ahead,
  // work the server does on its files) is reached through it.
  virtual TRemoteCursor* Remote() const { return nullptr; }
  bool IsRemote() const { return Remote() != nullptr; }
  // The cursor's open BLOBs and BLOB operations, for its BLOB layer
  // (cursor_blobs.h): a remote cursor's work on its copies of the server's.
  virtual std::unique_ptr<TOpenBlobs> NewOpenBlobs(TBlobCursorHost& host);

  bool Exclusive = false;
  bool ReadOnly = false;
  bool FilesReadOnly = false;
  bool KeepRecordIDs = false;
  // Record writes fire no triggers and no record-error events (the target of
  // a copy or an optimize).
  bool NoTriggers = false;
  // The cursor is an SQL statement's live result over its source table:
  // a block read from a record number counts the rows the result shows.
  bool SqlLiveResult = false;
  // The cursor is the result table of an SQL statement (a server's result
  // cursor tells it with its parameters), or an SQL source table's.  A result
  // that is not also a source is the statement's own work: its table joins
  // no transaction, and making, emptying or indexing it leaves the
  // database's transaction open.
  bool SqlResult = false;
  bool SqlSource = false;
  // The cursor of the private working copy that cached updates change
  // (cached_update_copy.h).  Each copy record keeps in its header link the
  // physical number of the source record it came from (0: inserted into the
  // copy) and the source's RecordHash; records it writes get status 3,
  // records it deletes keep both and stay off the free list, and appends
  // take a new slot at the end, so the copy's change set names every source
  // record it touched.
  bool CachedUpdateCopy = false;
  // Opens the table as private to this cursor (exclusive only): its record
  // writes and flushes keep no undo or rollback journal, for a table nothing
  // reads after a failure or a crash of its owner (an SQL result table).
  bool PrivateTable = false;

  // Raises code with the cursor's table and database names (and a field or
  // index name when given).
  [[noreturn]] void RaiseError(TEngineErrorCode code, std::string_view field = {},
                               std::string_view index = {}) const;

  // ---- Definitions and table-level operations (cursor_definitions.cpp,
  //      cursor_table_create.cpp) ----------------------------------------------------------
  // indexes: 32 slots (0 primary, 1..secondary_count, 31 full-text).
  void ValidateTableDefinition(const TTableCreateOptions& options, std::vector<TFieldDescriptor>& fields,
                               int secondary_count, std::vector<TIndexDescriptor>& indexes) const;
  void ValidateFieldDefs(bool assign_offsets, std::vector<TFieldDescriptor>& fields,
                         bool allow_computed) const;
  void ValidateIndexDefs(int32_t page_size, const std::vector<TFieldDescriptor>& fields,
                         int secondary_count, std::vector<TIndexDescriptor>& indexes) const;
  void RequireExclusive() const;
  void RequireClosed() const;
  void CommitBeforeStructureChange();
  // On a closed cursor: creates the table named by the cursor and leaves the
  // cursor closed.
  void CreateTable(TTableCreateOptions options, std::vector<TFieldDescriptor> fields,
                   int secondary_count, std::vector<TIndexDescriptor> indexes) override;
  void DeleteTable() override;
  void RenameTable(std::string_view new_name) override;
  // On an open exclusive cursor.
  void EmptyTable() override;

  // ---- Cached updates (cached_update_copy.cpp) ------------------------------------------
  // The private working copy while cached updates are on (nullptr: off);
  // filled, refreshed and applied through db/expr/cached_updates.h.
  TCachedUpdateCopy* CachedUpdates() const { return cached_updates_.get(); }
  void SetCachedUpdates(std::unique_ptr<TCachedUpdateCopy> copy);
  // Ends cached updates: the copy, its private database and session go, and
  // the changes it held are discarded.  Closing the cursor does it too.
  void ReleaseCachedUpdateCopy();

  // ---- Change detection (cursor_lifecycle.cpp) -------------------------------------
  void SnapshotChangeCounts();
  bool HasTableChanged() const;
  // Both are virtual: a remote cursor's every reply brings the server's state.
  virtual void ResyncIfChanged();
  virtual void CheckForChanges();
  // The table write lock around a record change (nothing for an exclusive
  // cursor or inside a transaction); a change by another session found on
  // the way refreshes the cursor's counts and position first.
  void BeginWrite();
  void EndWrite();
  bool InTransaction() const;
  bool ReadLockTable() override;
  void ReadUnlockTable();

  // ---- Table information and handlers (table_info.cpp) --------------------------------
  // Open: from the shared table; closed: from the data header on disk (an
  // encrypted table needs its password: 10498).
  int32_t GetIndexPageCount() const;
  int32_t GetBlobBlockCount() const;
  std::string GetDescription();
  double GetLastUpdated();
  bool GetEncrypted();
  std::string GetTablePassword();
  std::string MatchTablePassword(const uint8_t* header);
  // The data header of the cursor's table: the open table's own (this
  // cursor's, or the database's when another cursor has it open), else read
  // from its file with the format checked (12035 older, 12036 foreign); a
  // closed remote cursor asks the server.  An encrypted table's password is
  // found in the session or asked for (10498).  Returns the password text.
  std::string GetDataHeader(uint8_t* header) override;
  // Long operations report through these; an unset one does nothing.
  using TProgressHandler = std::function<void(int percent)>;
  using TSteppedProgressHandler = std::function<void(const std::string& step, int percent)>;
  using TLogHandler = std::function<void(const std::string& line)>;
  void SetProgressHandler(TProgressHandler handler) { progress_ = std::move(handler); }
  void SetSteppedProgressHandler(TSteppedProgressHandler handler) {
    stepped_progress_ = std::move(handler);
  }
  void SetLogHandler(TLogHandler handler) { log_handler_ = std::move(handler); }
  // 100 div the session's ProgressSteps (100 when 0).
  int GetProgressStepPercent() const;
  void ReportProgress(int percent) const {
    if (progress_) progress_(percent);
  }
  void ReportSteppedProgress(const std::string& step, int percent) const {
    if (stepped_progress_) stepped_progress_(step, percent);
  }

  // ---- Copy and optimize (table_copy.cpp, table_optimize.cpp) ---------------------------
  // On an open cursor: copies the records it shows (its index, range and
  // filters apply), with their RecordIDs and hashes, into a new table of that
  // name in the target database (empty: the cursor's own; "Memory": the
  // in-memory one; else a directory), replacing one of that name.  Without
  // copy_indexes the copy has only the default primary index.
  void CopyTable(std::string_view target_database, std::string_view new_name, bool copy_indexes) override;
  // The whole-file steps that optimize and restructuring use on the table.
  void RenameToBackup();
  void MoveTableInto(TDataDirectory* target, std::string_view new_name);
  void BackupIndexFile(const TDataDirectory& database) { table_->BackupIndexFile(database); }
  void RestoreIndexFile(const TDataDirectory& database, bool keep_current, bool delete_backup) {
    table_->RestoreIndexFile(database, keep_current, delete_backup);
  }
  void ResetIndexFile() { table_->ResetIndexFile(); }
  // Copies of the open table's index and BLOB headers (512 bytes; the BLOB
  // header only with BLOB fields).
  void GetIndexHeader(uint8_t* image) const { table_->GetIndexHeader(image); }
  void GetBlobHeader(uint8_t* image) const { table_->GetBlobHeader(image); }
  // On a closed exclusive cursor: rebuilds the table into new files holding its
  // records in the order of the named index (empty: the primary index) and
  // exchanges them for the old ones, which stay under the backup names unless
  // no_backup.  Returns the number of records copied.
  int32_t OptimizeTable(std::string_view index_name, bool no_backup) override;
  // On a closed exclusive cursor: verification (nothing changes on disk) or
  // repair of the whole table (table_verify.h); true when it was sound.
  bool RepairTable(const TRepairOptions& options) override;
  // On a cursor opened for repair: takes the table's record size and field
  // definitions again, after a repair has mended them in the table's header.
  void ReloadTableLayout();
  // On a closed exclusive writable cursor: restructures the table
  // (table_alter.h, table_alter.cpp).  Values that cannot be carried over go
  // to the data-lost handler; without one, any loss but a dropped field fails
  // with its error and the table stays as it was.
  void AlterTable(const TAlterTableRequest& request) override;
  // (table_upgrade.cpp)
  void UpgradeTable() override;
  // Converts carried-over values whose form changes (restructuring); without
  // one only values of unchanged form carry over.
  void SetValueConverter(const TFieldValueConverter* converter) { converter_ = converter; }

  // ---- TTableFileCursor ----------------------------------------------------------------
  void LogMessage(const std::string& line) override {
    if (log_handler_) log_handler_(line.substr(0, 255));
  }
  uint32_t RecordReadAhead(uint32_t file_count, TReadDirection direction) override;
  uint32_t BlobReadAhead() override { return 1; }

  // ---- Pages, records and counters (cursor_pages.cpp) --------------------------------
  // The active index's pages; the forms with an index number work on that
  // index's pages (the page cache clears a page it reads in for its index).
  int32_t GetRootPage() const { return GetRootPage(idx_.Number); }
  int32_t GetRootPage(uint8_t index) const;
  void SetRootPage(int32_t n) { SetRootPage(idx_.Number, n); }
  void SetRootPage(uint8_t index, int32_t n);
  bool GetIndexPage(int32_t n, TPage*& page) { return GetIndexPage(idx_.Number, n, page); }
  bool GetIndexPage(uint8_t index, int32_t n, TPage*& page);
  void ReleaseIndexPage(TPage* page);
  TPage* AllocIndexPage() { return AllocIndexPage(idx_.Number); }
  TPage* AllocIndexPage(uint8_t index);
  void FreeIndexPageToList(TPage* page);
  // The active index's root; false with restart false when it has none.
  bool GetRootIndexPage(TPage*& page, bool& restart);
  bool GetRecordBuffer(int32_t n, TReadDirection direction, TRecord*& record, bool stamp);
  void ReleaseRecordBuffer(TRecord* record);
  // The slot the next append takes: the head of the free list, or a new one
  // at the end (always at the end for a working copy).
  int32_t NextRecordSlot() const;
  TRecord* AllocRecordSlot();
  void FreeRecordSlot(TRecord* record);
  uint16_t GetRecordSize() const { return record_size_; }
  int32_t GetPhysicalRecordCount() const;
  int32_t GetTableRecordCount() const;

  // ---- Active index and keys (cursor_keys.cpp) ---------------------------------------
  // Makes index n active without moving (the record-level work switches
  // indexes and back); SelectIndex also re-positions on the current record.
  void SetActiveIndex(uint8_t n);
  void SelectIndex(uint8_t n);
  uint8_t GetActiveIndex() const { return idx_.Number; }
  const std::string& GetActiveIndexName() const { return idx_.Name; }
  uint16_t GetKeySize() const { return IsPhysicalOrder() ? 4 : idx_.KeyLength; }
  uint16_t GetKeyLength() const { return idx_.KeyLength; }
  uint8_t GetKeyCompression() const { return idx_.Compression; }
  bool IndexUnique() const { return idx_.Unique; }
  void BuildKey(const uint8_t* record, uint8_t* key) const;
  // Where BuildKey writes the record's RecordID into the active index's key
  // (a RecordID field, the record number ending a non-unique index's key):
  // the offsets of its four key bytes, in key order.  Nullopt when the key
  // also holds a value a record is given as it is appended (an
  // auto-increment field, the RecordHash): a key built before the append
  // cannot then be brought up to date by rewriting its RecordID alone.
  std::optional<std::vector<uint16_t>> RecordIDKeyOffsets() const;
  // Whether two records hold the same bytes in everything the active index's
  // key is built from (then their keys are equal; different bytes may still
  // make equal keys).
  bool SameKeySource(const uint8_t* a, const uint8_t* b) const;
  // The same for index slot n, read from its definition without making it
  // the active index (a record write asks it of every index).
  bool SameKeySourceOf(uint8_t n, const uint8_t* a, const uint8_t* b) const;
  // Whether two records hold the same bytes in everything any index's key is
  // built from (the table's index slots as now defined); then no index key
  // differs between them.
  bool SameKeySourcesOfAll(const uint8_t* a, const uint8_t* b);
  int CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t length) const;
  // The active index's keys order as plain bytes, one memcmp deciding: no
  // field descends and no string field is compared by the locale.
  bool KeysOrderAsBytes() const { return KeysOrderAsBytes(idx_); }
  // Compare length of the first n key fields plus a partial length of the next.
  uint16_t PartialKeyLength(int fields, int partial) const;
  void PadKeyLow(uint8_t* key, uint16_t length) const;
  void PadKeyHigh(uint8_t* key, uint16_t length) const;
  bool CurrentKeyMatches(const uint8_t* key, uint16_t length);
  static bool IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                                 bool allow_longer, bool check_descending,
                                 const std::vector<TFieldDescriptor*>& string_fields_of);
  bool FindIndexForFields(int count, const int16_t* fields, bool case_insensitive,
                          bool check_descending, uint8_t& index_no);
  bool IndexExists(std::string_view name) const;
  int GetIndexCount() const;

  // ---- B-tree search and navigation (btree_search.cpp) ------------------------------
  bool SearchKey(const uint8_t* key, bool nearest, bool restore_cracks, uint16_t length = 0);
  bool KeyExists(const uint8_t* key);
  // An entry with exactly this key pointing to physical record record_no.
  bool KeyExistsForRecord(const uint8_t* key, int32_t record_no);
  // The same for count keys (key length bytes each) with their records,
  // visited in the index's key order as `order` lists them (SortKeys);
  // false as soon as one has no such entry (cursor_key_check.cpp).
  bool SortedKeysExistForRecords(const uint8_t* keys, const int32_t* records, const uint32_t* order,
                                 std::size_t count);
  void GoFirst();
  void GoLast();
  // Before the first shown record, or past the last: SetToBegin and SetToEnd
  // without their check for other sessions' changes.
  void GoToBegin();
  void GoToEnd();
  void MoveBy(int32_t n);
  void GoToOrdinal(int32_t n);
  void GoToPhysicalRecord(int32_t n);
  void SetEmpty();
  // The key of the current entry (zeros without one), key length bytes.
  const uint8_t* GetCurrentKey() const;
  void ComputeRangeBounds();
  int32_t GetRecordCount() const override;
  int32_t GetRecNo() const override;
  int32_t GetPhysicalRecNo() const override;
  bool IsBOF() const { return bof_; }
  bool IsEOF() const { return eof_; }
  int64_t GetOrdinal() const { return ordinal_; }
  // Number of index pages read (cache requests) since the counter was reset.
  uint32_t PageReads() const { return page_reads_; }
  void ResetPageReads() { page_reads_ = 0; }

  // ---- B-tree update (btree_update.cpp) -------------------------------------------------
  void InsertKey(const uint8_t* key, int32_t record_no) { InsertIndexKey(idx_, key, record_no); }
  void DeleteKey(const uint8_t* key);
  void ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record_no);
  [[noreturn]] void RaiseKeyViolation() const;

  // ---- Filters (cursor_filters.cpp) -------------------------------------------------
  // The cursor owns its filters (at most 64: 9482); an added filter starts
  // inactive and joins the list before the first run-after filter unless it
  // has that flag itself.  Activation builds the filter's record set and the
  // combined set; a failed build leaves the filter inactive and the view as
  // it was.  Unknown filters raise 10050.
  TCursorFilter* AddFilter(std::unique_ptr<TCursorFilter> filter) override;
  void ActivateFilter(TCursorFilter* filter) override;
  void DeactivateFilter(TCursorFilter* filter) override;
  void DropFilter(TCursorFilter* filter) override;
  int FilterCount() const { return static_cast<int>(filters_.size()); }
  TCursorFilter* Filter(int n) const { return filters_[static_cast<std::size_t>(n)].get(); }
  // Re-checks one record against the range and every active filter, keeping
  // their sets and the combined set current.
  bool IsRecordVisible(int32_t record_no, const uint8_t* record);
  bool BitmapNavigation() const { return bitmap_nav_; }
  int32_t FilteredCount() const { return filtered_count_; }
  // Rebuilds the range set and every active filter's set, then the combined
  // set, its count and the sorted key list; switches bitmap navigation on or
  // off.
  void RebuildVisibleSet();
  // Clears a deleted record from every set.
  void RemoveRecordFromSets(int32_t record_no);
  // Whether navigation walks the sorted key list of the visible records
  // instead of the index (few visible records, index order, no range).
  bool KeyListActive() const { return key_list_active_; }

  // ---- Index key scans and record evaluation (cursor_key_scan.cpp) --------------------
  // One end of a range on the active index: entries compare over the first
  // Length bytes of Key; a null Key leaves that end open.
  struct TKeyBound {
    const uint8_t* Key = nullptr;
    uint16_t Length = 0;
    bool Inclusive = true;
  };
  // Index entries between the bounds, from the pages' record counts.
  int32_t CountKeyRange(const TKeyBound& low, const TKeyBound& high);
  // Sets (after clearing, sized to the physical count) the record of every
  // entry between the bounds.
  void CollectKeyRange(const TKeyBound& low, const TKeyBound& high, TRecordsBitmap& set);
  // The same for the entries whose key keep accepts.
  using TKeyTest = std::function<bool(const uint8_t* key)>;
  void CollectKeyRangeIf(const TKeyBound& low, const TKeyBound& high, const TKeyTest& keep,
                         TRecordsBitmap& set);
  // Appends the record of every entry between the bounds to records, in key
  // order: only the entries between the bounds are visited.
  void CollectKeyRangeRecords(const TKeyBound& low, const TKeyBound& high, std::vector<int32_t>& records);
  // Conditions on the first key field of the active index, in the value
  // order of the expression language: NULL strings order as empty texts,
  // other NULLs satisfy no ordering; <> and NOT BETWEEN hold for NULLs.
  enum class TKeyOperator : uint8_t {
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Between, NotBetween
  };
  struct TKeyCondition {
    TKeyOperator Operator = TKeyOperator::Equal;
    // The value in the field's record form (a string as a zero-terminated
    // text); nullptr is NULL (Equal and NotEqual only).
    const void* Value = nullptr;
    // BETWEEN's upper bound.
    const void* High = nullptr;
    // Leading characters of a string compared (0: the whole value).
    int PartialLength = 0;
  };
  // Makes active the index with the shortest key whose first key field is
  // field and whose case-insensitivity is the wanted one (any for a
  // non-string field, or with force); false, nothing changed, without one.
  bool SelectIndexForField(int16_t field, bool case_insensitive, bool force);
  int32_t ConditionRecordCount(const TKeyCondition& condition);
  void CollectCondition(const TKeyCondition& condition, TRecordsBitmap& set);
  // The records satisfying both conditions on the active index's first
  // field, from one walk over the entries of both key ranges (a range
  // written as two comparisons); false, set untouched, when either is not
  // one key range.
  bool CollectConditionPair(const TKeyCondition& first, const TKeyCondition& second, TRecordsBitmap& set);
  // Appends the records of the entries satisfying condition to records (each
  // key range in key order), visiting only the entries in the condition's
  // key ranges (a prefix compare under a collation locale reads every key).
  void CollectConditionRecords(const TKeyCondition& condition, std::vector<int32_t>& records);
  // Every live record (a scan of the active index, or of the slots in
  // physical order).
  void CollectLiveRecords(TRecordsBitmap& set);
  // Evaluates test on the candidate records of set (every slot unless
  // restricted), clearing deleted ones and those that fail or were deleted
  // by another session meanwhile (8708).  The table read lock is given back
  // after every 1/TableMaxReadLockCount of the records.
  using TRecordTest = std::function<bool(const uint8_t* record, int32_t record_no)>;
  void EvaluateRecords(TRecordsBitmap& set, bool restricted, const TRecordTest& test);

  // ---- Positioning (cursor_positioning.cpp) -------------------------------------------
  void Reposition();
  void SetToBegin() override;
  void SetToEnd() override;
  bool SetToRecNo(int32_t n) override;
  // On row n of the rows the cursor shows, reached by stepping from the
  // nearer end (before the first or after the last when outside).
  void GoToShownRow(int32_t n);
  // The current bookmark (GetKeySize bytes): the key of the current entry, or
  // the physical record number in physical order.
  std::vector<uint8_t> GetBookmark() const override;
  // The same bookmark written to out (GetKeySize bytes), without allocating.
  void CopyBookmark(uint8_t* out) const;
  bool SetToBookmark(const uint8_t* bookmark, bool restore_cracks) override;
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) const;

  // ---- Record read and field values (cursor_record_read.cpp) -------------------------
  void ClearRecordBuffer(uint8_t* buffer) const;
  TReadResult GetCurRecord(uint8_t* buffer, bool edit) override;
  // A copy of the current record for a new row: no RecordID or hash, autoinc
  // fields null, each BLOB a new open BLOB (for writing) with a copy of the
  // bytes (through the installed TCursorBlobs; without them BLOBs stay null).
  TReadResult CloneCurRecord(uint8_t* buffer) override;
  TReadResult GetNextRecord(uint8_t* buffer) override;
  TReadResult GetPriorRecord(uint8_t* buffer) override;
  // A local cursor in physical order makes physical record n its current
  // record and reads it into buffer when it shows it (in its visible set,
  // live and accepted by every active filter, as a walk checks): rrOk.  A
  // record it does not show answers rrNoCurrentRecord, buffer and position
  // unchanged.  Any other cursor raises 9985.
  virtual TReadResult ReadShownRecord(int32_t n, uint8_t* buffer);
  // Brings those of count records (physical numbers) that the visible set
  // holds into the table's cache, under one table read lock: reading them
  // next takes no lock per record that missed the cache.
  virtual void CacheShownRecords(const int32_t* records, std::size_t count);
  // Reads the current record into buffer as stored, the cursor staying on it
  // even when it no longer shows it (after a write without repositioning, a
  // settling read would move on to the next record shown).  A record that
  // cannot be read raises 8708.
  void ReadCurrentInPlace(uint8_t* buffer);
  void ReadCurrentRecord(TReadDirection direction);
  // Forward walks first unless the direction is backward.
  void SettleOnVisible(TReadDirection direction);
  // The fields the cursor shows (its table's unless SetFieldDefs gave it
  // others), numbered from 1.
  int GetFieldCount() const { return static_cast<int>(Shown().size()); }
  const TFieldDescriptor& GetFieldDef(int n) const;
  int FindFieldNo(std::string_view name) const;
  // True when null; value receives the field's bytes (4 or 8 for a BLOB
  // reference) unless it is nullptr.
  bool GetFieldValue(int n, const uint8_t* buffer, void* value) const;
  // value nullptr stores null; strings are zero-terminated texts.
  void SetFieldValue(int n, uint8_t* buffer, const void* value) const;
  // The same without computing the computed fields again.
  void StoreFieldValue(int n, uint8_t* buffer, const void* value) const;

  // Gives field n of the open cursor the in-memory hidden flag and origin
  // (table and column, field number, database) of from; the file keeps
  // neither, so an SQL result sets them on each cursor it opens.
  void SetFieldHiddenAndOrigin(int n, const TFieldDescriptor& from);

  // ---- Shown fields and table fields (cursor_field_view.cpp) -----------------------
  // Gives the open cursor the fields it shows instead of its table's (an SQL
  // statement's live result shows its select list): one definition each, in
  // the order shown, addressed by position.  A stored field's definition
  // keeps the offset of the table field it shows, so values read and set
  // through it are the table record's, and what is written stays the
  // table's record; a definition at a header offset shows RecordID or
  // RecordHash (never set).  A computed definition gets a place after the
  // record, filled by the evaluator installed with SetComputedFieldEvaluator
  // and never written.  The definitions are checked as a table's (10038,
  // 10000); a refused set leaves the cursor as it was.  Closing drops them.
  void SetFieldDefs(std::vector<TFieldDescriptor> fields) override;
  bool HasShownFields() const { return !shown_.empty(); }
  // The table's fields (and the computed fields of SetComputedFields) by
  // table field number, whatever the cursor shows: record work, filters
  // and SQL source columns address these.  -1 is RecordID, -2 RecordHash.
  int GetTableFieldCount() const;
  const TFieldDescriptor& GetTableFieldDef(int n) const;
  // The table field behind the shown field of that name (its origin field
  // number; 0 for none or a computed field).
  int FindUnderlyingFieldNo(std::string_view name) const;
  bool GetTableFieldValue(int n, const uint8_t* buffer, void* value) const;

  // ---- Computed fields (cursor_computed_fields.cpp) ----------------------------------
  // Appends computed fields (each gets the computed flag and a place after
  // the record images' current end) filled by evaluator (the caller keeps
  // it alive while the cursor is open).  The record images grow; what is
  // stored and hashed stays the stored record.
  void SetComputedFields(std::vector<TFieldDescriptor> computed, TComputedFieldEvaluator* evaluator);
  bool HasComputedFields() const { return computed_evaluator_ != nullptr; }
  // For computed fields the definitions already carry (a server-made result
  // cursor's): the evaluator that fills them; nullptr stops filling.
  void SetComputedFieldEvaluator(TComputedFieldEvaluator* evaluator);
  const TComputedFieldEvaluator* ComputedFieldEvaluator() const { return computed_evaluator_; }
  void ComputeFields(uint8_t* record) const;
  uint16_t GetStoredRecordSize() const { return stored_record_size_; }

  // ---- Find, locate and ranges (cursor_find.cpp) -------------------------------------
  bool Find(const uint8_t* key_or_record, uint8_t* out, const TFindOptions& options) override;
  // fields: table field numbers.
  bool Locate(int count, const int16_t* fields, const uint8_t* record, uint8_t* out,
              const TLocateOptions& options) override;
  void SetRange(const TRangeEnd& start, const TRangeEnd& end) override;
  void ResetRange() override;
  void ClearRange();
  bool RangeActive() const { return range_active_; }

  // ---- Index management (cursor_index_management.cpp) -------------------------------
  // The data-lost callback of index builds and restructuring: the cause, a
  // context text, then the stop-asking and continue flags it may change.
  using TDataLostHandler = std::function<void(TDataLossCause cause, const std::string& context,
                                              bool& stop_asking, bool& go_on)>;
  void SetDataLostHandler(TDataLostHandler handler) { data_lost_ = std::move(handler); }
  void DeleteIndex(std::string_view name) override;
  void DeleteAllIndexes() override;
  void DeleteIndexNumber(int n, bool rebuild, bool remove);
  void RebuildPrimaryIndex();
  // On a table this exclusive cursor alone uses (cursor_index_bulk.cpp):
  // adds secondary index d, built from the live records' keys in key order.
  // A unique index's repeated keys are asked about first, the later record
  // each (nullptr: the first one raises 9729); false, with nothing changed,
  // when an answer stops the build; going on removes those records.
  bool BuildSecondaryIndex(const TIndexDescriptor& d, const std::function<bool(int32_t record)>& on_violation);
  // Keys of one index with the records they point to (Order: by key).
  struct TSortedKeys {
    std::vector<uint8_t, TUnfilledAllocator<uint8_t>> Keys;  // each written whole as it is gathered
    std::vector<int32_t> Numbers;
    std::vector<uint32_t> Order;
  };
  // Gathers the keys under index d of count record images (record size bytes
  // each, one after another) lying in slots numbers, as a rebuild writes
  // them; BuildIndexFromKeys then sorts them and fills the primary index
  // (defined and still empty) or adds d as a new secondary index.  A
  // repeated key of a unique index raises 9729 before anything changes.
  void GatherKeys(const TIndexDescriptor& d, const uint8_t* images, const int32_t* numbers, std::size_t count,
                  TSortedKeys& keys);
  void BuildIndexFromKeys(const TIndexDescriptor& d, bool primary, TSortedKeys& keys);
  // The entries of a bulk load: Order lists, in ascending key order, which
  // of the keys (key length bytes each, one after another in Keys) go in;
  // key i points to record Numbers[i].
  struct TBulkEntries {
    const uint8_t* Keys = nullptr;
    const int32_t* Numbers = nullptr;
    const uint32_t* Order = nullptr;
    std::size_t Count = 0;
  };
  // Fills the empty active index bottom-up from the entries
  // (index_bulk_load.cpp).
  void BulkLoadIndex(const TBulkEntries& entries);
  // Orders count keys of the active index (key length bytes each, one after
  // another) by key, equal keys in their given order.
  void SortKeys(const uint8_t* keys, std::size_t count, std::vector<uint32_t>& order) const;
  void SetIndexName(std::string_view name) override;
  // The default primary and full-text definitions over a fresh index file.
  void RebuildIndexes();

  // ---- Look-ups, flushing, locks (cursor_locks.cpp) -----------------------------------
  bool FieldExists(std::string_view name) const;
  const TFieldDescriptor& FindFieldDef(std::string_view name) const;
  // -1 RecordID, -2 RecordHash, the table field's position, 0 for none.
  int FindTableFieldNo(std::string_view name) const;
  void FlushBuffers(const TFlushRequest& request) override;
  void Resync() override;
  void LockTable() override;
  void UnlockTable() override;
  bool LockSemaphore(int32_t n) override;
  bool UnlockSemaphore(int32_t n) override;
  int64_t GetTableSize() const override;
  void SetToCursor(TDataCursor& other) override;
  void FlushOSBuffers() override;

  // ---- Record blocks (cursor_record_blocks.cpp) ---------------------------------------
  // As the server runs them for remote clients (cursor.h).
  uint16_t ReadFirstRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadNextRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadPriorRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadLastRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadAbsoluteRecordBlock(int32_t record_no, int32_t count, TRecordBlock& block) override;
  uint16_t ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, bool return_to_bookmark,
                                   int32_t count, TRecordBlock& block) override;
  void RefreshRecordBlock(TRecordBlock& block) override;
  int32_t AddRecordBlock(uint8_t* record, uint8_t* bookmark, const std::vector<TBlockFieldValue>& values) override;
  int32_t UpdateRecordBlock(uint8_t* record, uint8_t* bookmark,
                            const std::vector<TBlockFieldValue>& values) override;
  int32_t DeleteRecordBlock(TRecordBlock& block) override;

  // ---- Record write (cursor_record_write.cpp) ----------------------------------------
  void InitNewRecord(uint8_t* buffer) const;
  void AppendRecord(uint8_t* buffer, const TAppendOptions& options) override;
  void AppendRecord(uint8_t* buffer) { AppendRecord(buffer, TAppendOptions{}); }
  void ModifyRecord(uint8_t* buffer, const TModifyOptions& options) override;
  void ModifyRecord(uint8_t* buffer) { ModifyRecord(buffer, TModifyOptions{}); }
  void CancelRecord() override;
  void DeleteRecord(const uint8_t* buffer, bool reposition = true) override;
  // ---- Put-off record hashes (cursor_deferred_hashes.cpp) ----------------------------------
  // A modify with DeferHash, in a transaction, of a local table without
  // BLOB fields, triggers or an index over RecordHash, by a cursor that is
  // not a working copy, leaves the record's RecordHash as the buffer held
  // it and notes the record; the noted records' hashes are digested in one
  // run (DigestBuffers) when kDeferredHashRun are noted, and before anything
  // could read them: any other write or read of a noted record by this
  // cursor, its resync or close, and through the table any read of those
  // records, a flush or a commit.  The table drops them with its cached
  // blocks (a rollback).
  static constexpr std::size_t kDeferredHashRun = 16;
  // Digests the noted records' hashes into their cached slots (and into the
  // cursor's copy of the current record when it is one of them).
  void StoreDeferredHashes() {
    if (deferred_hashes_.Count > 0) StoreDeferredHashRun();
  }
  // Forgets the noted records: their blocks are about to be dropped.
  void DropDeferredHashes();
  // A session's record locks are shared by its cursors; each cursor notes
  // the ones it took, and its writes and cancels release only those.
  // Every write asks whether it holds the record's lock and releases it
  // after: a cursor that took none, on a record no lock of the session holds
  // (a statement's writes under its transaction's whole-table lock), is
  // answered inline.
  void LockRecord(int32_t n);
  void UnlockRecord(int32_t n) {
    if (Exclusive || (held_locks_.empty() && !table_->IsRecordLocked(n))) return;
    ReleaseRecordLock(n);
  }
  bool HoldsRecordLock(int32_t n) const {
    return !held_locks_.empty() && std::find(held_locks_.begin(), held_locks_.end(), n) != held_locks_.end() &&
           table_->IsRecordLocked(n);
  }
  TLockProtocol GetLockProtocol() const;
  // The record as it was before the edit being posted (empty outside one).
  const std::vector<uint8_t>& OldRecord() const { return old_rec_; }
  void RequireWritable() const;
  void SetRecordWriteHooks(TRecordWriteHooks* hooks) { hooks_ = hooks; }
  TRecordWriteHooks* RecordWriteHooks() const { return hooks_; }
  // What a higher layer keeps for this cursor until it closes
  // (cursor_attachment.h); setting one frees the one before.
  TCursorAttachment* Attachment() const { return attachment_.get(); }
  void SetAttachment(std::unique_ptr<TCursorAttachment> attachment) { attachment_ = std::move(attachment); }

  // Brackets one operation that reads the table: the table read lock taken by
  // the first page or record read that misses the cache is held to its end.
  class TReadScope {
   public:
    explicit TReadScope(TDataCursor* cursor) : cursor_(cursor) { cursor_->BeginRead(); }
    ~TReadScope() { cursor_->EndRead(); }
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

   private:
    TDataCursor* cursor_;
  };

 protected:
  friend class TRemoteCursor;
  friend class TBulkAppend;
  friend class TTableAlter;
  friend class TAlteredIndexRebuild;
  // The base of a remote cursor (cursor_remote.h), on a remote database.
  struct TRemoteForm {};
  TDataCursor(TDataDirectory* database, TRemoteForm);
  // How a field's part of a key is written.
  enum class TKeyPartKind : uint8_t {
    RecordID,    // the record's RecordID
    RecordHash,  // the record's 16-byte hash
    Integer,     // a four-byte integer, date or time, read where it lies
    String,      // encoded from where it lies, padded to its width
    Encoded,     // any other value, copied out and encoded by its type
    Absent,      // no such field: the part is zeros
  };
  struct TKeyPart {
    TKeyPartKind Kind = TKeyPartKind::Absent;
    uint16_t At = 0;      // the part's flag byte in the key
    uint16_t Size = 0;    // the value bytes after it
    uint16_t Offset = 0;  // the field in the record (its null flag)
  };
  struct TKeyPlan {
    std::array<TKeyPart, kMaxIndexFields + 1> Parts{};
    uint8_t PartCount = 0;
    uint16_t FieldsEnd = 0;  // the bytes the fields' parts take
    bool TrailingRecordID = false;
  };
  struct TActiveIndex {
    uint8_t Number = kNoIndexYet;
    std::string Name;
    uint16_t KeyLength = 0;
    uint8_t FieldCount = 0;
    std::array<int16_t, kMaxIndexFields + 1> Fields{};
    std::array<uint8_t, kMaxIndexFields + 1> Descending{};
    bool IndexDescending = false;
    bool CaseInsensitive = false;
    bool Unique = false;
    uint8_t Compression = 0;
    bool NoCounts = false;
    std::array<const TFieldDescriptor*, kMaxIndexFields + 1> FieldDefs{};
    // Decided when the index is loaded: no field is descending, so its keys
    // order as plain bytes (one memcmp) unless StringKeys and the cursor
    // compares strings by a locale.
    bool PlainBytes = true;
    bool StringKeys = false;
    // The key's layout as BuildIndexKey writes it (see WalkKeyLayout), planned
    // when the index is loaded (PlanKeyParts): Parts[1..PartCount] are the
    // fields whose parts fit, each with how its value is written, where its
    // part lies and where the field lies in the record, so a key is built
    // without walking the layout and asking each field's type again.
    TKeyPlan Plan;
    // Makes this state a copy of from. Entries past FieldCount are clear in
    // every state, so of the arrays only the used entries are copied (a whole
    // copy is some 1,400 bytes, and a record write switches index often).
    // Every switch, keep and reset goes through here: a member added above
    // must be added to it, and it fails to compile until it is.
    void CopyFrom(const TActiveIndex& from);
  };
  // An index's state as it was last loaded, with the index file and its
  // count of definition changes then: a record write switches to every index
  // and back, and a switch to an index whose definitions have not changed
  // since copies this instead of reading its definition again.
  struct TLoadedIndex {
    TActiveIndex State;
    const TIndexFileBase* File = nullptr;
    uint64_t DefinitionChanges = 0;
  };
  // A leaf position found by a walk, not yet stored into the cursor.
  struct TWalkPos {
    std::unique_ptr<TPage> Page;
    int Entry = 0;
    int64_t Ordinal = 0;
    // The leaf entry's value (its record number), also when the descent
    // copied no leaf.
    int32_t Value = 0;
    // Page is the cursor's copy of its current leaf, lent to a move while
    // the cached leaf is unchanged; it goes back unless the move stores it.
    bool Lent = false;
  };
  enum class TStep { Ok, Fail, Restart };

  void LoadActiveIndexDef();
  // Clears the active index state to that of index number (no fields).
  void ResetActiveIndex(uint8_t number);
  // Makes index n's kept state the active one when the definitions have not
  // changed since it was loaded; false when it must be loaded.
  bool RestoreLoadedIndex(uint8_t n, const TIndexFileBase* file, uint64_t definition_changes);
  void KeepLoadedIndex(uint8_t n, const TIndexFileBase* file, uint64_t definition_changes);
  // Key work on one index's own state (the active index's, or another's
  // from IndexState) without making it the active index: a record write
  // builds and inserts the key of every index.
  // The state of index slot n: the active one, or the state kept from its
  // last load (loaded first when its definitions changed since).  It stays
  // valid until the next SetActiveIndex or IndexState call.
  const TActiveIndex& IndexState(uint8_t n);
  void BuildIndexKey(const TActiveIndex& index, const uint8_t* record, uint8_t* key) const;
  int CompareIndexKeys(const TActiveIndex& index, const uint8_t* a, const uint8_t* b, uint16_t length) const;
  bool KeysOrderAsBytes(const TActiveIndex& index) const {
    return index.PlainBytes && (locale_id_ == 0 || !index.StringKeys);
  }
  // Every key insert comes here (virtual: a test cursor fails one on purpose).
  virtual void InsertIndexKey(const TActiveIndex& index, const uint8_t* key, int32_t record_no);
  // Whether the index holds an entry with exactly this key (a descent of
  // the write's own, no walk position).
  bool IndexHoldsKey(const TActiveIndex& index, const uint8_t* key);
  [[noreturn]] void RaiseKeyViolation(const TActiveIndex& index) const;
  uint16_t FieldKeySize(int i) const { return FieldKeySize(idx_, i); }
  uint16_t FieldKeySize(const TActiveIndex& index, int i) const;
  bool IsStringKeyField(int i) const { return IsStringKeyField(idx_, i); }
  bool IsStringKeyField(const TActiveIndex& index, int i) const;
  // The layout of the active index's key as BuildKey writes it, walked by
  // BuildKey and RecordIDKeyOffsets (cursor_keys.cpp): part(i, at, size)
  // for each field i in order whose part (a flag byte at `at`, then size
  // value bytes) fits the key length; the fields stop at the first that
  // does not.  A non-unique index's key ends in the record's RecordID at
  // KeyLength - 4 when those four bytes fit after the fields.
  struct TKeyLayoutEnd {
    uint32_t FieldsEnd;      // the bytes the fields' parts take
    bool TrailingRecordID;
  };
  template <class Part>
  TKeyLayoutEnd WalkKeyLayout(const TActiveIndex& index, Part&& part) const;
  // Plans the active index's key parts (TActiveIndex::Plan) from its fields.
  void PlanKeyParts();
  int CompareEntry(TPage* page, int a, const uint8_t* key, uint16_t length) const;

  // Walk helpers (btree_search.cpp).
  // A page copy for a walk position (the spare one when there is one).
  TPage* NewPageCopy();
  // Descends to the leaf for key: exact mode takes the equal entry or the last
  // entry below it, nearest mode the equal entry or the first one above.
  // Without copy_leaf only found and the leaf entry's value are answered (no page copy).
  TStep Descend(const uint8_t* key, uint16_t length, bool nearest, TWalkPos& pos, bool& found,
                bool copy_leaf = true);
  TStep DescendEdge(bool last, TWalkPos& pos);
  // GoFirst (last false) and GoLast.
  void GoEdge(bool last);
  TStep StepNext(TWalkPos& pos);
  TStep StepPrior(TWalkPos& pos);
  bool EntryVisible(TWalkPos& pos);
  bool EntryInRange(TWalkPos& pos, bool check_start, bool check_end);
  TStep StepVisible(TWalkPos& pos, bool forward);
  void StorePos(TWalkPos& pos);
  void LoadCurrentPos(TWalkPos& pos, bool& restart);
  // The cursor's copy of its current leaf still holds the cached leaf's
  // bytes: the cached leaf keeps the use stamp it was copied at.
  bool LeafCopyIsCurrent() const;
  // MoveBy(1) where the next visible entry within the range lies on the
  // current leaf, stepped on the cursor's own copy while it is current;
  // false (nothing moved) when the step needs the full walk.
  bool StepNextInLeaf();
  // Gives a lent leaf copy back to the cursor (a move that stores no position).
  void ReturnLentLeaf(TWalkPos& pos);
  // Before a walk steps off a lent leaf: the copy goes back and the walk
  // takes a page of its own.
  void TakeOwnPage(TWalkPos& pos);
  int32_t EntryRecordNo(const TWalkPos& pos) const;
  void BeginRead();
  void EndRead();
  TStep RangeEdge(bool last, int64_t& ordinal);
  // The first entry of the active index (key order) for which the bound's
  // low side holds (upper false) or its high side fails (upper true).
  TStep SeekBound(const TKeyBound& bound, bool upper, TWalkPos& pos, bool& found);
  // Calls visit(key, record) for each entry between the bounds in key order;
  // a walk that meets another session's change calls restart() and starts
  // again (restart() also comes first).
  template <class Restart, class Visit>
  void WalkKeyRange(const TKeyBound& low, const TKeyBound& high, Restart restart, Visit visit);
  bool PastHigh(const uint8_t* key, const TKeyBound& high) const;
  // Records of one read-ahead run in physical order (cursor_lifecycle.cpp).
  uint32_t VisibleRunLength(uint32_t file_count, TReadDirection direction) const;
  // While a filter's record set is built (EvaluateRecords), the run is that
  // of the records the build reads from At on: all of them (Set nullptr) or
  // the set records of a restricted build; At 0 when no build runs.
  struct TBuildRun {
    const TRecordsBitmap* Set = nullptr;
    int32_t At = 0;
  };
  TBuildRun build_run_;
  uint32_t BuildRunLength(uint32_t file_count, TReadDirection direction) const;
  // The deleted-record list walked by appends (cursor_pages.cpp): the slot
  // last taken from it, and the direction of a slot's read while the list
  // runs through consecutive slots (as a delete of many records leaves it).
  int32_t last_list_slot_ = 0;
  TReadDirection list_run_ = TReadDirection::None;
  // Filter sets (cursor_filters.cpp).
  bool AnyFilterActive() const;
  void BuildFilterSet(TCursorFilter* filter);
  void CombineSets();
  void BuildSortedKeyList();
  // Takes record_no's entry out of the sorted key list and, when visible,
  // puts it back under the record's current key.
  void UpdateSortedKeyList(int32_t record_no, const uint8_t* record, bool visible);
  // Key-list mode (cursor_key_list.cpp): bitmap navigation in index order
  // with a non-empty sorted key list of the active index.  Positions are list
  // indexes; each list entry is found in the tree by its key.
  bool KeyListMode() const;
  // The visible entry next to the one pos stands on in the wanted direction.
  TStep KeyListStep(TWalkPos& pos, bool forward);
  // The first list index whose key is not below key over length.
  std::size_t KeyListLowerBound(const uint8_t* key, uint16_t length) const;
  // The list index of the current entry (exact) or of the first entry
  // above it.
  std::size_t CurrentKeyListIndex(bool& exact) const;
  // Positions pos on list entry i; a list that no longer matches the index is
  // dropped (Restart with KeyListMode() false).
  TStep PositionOnKeyListEntry(std::size_t i, TWalkPos& pos);
  // Makes list entry i current with the given crack flags; false when the
  // list was dropped and the caller must walk the index instead.
  bool GoToKeyListEntry(std::size_t i, bool bof, bool eof);
  bool KeyListGoEdge(bool last);
  bool KeyListMoveBy(int64_t n);
  bool KeyListSearch(const uint8_t* key, uint16_t length, bool nearest, bool& found);
  bool KeyListGoToOrdinal(int64_t target);

  // A step of steps records forward or backward in physical order, over the
  // visible set; past its end the cursor stays put with EOF (BOF) set.
  // Inline: a scan's GetNextRecord takes it without a call.
  void StepPhysical(bool forward, int32_t steps) {
    int32_t r = phys_recno_;
    const bool found = forward ? visible_.FindNext(r, steps) : visible_.FindPrior(r, steps);
    if (found) phys_recno_ = r;
    bof_ = !found && !forward;
    eof_ = !found && forward;
  }
  // SettleOnVisible's walk to the nearest visible record, out of line so
  // that a plain scan's step runs only SettleOnVisible's own checks.
  void WalkToVisible(TReadDirection direction);

  // The page updates below a key insert or delete (btree_update.cpp): each
  // works on the page at `level` of the descent's path, whose pages are
  // those of index `index` (PageRemove: the active index).
  void PageInsert(const TActiveIndex& index, TDescentPath& path, int level, TPage* page, const uint8_t* key,
                  int32_t count, int32_t value);
  // An over-full page gives the upper half of its entries to a new right
  // neighbour, which its parent (or a new root) then takes.
  void SplitPage(const TActiveIndex& index, TDescentPath& path, int level, TPage* page);
  void PageRemove(TDescentPath& path, int level, TPage* page);
  // An interior page below the root left with fewer entries than half its
  // capacity takes entries from a sibling under the same parent, or merges
  // into it when both fit in one page.
  void RebalanceShortPage(TDescentPath& path, int level, TPage* page);
  void UpdateSeparators(const TActiveIndex& index, const TDescentPath& path, int level, const uint8_t* key);
  bool Overfull(TPage* page) const;
  TPage* LoadPathPage(int32_t n) { return LoadPathPage(idx_.Number, n); }
  TPage* LoadPathPage(uint8_t index, int32_t n);
  // LoadPathPage's way through GetIndexPage, for a page the cache does not
  // hand out as it stands.
  TPage* FetchPathPage(uint8_t index, int32_t n);

  // Record helpers.
  static void PutLE32Record(uint8_t* record, int32_t n);
  TReadResult CopyOut(uint8_t* buffer);
  void CheckConstraints(const uint8_t* record) const;
  // Notes of fields_ what every new record and record write would otherwise
  // find out field by field: whether any field is required or bounded,
  // whether any is an autoinc field and whether any has a default value.
  // Called wherever fields_ is set.
  void NoteFieldTraits();
  void StoreRecordHash(uint8_t* record) const;
  // Puts alike's RecordHash into record when record's stored bytes after
  // the header are alike's (see TAppendOptions::HashedAlike); false when
  // the record's hash is still to be computed.
  bool TakeRecordHash(uint8_t* record, const uint8_t* alike) const;
  bool SameStoredState(const uint8_t* a, const uint8_t* b) const;
  void FlushAfterWrite(bool index_changed, bool blob_changed);
  // The BLOB references a deleted slot keeps: those of the record as its
  // freed BLOBs were written, without a revision where the stored record
  // had no value.
  void KeepDeletedBlobStamps(uint8_t* slot, const uint8_t* written, const uint8_t* stored) const;
  // Where a key insert put its entry in the active index: the leaf, the
  // entry and its ordinal (Block 0: not known, as after a split).
  struct TInsertedEntry {
    uint8_t Index = 0;
    int32_t Block = 0;
    int Entry = 0;
    int64_t Ordinal = 0;
  };
  // Lands on record n after a write; an append passes where its key went in
  // the active index, so the cursor lands there without a key search when
  // nothing (filters, a range, equal keys) could make the search land
  // elsewhere.
  void PositionOnRecord(int32_t n, const uint8_t* record, const TInsertedEntry* inserted = nullptr);
  bool PositionOnInsertedEntry(int32_t n, const TInsertedEntry& inserted);
  // Reads the record the cursor landed on (without reading ahead); from EOF
  // it goes to the last one.
  void LandOnRecord();
  void AddIndex(TIndexDescriptor d, bool primary, bool drop_duplicates) override;
  // The full-text parameters of a table just created, written into its
  // index file before the creating cursor closes.
  void CreateTableFiles(const TTableDefinition& definition, const TTableCreateOptions& options);
  void WriteCreatedTextIndexParams(const TTableCreateOptions& options);
  void InsertLiveRecordKeys(bool count);
  // Bytes of the key fields of an index (has-value bytes included, no
  // RecordID suffix) and their count; unknown and BLOB fields raise.
  uint32_t KeyFieldBytes(const TIndexDescriptor& d, const std::string& name, int& count,
                         const std::function<const TFieldDescriptor*(int16_t)>& find) const;
  // The key state slot of an index not yet defined in the file (one being built).
  static constexpr uint8_t kBuildSlot = 254;
  void LoadIndexState(const TIndexDescriptor& d, uint8_t number);
  void FreeIndexTree(int32_t page_no, int depth);
  // Takes a record that breaks a unique index out of the table: its keys
  // out of every index but those in without_keys (which never got them),
  // its full-text words (unless slot 31 is among them) and BLOBs released,
  // its slot freed.
  void DropRecordOnKeyViolation(const uint8_t* record, int32_t n, std::bitset<kIndexSlotCount> without_keys = {});
  // The live records' keys of the active index, their record numbers and
  // their order by key (cursor_index_bulk.cpp).
  void CollectSortedKeys(TSortedKeys& out);
  // Bulk-loads the active index with the sorted keys but those of the
  // records in skipped (sorted).
  void LoadSortedKeys(const TSortedKeys& sorted, const std::vector<int32_t>& skipped);
  bool FieldsMatch(int count, const int16_t* fields, const uint8_t* a, const uint8_t* b, int partial,
                   bool case_insensitive) const;

  TDataDirectory* database_;
  THandleRegistration<TDatabaseCursor> handle_;
  std::unique_ptr<TCachedUpdateCopy> cached_updates_;
  TDataTable* table_ = nullptr;
  std::string table_name_;
  std::string display_name_;
  bool open_ = false;
  std::array<uint32_t, 3> change_counts_{};
  bool read_locked_ = false;
  bool writing_ = false;
  std::vector<int32_t> held_locks_;  // the record locks this cursor took
  // UnlockRecord past its inline checks: forgets the note, releases the lock.
  void ReleaseRecordLock(int32_t n);
  int read_depth_ = 0;
  int32_t locale_id_ = 0;
  std::array<uint8_t, 256> collation_{};
  uint16_t record_size_ = 0;
  uint16_t stored_record_size_ = 0;
  TComputedFieldEvaluator* computed_evaluator_ = nullptr;
  mutable bool computing_ = false;
  std::vector<TFieldDescriptor> fields_;
  // What NoteFieldTraits found of fields_: a write looks at no field's
  // constraints, or for no autoinc value, and a new record for no default,
  // when none has any.
  struct TFieldTraits {
    bool Constrained = false;
    bool AutoInc = false;
    bool Defaulted = false;
  } field_traits_;
  // The fields shown instead of fields_ (empty: fields_ are shown), and the
  // record size before their computed places.
  std::vector<TFieldDescriptor> shown_;
  uint16_t shown_base_record_size_ = 0;
  const std::vector<TFieldDescriptor>& Shown() const { return shown_.empty() ? fields_ : shown_; }
  static bool ReadFieldValue(const TFieldDescriptor& field, const uint8_t* buffer, void* value);
  TProgressHandler progress_;
  TSteppedProgressHandler stepped_progress_;
  TLogHandler log_handler_;

  TActiveIndex idx_;
  // Indexes loaded since the cursor last reloaded its definitions (a reload
  // is asked for by setting idx_.Number to kNoIndexYet, which forgets them:
  // the table's fields may have changed too).
  std::array<std::unique_ptr<TLoadedIndex>, kIndexSlotCount> loaded_indexes_;
  // The record bytes every index's key is built from, as byte ranges, with
  // the index file, its count of definition changes and its index count they
  // were gathered at; forgotten with the loaded indexes.
  struct TKeySourceRanges {
    const TIndexFileBase* File = nullptr;
    uint64_t DefinitionChanges = 0;
    int IndexCount = -1;
    std::vector<std::pair<uint32_t, uint32_t>> Ranges;  // offset, length
    // Some key is built from the RecordHash.
    bool HoldsRecordHash = false;
  };
  // key_source_ranges_ as the indexes are now defined; nullptr while a
  // reload is pending.
  const TKeySourceRanges* KeySourceRanges();
  // SameKeySourcesOfAll by ranges KeySourceRanges gave (nullptr: not the same).
  static bool SameKeySources(const TKeySourceRanges* ranges, const uint8_t* a, const uint8_t* b);
  TKeySourceRanges key_source_ranges_;
  std::unique_ptr<TPage> cur_page_;
  // The copy the last stored position replaced, reused by the next walk so a
  // step does not allocate and clear a page.
  std::unique_ptr<TPage> spare_page_;
  int cur_entry_ = 0;
  int64_t ordinal_ = 0;
  int32_t phys_recno_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  int64_t range_first_ = 0;
  int64_t range_last_ = 0;
  bool range_active_ = false;
  std::vector<uint8_t> range_start_;
  std::vector<uint8_t> range_end_;
  bool bitmap_nav_ = false;
  TRecordsBitmap visible_;
  // Whether the walk in physical order may take a record the visible set
  // shows without testing the filters on it again: every active filter is
  // answered by index ranges alone, and its set was built from the table as
  // it stood at the data file's counts exact_ (both counts as in TCopyState),
  // but for the records this cursor wrote since (exact_written_). Any other
  // write, by this cursor or another, moves a count past exact_ and the walk
  // tests every record again until the sets are built anew.
  struct TExactSets {
    bool Valid = false;
    uint32_t Changes = 0;
    uint64_t Writes = 0;
  };
  bool filters_full_ = false;
  TExactSets exact_{};
  TRecordsBitmap exact_written_;
  // The sets were just built from the table: they are exact as it stands.
  void MarkSetsExact();
  // The visible set's mark for record n is its filters' answer for it now.
  bool ShownIsExact(int32_t n) const;
  // After this cursor's own write of record n, begun with the counts at
  // before: the sets stay exact but for n.
  void NoteOwnWrite(int32_t n, const TExactSets& before);
  TExactSets CurrentCounts() const;
  int32_t filtered_count_ = 0;
  std::vector<std::unique_ptr<TCursorFilter>> filters_;
  TRecordsBitmap range_set_;
  bool key_list_active_ = false;
  uint8_t key_list_index_ = kNoIndexYet;
  struct TKeyListEntry {
    std::vector<uint8_t> Key;
    int32_t RecordNo = 0;
  };
  std::vector<TKeyListEntry> key_list_;
  // The list index of the current entry when it was last positioned; a hint
  // checked against the current record before use.
  std::size_t key_list_pos_ = 0;
  // The last key range CollectKeyRange walked into a set (its bounds' bytes,
  // index, entry count and the table's counts then): a key list for exactly
  // those records is walked from the index again instead of read from them.
  struct TWalkedRange {
    bool Valid = false;
    uint8_t Index = 0;
    int32_t Entries = 0;
    TExactSets At{};
    std::vector<uint8_t> Low, High;
    TKeyBound LowBound, HighBound;
  };
  TWalkedRange walked_range_;
  void NoteWalkedRange(const TKeyBound& low, const TKeyBound& high, int32_t entries);
  // Fills key_list_ from walked_range_ when it holds exactly the visible records.
  bool KeyListFromWalkedRange();
  mutable std::vector<uint8_t> zero_key_;
  // BuildKey's copy of a long field value.
  mutable std::vector<uint8_t> key_scratch_;
  // &fields_[i] for every field, in order: the list the record hash masks
  // BLOB fields by (made again when fields_ is replaced).
  mutable std::vector<const TFieldDescriptor*> hash_fields_;
  uint32_t page_reads_ = 0;
  // The writes themselves, without triggers (cursor_record_write.cpp); the
  // public operations wrap them with triggers and the record-error hook
  // (cursor_record_events.cpp).
  void AppendRecordOnce(uint8_t* buffer, const TAppendOptions& options);
  // An exclusive cursor's appends to a table that was empty when they began
  // go into a run (cursor_append_run.cpp) whose index keys are built when the
  // table is next read, flushed or closed; false when this append cannot.
  bool AppendToRun(uint8_t* buffer, const TAppendOptions& options);
  void EndAppendRun();
  std::unique_ptr<TBulkAppend> append_run_;
  void ModifyRecordOnce(uint8_t* buffer, const TModifyOptions& options);
  // Put-off record hashes (cursor_deferred_hashes.cpp).
  bool DefersHash(const TModifyOptions& options) const;
  // Notes record n, whose slot stays pinned until its hash is in.
  void NoteDeferredHash(int32_t n, TRecord* slot);
  void StoreDeferredHashRun();
  // Before record n is read or written again.
  void StoreDeferredHashesOf(int32_t n) {
    if (deferred_hashes_.Count > 0 && n >= deferred_hashes_.First && n <= deferred_hashes_.Last) StoreDeferredHashRun();
  }
  void StorePendingHashes() override { StoreDeferredHashes(); }
  void DropPendingHashes() override { DropDeferredHashes(); }
  struct TDeferredHashes {
    std::array<int32_t, kDeferredHashRun> Records{};
    std::array<TRecord*, kDeferredHashRun> Slots{};
    std::size_t Count = 0;
    // The lowest and highest of Records.
    int32_t First = 0;
    int32_t Last = 0;
  };
  TDeferredHashes deferred_hashes_;
  void DeleteRecordOnce(const uint8_t* buffer, bool reposition);
  bool RecordEventsOn() const;
  void FireTrigger(TTriggerKind kind, uint8_t* record, uint8_t* old_record, int32_t record_no);
  // Reports a failed write; true when the hook asks for a retry.  Abort
  // raises the silent abort exception.
  bool RetryAfterRecordError(TRecordErrorKind kind, const std::exception& error, uint8_t* record,
                             int32_t record_no);

  std::vector<uint8_t> cur_rec_;
  // What the last read of cur_rec_ found: the record, and the data file's
  // change and write counts then.  While all three stand the copy is the
  // record as stored (CopyIsFresh): any write to the table by any cursor,
  // undo or drop of its cache, or another session's change seen under a lock
  // moves a count.  Record 0: no fresh copy.
  struct TCopyState {
    int32_t Record = 0;
    uint32_t Changes = 0;
    uint64_t Writes = 0;
  };
  TCopyState copy_state_{};
  // n: the cursor's physical record number.
  bool CopyIsFresh(int32_t n) const;
  std::vector<uint8_t> old_rec_;
  std::vector<uint8_t> work_;
  // A modify's copy of the record as stored, and the keys a write builds:
  // kept between writes so a write allocates nothing.
  std::vector<uint8_t> stored_rec_;
  std::vector<uint8_t> new_key_;
  std::vector<uint8_t> old_key_;
  TRecordWriteHooks* hooks_ = nullptr;
  std::unique_ptr<TCursorAttachment> attachment_;
  TDataLostHandler data_lost_;
  const TFieldValueConverter* converter_ = nullptr;

  // Set around the key insert of an append that lands on its record:
  // InsertKey then notes in inserted_ where the entry went.
  bool track_insert_ = false;
  TInsertedEntry inserted_{};
  // Set around the key inserts of a record write that checks a unique index:
  // InsertKey refuses a key the index holds (the write's journal takes back
  // what the descent changed), so the check needs no descent of its own.
  bool insert_unique_ = false;
};

}  // namespace tarn
