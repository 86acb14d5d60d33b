// TDataCursor: one user's handle on one table of an open database (local
// sessions): the local implementation of the cursor interface (cursor.h).
// What every cursor holds alike (identity, record layout, field values, the
// index definitions and keys, the filter list, position facts, handlers) is
// its base's (cursor_base.h); this class adds the work on the table's files:
// the B-tree, pages and record slots, record sets, record reads and writes,
// and the whole-table maintenance.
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
#include "db/table/cursor_base.h"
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
class TPutOffKeys;
struct TKeptKey;
struct TAlterTableRequest;
class TRemoteCursor;
class TOpenBlobs;
class TBlobCursorHost;

class TDataCursor : public TCursorBase,
                    public TTableFileCursor,
                    private TPendingRecordHashes {
 public:
  // A local cursor (a remote database's cursors are TRemoteCursor: see
  // NewCursor in cursor_factory.h); a remote database raises 10xxx.
  explicit TDataCursor(TDataDirectory* database);
  ~TDataCursor() override;

  // ---- Life cycle (cursor_lifecycle.cpp) ---------------------------------------------
  // A repair open checks no header and positions nowhere.
  void OpenCursor(bool for_repair = false) override;
  void CloseCursor() override;
  // The cursor's BLOB operations on the table's BLOB file (cursor_blobs.h).
  std::unique_ptr<TOpenBlobs> NewOpenBlobs(TBlobCursorHost& host) override;

  // ---- Table-level operations (cursor_table_create.cpp) ---------------------------------
  // On a closed cursor: creates the table named by the cursor and leaves the
  // cursor closed.
  void CreateTable(TTableCreateOptions options, std::vector<TFieldDescriptor> fields,
                   int secondary_count, std::vector<TIndexDescriptor> indexes) override;
  void DeleteTable() override;
  void RenameTable(std::string_view new_name) override;
  // On an open exclusive cursor.
  void EmptyTable() override;

  // ---- Keys of non-unique indexes put off by appends (cursor_put_off_keys.cpp) ------
  // While on, and the cursor's table is in a transaction, an append that
  // does not land on its record keeps its keys of non-unique indexes
  // (TPutOffKeys); the table inserts them, sorted, before anything reads
  // it.  An append that fails takes its own kept keys back.  Off inserts
  // what is kept.
  void PutOffKeys(bool on);
  // How many keys are kept (the owner inserts them when they grow too many).
  std::size_t PutOffKeyCount() const;
  // Inserts the kept keys now (before a commit); raises when an insert of
  // kept keys failed earlier, so that a transaction missing keys never
  // commits.
  void InsertPutOffKeys();
  // Forgets the kept keys (before the transaction is rolled back).
  void DropPutOffKeys();

  // ---- Change detection (cursor_lifecycle.cpp) -------------------------------------
  void SnapshotChangeCounts();
  bool HasTableChanged() const;
  void ResyncIfChanged() override;
  void CheckForChanges() override;
  // The table write lock around a record change (nothing for an exclusive
  // cursor or inside a transaction); a change by another session found on
  // the way refreshes the cursor's counts and position first.
  void BeginWrite();
  void EndWrite();
  bool ReadLockTable() final;
  void ReadUnlockTable() final;
  // (cursor_blobs.cpp)
  const TTextIndexParams& LoadTextIndexParams(TTextIndexParamState& kept) override;
  void SaveTextIndexParams(TTextIndexParamState& kept) override;

  // ---- Table information and handlers (table_info.cpp) --------------------------------
  // The data header of the cursor's table: the open table's own (this
  // cursor's, or the database's when another cursor has it open), else read
  // from its file with the format checked (12035 older, 12036 foreign); a
  // closed remote cursor asks the server.  An encrypted table's password is
  // found in the session or asked for (10498).  Returns the password text.
  std::string GetDataHeader(uint8_t* header) override;

  // ---- Transfers: the expression layer's work, run on this cursor ------------------------
  int32_t ImportTable(const TTextTransfer&, const TLocalWork<int32_t>& local) override { return local(*this); }
  int32_t ExportTable(const TTextTransfer&, const TLocalWork<int32_t>& local) override { return local(*this); }
  std::vector<uint8_t> SaveToStream(uint8_t, const std::function<void(int percent)>&,
                                    const TLocalWork<std::vector<uint8_t>>& local) override {
    return local(*this);
  }
  void LoadFromStream(const uint8_t*, std::size_t, uint8_t, const TCachedUpdateErrorHandler&,
                      const std::function<void(int percent)>&, const TLocalWork<void>& local) override {
    local(*this);
  }
  bool ReportsLoadedChanges() const override { return true; }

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

  // ---- TTableFileCursor ----------------------------------------------------------------
  void LogMessage(const std::string& line) override { ReportLogLine(line); }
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
  // Record n pinned for a write that replaces all its bytes: the cached
  // record when there is one, else a slot whose disk image is not read.
  bool GetRecordBufferToOverwrite(int32_t n, TRecord*& record);
  void ReleaseRecordBuffer(TRecord* record);
  // The slot the next append takes: the head of the free list, or a new one
  // at the end (always at the end for a working copy).
  int32_t NextRecordSlot() const;
  TRecord* AllocRecordSlot();
  void FreeRecordSlot(TRecord* record);

  // ---- Active index and keys (cursor_keys.cpp) ---------------------------------------
  // Makes index n active (SetActiveIndex) and re-positions on the current
  // record.
  void SelectIndex(uint8_t n);
  bool CurrentKeyMatches(const uint8_t* key, uint16_t length);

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
  // Answered inline in physical order under the visible set (a walk's every
  // step and write ask it several times): the record the walk stands on, or
  // 0 when the cursor shows none.  Otherwise out of line.
  int32_t GetPhysicalRecNo() const final {
    if (IsPhysicalOrder() && bitmap_nav_) return filtered_count_ == 0 ? 0 : phys_recno_;
    return PhysicalRecNoOutOfLine();
  }
  int32_t PhysicalRecNoOutOfLine() const;
  // Number of index pages read (cache requests) since the counter was reset.
  uint32_t PageReads() const { return page_reads_; }
  void ResetPageReads() { page_reads_ = 0; }
  // Number of records EvaluateRecords tested one by one (each a record read)
  // since the counter was reset.
  uint32_t RecordsEvaluated() const { return records_evaluated_; }
  void ResetRecordsEvaluated() { records_evaluated_ = 0; }
  // Number of records read at the current entry of an index (each one
  // record read where the index's order is not the records' own) since the
  // counter was reset.
  uint32_t IndexRecordReads() const { return index_record_reads_; }
  void ResetIndexRecordReads() { index_record_reads_ = 0; }
  // Number of records read as the cursor's current record (a walk's step,
  // a record read by number) since the counter was reset.
  uint32_t RecordReads() const { return record_reads_; }
  void ResetRecordReads() { record_reads_ = 0; }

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
  // Re-checks one record against the range and every active filter, keeping
  // their sets and the combined set current.
  bool IsRecordVisible(int32_t record_no, const uint8_t* record);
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
  // Hands take the records of the entries between the bounds one at a time,
  // from the lowest key up (or from the highest down with last), until it
  // accepts one: the bounds are each found by one descent and only the
  // entries handed over are read, so an answer near one end costs what it
  // reads, not the range's size.  Deleted records are passed over.  True
  // when take accepted a record.
  using TRecordTest = std::function<bool(const uint8_t* record, int32_t record_no)>;
  bool TakeFromKeyRange(const TKeyBound& low, const TKeyBound& high, bool last, const TRecordTest& take);
  // Appends the record of every entry between the bounds to records, in key
  // order: only the entries between the bounds are visited.
  void CollectKeyRangeRecords(const TKeyBound& low, const TKeyBound& high, std::vector<int32_t>& records);
  // Hands visit the key of every entry between the bounds, in key order,
  // with its record's number; no record is read.  restart is called before
  // the first entry and again whenever the walk starts over (it met a
  // change by another session), so the caller drops what it was given.
  using TKeyVisit = std::function<void(const uint8_t* key, int32_t record_no)>;
  void VisitKeyRange(const TKeyBound& low, const TKeyBound& high, const std::function<void()>& restart,
                     const TKeyVisit& visit);
  int32_t ConditionRecordCount(const TKeyCondition& condition) override;
  void CollectCondition(const TKeyCondition& condition, TRecordsBitmap& set);
  // TakeFromKeyRange over the entries whose first key field has a value and
  // satisfies every one of count conditions: false, nothing read, when a
  // condition is not one key range (<>, NOT BETWEEN, a prefix compare under
  // a collation locale); otherwise taken tells whether take accepted one.
  bool TakeFromConditions(const TKeyCondition* conditions, std::size_t count, bool last, const TRecordTest& take,
                          bool& taken);
  // The number of entries of the active index whose first key field
  // satisfies every one of count conditions, from the index pages' record
  // counts over the one key range they share: false, nothing read, when a
  // condition is not one key range (as for TakeFromConditions).
  bool CountConditions(const TKeyCondition* conditions, std::size_t count, int32_t& entries);
  // VisitKeyRange over the entries of the active index whose first key
  // field satisfies every one of count conditions (the entries
  // CountConditions counts): false, nothing visited, when a condition is
  // not one key range (as for TakeFromConditions).
  bool VisitConditionKeys(const TKeyCondition* conditions, std::size_t count, const std::function<void()>& restart,
                          const TKeyVisit& visit);
  // The entries of the active index whose first key field satisfies every
  // one of count conditions (none: every entry), told group by group of
  // equal first key fields, in key order: visit gets the group's first key
  // field as the key holds it (the has-value byte, then for a value its key
  // bytes: length is 1 for a NULL) and the group's number of entries.  A
  // group that ends in the leaf it starts in is counted on that leaf; one
  // that runs on is counted from the pages' record counts by a descent to
  // its end, so a few large groups cost a descent each, not their entries
  // (cursor_key_groups.cpp).  False, nothing visited, when a condition is
  // not one key range (or <> NULL), the index keeps no counts, or its first
  // key field is descending or not whole in the key.
  using TKeyGroupVisit = std::function<void(const uint8_t* field_key, uint16_t length, int32_t entries)>;
  bool CountKeyGroups(const TKeyCondition* conditions, std::size_t count, const TKeyGroupVisit& visit);
  // The records satisfying both conditions on the active index's first
  // field, from one walk over the entries of both key ranges (a range
  // written as two comparisons); false, set untouched, when either is not
  // one key range.
  bool CollectConditionPair(const TKeyCondition& first, const TKeyCondition& second, TRecordsBitmap& set);
  // The records whose first key field of the active index equals first's
  // value (= with a value, no prefix) and whose second key field satisfies
  // second, from the entries of the key ranges the two fields share: the
  // records are not read, however many share the first field's value.
  // False, set untouched, when the index has no second field whose key
  // part fits, or second is a prefix compare under a collation locale.
  bool CollectSecondFieldCondition(const TKeyCondition& first, const TKeyCondition& second, TRecordsBitmap& set);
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
  void CopyBookmark(uint8_t* out) const override;
  bool SetToBookmark(const uint8_t* bookmark, bool restore_cracks) override;

  // ---- Record read and field values (cursor_record_read.cpp) -------------------------
  TReadResult GetCurRecord(uint8_t* buffer, bool edit) override;
  // A copy of the current record for a new row: no RecordID or hash, autoinc
  // fields null, each BLOB a new open BLOB (for writing) with a copy of the
  // bytes (through the installed TCursorBlobs; without them BLOBs stay null).
  TReadResult CloneCurRecord(uint8_t* buffer) override;
  TReadResult GetNextRecord(uint8_t* buffer) override;
  TReadResult GetPriorRecord(uint8_t* buffer) override;
  // In physical order, makes physical record n the current record and reads
  // it into buffer when the cursor shows it (in its visible set, live and
  // accepted by every active filter, as a walk checks): rrOk.  A record it
  // does not show answers rrNoCurrentRecord, buffer and position unchanged.
  // In key order it reads the same way while ShownRecordsInKeyOrder holds;
  // the cursor then stands off its index until SetToBegin (or another
  // positioning).  In any other order it raises 9985.
  TReadResult ReadShownRecord(int32_t n, uint8_t* buffer);
  // When few records are shown in the order of an index, their physical
  // numbers in that order (the walk's order), so that a caller reading them
  // all by ReadShownRecord needs no descent of the index for each; false
  // (records untouched) when the cursor holds no such list of distinct keys.
  bool ShownRecordsInKeyOrder(std::vector<int32_t>& records) const;
  // Brings those of count records (physical numbers) that the visible set
  // holds into the table's cache, under one table read lock: reading them
  // next takes no lock per record that missed the cache.
  void CacheShownRecords(const int32_t* records, std::size_t count);
  // Reads the current record into buffer as stored, the cursor staying on it
  // even when it no longer shows it (after a write without repositioning, a
  // settling read would move on to the next record shown).  A record that
  // cannot be read raises 8708.
  void ReadCurrentInPlace(uint8_t* buffer);
  void ReadCurrentRecord(TReadDirection direction);
  // Forward walks first unless the direction is backward.
  void SettleOnVisible(TReadDirection direction);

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


  // ---- Find, locate and ranges (cursor_find.cpp) -------------------------------------
  bool Find(const uint8_t* key_or_record, uint8_t* out, const TFindOptions& options) override;
  // fields: table field numbers.
  bool Locate(int count, const int16_t* fields, const uint8_t* record, uint8_t* out,
              const TLocateOptions& options) override;
  void SetRange(const TRangeEnd& start, const TRangeEnd& end) override;
  void ResetRange() override;
  void ClearRange();

  // ---- Index management (cursor_index_management.cpp) -------------------------------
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
  void FlushBuffers(const TFlushRequest& request) override;
  void Resync() override;
  // Resync after noticing what other sessions and processes changed in the
  // table since the cursor last read from its files (a cache that holds every
  // block the cursor reads notices nothing otherwise), under the read lock,
  // which drops the cached blocks of a changed table.  Inside a read scope
  // the lock is taken and kept for the scope; outside one, one read of the
  // data file's header first tells whether anything changed.
  void Refresh();
  void LockTable() override;
  void UnlockTable() override;
  bool LockSemaphore(int32_t n) override;
  bool UnlockSemaphore(int32_t n) override;
  int64_t GetTableSize() const override;
  void SetToCursor(TCursorBase& other) override;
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
  using TCursorBase::AppendRecord;
  using TCursorBase::ModifyRecord;
  void AppendRecord(uint8_t* buffer, const TAppendOptions& options) override;
  void ModifyRecord(uint8_t* buffer, const TModifyOptions& options) override;
  // ---- A small sorted fill (cursor_sorted_fill.cpp) ----------------------------------------
  // Fills the empty table of an exclusive local cursor with count records,
  // the k-th at rows + order[k] * record size, whose primary keys (with the
  // RecordID each takes, or keeps with KeepRecordIDs) ascend in that order:
  // the records go into cached slots and the primary index is loaded
  // bottom-up in the cache, with one flush at the end, instead of a key
  // insert and a flush per record.  The records are stored as AppendRecord
  // with NoAutoInc stores them (a hash only when compute_hash).  False, with
  // nothing done, when the table holds records, has a secondary or text
  // index, BLOB fields, triggers, is in a transaction or remote, or when the
  // keys do not ascend: AppendRecord is the way then.  A failure part way
  // leaves the table empty.  The cursor's position and counts follow at its
  // next Resync.  keys, when given, holds the rows' keys of the active
  // index, the primary one, in the rows' own order (the k-th's at keys +
  // order[k] * key length), built from the rows as they are: each record's
  // key is taken from there, with the RecordID the record takes, instead of
  // being built again.
  bool FillInKeyOrder(const uint8_t* rows, const uint32_t* order, std::size_t count, bool compute_hash,
                      const uint8_t* keys = nullptr);
  // Resync for a caller that goes before the first row next (a result just
  // filled): counts, range bounds and the visible set are brought up to
  // date and the cursor stands before the first row, without finding its
  // current row again first (cursor_locks.cpp).
  void ResyncToBegin();
  void CancelRecord() override;
  void DeleteRecord(const uint8_t* buffer, bool reposition = true) override;
  // ---- In-place updates (cursor_in_place_update.cpp) ------------------------------------
  // A statement that walks this cursor in physical order and edits each
  // record in the buffer its walk read may write the records the lean way.
  // UpdatesInPlace, asked once with the fields the statement sets: no key
  // is built from them, and nothing of the table or the cursor needs a
  // write's per-record work beyond the record itself (no BLOB fields, text
  // index, field constraints, computed fields or triggers; not a working
  // copy; writable).  EditsInPlace, asked per record before the edit: the
  // cursor's copy (the walk's buffer) is still the record as stored, in a
  // transaction whose lock on it would be a note only; the caller then
  // edits those fields of the buffer as GetCurRecord(edit) would have left
  // it, and ModifyInPlace writes it over the record and leaves the cursor
  // on it (a modify without Reposition, its hash put off).  Whatever the
  // lean write leaves out for a record (a hash not put off, triggers set
  // since, a copy gone stale) sends it through ModifyRecord instead, from
  // the copy the edit began with.
  bool UpdatesInPlace(const std::vector<int>& set_fields);
  bool EditsInPlace() const;
  void ModifyInPlace(uint8_t* buffer, const TModifyOptions& options);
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
  friend class TBulkAppend;
  friend class TIndexStreamLoad;
  friend class TTableAlter;
  friend class TAlteredIndexRebuild;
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

  // Every key insert comes here (virtual: a test cursor fails one on purpose).
  virtual void InsertIndexKey(const TActiveIndex& index, const uint8_t* key, int32_t record_no);
  // Keys in ascending byte order inserted leaf by leaf, as many as one
  // descent serves at a time (btree_sorted_insert.cpp; virtual: a test
  // cursor inserts them one by one to compare).
  virtual void InsertSortedKeys(const TActiveIndex& index, const TKeptKey* keys, std::size_t count);
  std::size_t InsertLeafRun(const TActiveIndex& index, const TKeptKey* keys, std::size_t count);
  // Whether the index holds an entry with exactly this key (a descent of
  // the write's own, no walk position).
  bool IndexHoldsKey(const TActiveIndex& index, const uint8_t* key);
  [[noreturn]] void RaiseKeyViolation(const TActiveIndex& index) const;
  int CompareEntry(TPage* page, int a, const uint8_t* key, uint16_t length) const;

  // Walk helpers (btree_search.cpp).
  // A page copy for a walk position (a spare one when there is one).
  TPage* NewPageCopy();
  // Keeps a copy no position holds any more as a spare, while there is room.
  void KeepSparePage(std::unique_ptr<TPage> page);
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
  // low side holds (upper false) or its high side fails (upper true).  With
  // leaf given, an entry found in the leaf the descent reached is left there:
  // the leaf stays pinned in the cache for the caller (who releases it) and
  // pos gets no copy of it.
  TStep SeekBound(const TKeyBound& bound, bool upper, TWalkPos& pos, bool& found, TPage** leaf = nullptr);
  // Calls visit(key, record) for each entry between the bounds in key order;
  // a walk that meets another session's change calls restart() and starts
  // again (restart() also comes first).
  template <class Restart, class Visit>
  void WalkKeyRange(const TKeyBound& low, const TKeyBound& high, Restart restart, Visit visit);
  bool PastHigh(const uint8_t* key, const TKeyBound& high) const;
  // Narrows low and high (on the active index's first key field) to the one
  // key range all count conditions share, their bytes kept in keys: Range,
  // Empty when a condition holds no entry, or NotOneRange (nothing narrowed
  // then is of use).
  enum class TSharedRange { Range, Empty, NotOneRange };
  TSharedRange NarrowToConditions(const TKeyCondition* conditions, std::size_t count,
                                  std::vector<std::vector<uint8_t>>& keys, TKeyBound& low, TKeyBound& high);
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
  // A walk in key order (cursor_walk_ahead.cpp).  The active index's leaf
  // n, which the walk steps to from leaf `from`: when n lies a few pages on
  // in the walk's direction, the pages after n are read ahead with it.
  bool GetNextLeaf(int32_t from, int32_t n, TPage*& page);
  // The records last read ahead, Count from First (Count 0: none), and the
  // run for record, whose leaf holds in_leaf physically consecutive records
  // from it on.
  struct TWalkRun {
    int32_t First = 0;
    uint32_t Count = 0;
  };
  TWalkRun walk_run_;
  uint32_t WalkRecordRun(int32_t record, uint32_t in_leaf, uint32_t file_count, TReadDirection direction);
  // Filter sets (cursor_filters.cpp).
  void BuildFilterSet(TCursorFilter* filter);
  void CombineSets();
  void BuildSortedKeyList();
  // Reads physical record n into the current record copy, as
  // ReadCurrentRecord does for the record of the cursor's position.
  void ReadRecordNumber(int32_t n, TReadDirection direction);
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

  std::array<uint32_t, 3> change_counts_{};
  bool read_locked_ = false;
  bool writing_ = false;
  std::vector<int32_t> held_locks_;  // the record locks this cursor took
  // UnlockRecord past its inline checks: forgets the note, releases the lock.
  void ReleaseRecordLock(int32_t n);
  int read_depth_ = 0;

  std::unique_ptr<TPage> cur_page_;
  // The copies the last stored positions replaced (and the one an emptied
  // table's position let go), reused by the next walks so a step does not
  // allocate and clear a page: a walk that stores its position and the
  // position it replaces hold two.
  std::array<std::unique_ptr<TPage>, 2> spare_pages_;
  int cur_entry_ = 0;
  int64_t range_first_ = 0;
  int64_t range_last_ = 0;
  std::vector<uint8_t> range_start_;
  std::vector<uint8_t> range_end_;
  TRecordsBitmap visible_;
  // Hidden entries index walks stepped over since the visible set was made.
  // A set of few records is a list, searched for each entry; once a walk
  // has stepped over more entries than the set would take words, the set
  // is turned into words, which answer each entry without a search.
  int64_t hidden_stepped_ = 0;
  void NoteHiddenEntry() {
    if (++hidden_stepped_ == static_cast<int64_t>(visible_.WordCount()) + 1 && visible_.IsListed()) visible_.Bits();
  }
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
  // walked_range_ was walked in the active index and the table's counts
  // have not moved since.
  bool WalkedRangeCurrent() const;
  // Fills key_list_ from walked_range_ when it holds exactly the visible records.
  bool KeyListFromWalkedRange();
  // Every visible entry of the active index lies between these bounds: the
  // key range walked_range_ notes, checked to hold every visible record (a
  // filter's set was walked from it) at the first walk in the index after
  // the sets were combined.  Walks in that index then start and stop at the
  // bounds instead of stepping over the hidden entries beyond them.  Kept
  // for the index and the table's counts of the check
  // (cursor_visible_bounds.cpp).
  struct TVisibleBounds {
    bool Checked = false;
    bool Valid = false;
    uint8_t Index = 0;
    TExactSets At{};
    std::vector<uint8_t> LowKey, HighKey;
    TKeyBound Low, High;
  };
  TVisibleBounds visible_bounds_;
  void BoundVisibleEntries();
  // The bounds when they hold for the cursor as it stands, else nullptr.
  // check: checked now if they were not for the sets and index as they
  // stand (a walk of the range, asked only where no walk position is held).
  const TVisibleBounds* VisibleBounds(bool check);
  // The entry pos stands on lies beyond the bounds in the walk's direction.
  bool BeyondBounds(const TVisibleBounds& bounds, TWalkPos& pos, bool forward) const;
  // pos on the first (or last) entry within the bounds: Fail when there is none.
  TStep SeekBoundsEdge(const TVisibleBounds& bounds, bool last, TWalkPos& pos);
  // &fields_[i] for every field, in order: the list the record hash masks
  // BLOB fields by (made again when fields_ is replaced).
  mutable std::vector<const TFieldDescriptor*> hash_fields_;
  uint32_t page_reads_ = 0;
  uint32_t records_evaluated_ = 0;
  uint32_t index_record_reads_ = 0;
  uint32_t record_reads_ = 0;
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
  // Whether this append keeps its keys of non-unique indexes, and the insert
  // of the kept ones that the table calls (cursor_put_off_keys.cpp).
  bool PutsOffKeys(const TAppendOptions& options) const;
  void TakeBackPutOffKeys(bool keep);
  // Has the table insert the kept keys before it is next read (after an
  // append, whether it kept its keys or failed).
  void RegisterPutOffKeys();
  void FlushPutOffKeys();
  std::unique_ptr<TPutOffKeys> put_off_keys_;
  bool put_off_on_ = false;
  // The table holds the flush as its deferred writes.
  bool put_off_registered_ = false;
  // An insert of kept keys failed: the index misses keys until rollback.
  bool put_off_failed_ = false;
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

  // n: the cursor's physical record number.
  bool CopyIsFresh(int32_t n) const;
  std::vector<uint8_t> work_;
  // A modify's copy of the record as stored, and the keys a write builds:
  // kept between writes so a write allocates nothing.
  std::vector<uint8_t> stored_rec_;
  std::vector<uint8_t> new_key_;
  std::vector<uint8_t> old_key_;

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
