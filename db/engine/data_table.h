// TDataTable: one table as opened through one open database, shared by every
// cursor of the session that opens it there.
//
// It owns the table's three files (made by the session's TTableFileFactory),
// counts its users, takes the table's read, write and transaction locks in the
// database lock file and keeps the session's record, whole-table and semaphore
// locks on the data file (data_table_locks.cpp), detects changes by others (the
// data header's change counter) and reloads its headers, writes or discards
// cached changes (flush, commit, rollback) and holds the password of an
// encrypted table.
//
// Inside a transaction nothing is written: flushes only raise header counters
// in memory and the block caches grow instead of writing back, so a rollback
// (drop every cached block, re-read the headers) leaves the files unchanged.
// A record write brackets its block changes with BeginRecordWrite and
// EndRecordWrite / UndoRecordWrite, so a write that fails part-way puts the
// touched blocks and header counters back.  One writer (a cursor) may be
// named to skip that journal while the table is in a transaction: a
// statement running in a transaction of its own that any failed write rolls
// back whole, so the rollback (every cached block dropped, the headers read
// again) undoes a half-done write with the rest; the name goes when the
// transaction ends.  A writer may also put off the RecordHash of records it
// changed in a transaction (pending_record_hashes.h): the table has them
// stored before a read of those records, a flush or a commit, and dropped
// with the cached blocks.  A private table (an SQL
// statement's result, which nothing reads after a failure or a crash of its
// owner) keeps neither that undo journal nor a rollback journal for its
// flushes.  One session thread uses the object.
//
// Lock escalation.  A transaction keeps every record lock it took until it
// ends, one byte-range lock each.  When it holds kLockEscalationThreshold of
// them on a table, it tries once, without waiting, to take the table's
// whole-table lock over them; from then on its record locks and unlocks on
// that table are notes in LockedRecords and RetainedRecordLocks only, and
// commit or rollback releases the whole-table lock with the record locks
// beneath it (a record still locked stays locked).  What other users see:
// while such a transaction runs, another session's or process's attempt to
// lock any record of the table, or the table, is refused as "record locked by
// another user" (or the table as locked), as under a table lock.  When the try
// is refused (another user holds a record lock there), the transaction goes
// on locking record by record and tries again only when its count has doubled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "db/engine/storage/buffered_file.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/pending_record_hashes.h"
#include "db/engine/storage/records_bitmap.h"
#include "db/engine/storage/table_files.h"

namespace tarn {

class TRemoteMessage;
class TJournalFile;
class TRollbackJournal;

class TDataDirectory;
class TDataTableLocks;

// What FlushBuffers does besides writing the changed blocks: trim the caches
// afterwards, write a header even when unchanged, ask the OS to put the files
// on disk.
struct TFlushOptions {
  bool Trim = false;
  bool ForceDataHeader = false;
  bool ForceOSFlush = false;
  bool ForceBlobHeader = false;
  bool ForceIndexHeader = false;
  // The caller has journalled this flush (a commit on several tables, which
  // rolls every table back itself when one of them fails).
  bool Journalled = false;
  // One of an exclusive table's run of flushes (an exclusive cursor's caches
  // ran full): the rollback journal stays after the flush and later flushes
  // add to it only the blocks it does not hold yet, so each block is
  // journalled once per run.  A crash then rolls the whole run back.  The run
  // ends (its journal goes) with the next flush that is not one of the run,
  // or before any other write to the files.  Not for durable flushes.
  bool ContinueRun = false;
};

// What DiscardBuffers does besides dropping every cached block.
struct TDiscardOptions {
  bool Trim = false;
  bool RereadHeaders = false;
  bool RereadIndexDefs = false;
  // The files were emptied and will be filled again: their buffers are kept
  // for the blocks to come (TBufferedFile::FreeAllBuffersKeepingSpares).
  bool KeepSpares = false;
  // The files were emptied by their one user, which fills them again from
  // their first block: their buffers stay cached for the blocks to come
  // (TBufferedFile::EmptyKeepingBuffers).
  bool KeepCached = false;
};

// A choice among the three files' headers.
struct THeaderSet {
  bool Data = false;
  bool Index = false;
  bool Blob = false;
};

class TDataTable : public TBlockCacheHost {
 public:
  explicit TDataTable(TDataDirectory* database);
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- Lifecycle and files --------------------------------------------------------
  void Open(bool not_counted, bool check_structures);
  void Close(bool discard_temporary, bool not_counted);
  // Creates the three files of a new table; leaves it open with one open counted.
  void CreateFiles(const TTableDefinition& definition);
  void DeleteFiles();
  void RenameFiles(TDataDirectory* target, const std::string& new_name, bool to_backup_names);
  void EmptyFiles();
  void SetFileNames(bool with_temporary_attribute);

  // ---- Maintenance (data_table_maintenance.cpp) ------------------------------------------
  // Checks the three headers, logging each finding through the cursor, and
  // mends them unless verify_only; one soundness flag per file (the BLOB flag
  // is true without BLOB fields).
  THeaderSet VerifyHeaders(TCacheCursor* cursor, bool verify_only);
  // Empties the index file (header counters, roots, free list) and drops its
  // cached pages, before the indexes are rebuilt from the records.
  void ResetIndexFile();
  // Writes the changed blocks, then keeps a complete copy of the index file in
  // the database's directory under the table name and the index backup
  // extension.
  void BackupIndexFile(const TDataDirectory& database);
  // Unless keep_current, the backup replaces the index file (whole-file
  // exchange; a failure leaves the current file).  The backup is then deleted
  // when asked, else one made in another database moves into the table's own.
  void RestoreIndexFile(const TDataDirectory& database, bool keep_current, bool delete_backup);

  void IncOpenCount() { ++OpenCount; }
  void DecOpenCount() {
    if (OpenCount > 0) --OpenCount;
  }
  void IncCursorCount() { ++CursorCount; }
  void DecCursorCount() {
    if (CursorCount > 0) --CursorCount;
  }

  // ---- Change detection and buffers ---------------------------------------------------
  bool RefreshIfChanged();
  void FlushBuffers(const TFlushOptions& options);
  void MarkHeadersChanged(const THeaderSet& headers);
  void DiscardBuffers(const TDiscardOptions& options);
  void FlushOSBuffers();
  void ReadHeaders();
  void CheckStructures();

  // ---- Record writes -----------------------------------------------------------------------
  // A write by `writer` while it is the unjournalled writer and the table
  // is in a transaction journals nothing (UndoRecordWrite then puts nothing
  // back).
  void BeginRecordWrite(const TCacheCursor* writer = nullptr);
  void EndRecordWrite();
  void UndoRecordWrite();
  // Names the writer whose record writes skip the journal until the table's
  // transaction ends (nullptr: none).
  void SetUnjournalledWriter(const TCacheCursor* writer) { UnjournalledWriter = writer; }
  const TCacheCursor* GetUnjournalledWriter() const { return UnjournalledWriter; }
  // Records of the transaction miss index keys that a writer failed to
  // insert: a commit raises TARN_INDEXCORRUPT until the rollback.
  void MarkKeysMissing() {
    if (InTransactionFlag) KeysMissing = true;
  }
  // A record write in the transaction that journals nothing whoever the
  // writer: one whose failure marks the keys missing, so that only the
  // rollback, which drops every block it half changed, can follow.
  void BeginUnjournalledWrite() { ++RecordWrites; }

  // ---- Transactions ----------------------------------------------------------------------------
  void StartTransaction();
  void CommitTransaction(bool force_os_flush, bool end_transaction);
  void RollbackTransaction();
  // The steps of CommitTransaction, which the database runs over all the tables
  // of a transaction so that it commits on all of them or on none:
  // BeginCommit takes the write lock of a restricted transaction (raises when
  // refused); WriteCommit flushes the changes (journalled: by the caller);
  // EndCommit gives the locks back and ends the table's transaction when asked;
  // AbortCommit, after a failure, gives the write lock back and leaves the table
  // in its transaction.
  void BeginCommit();
  void WriteCommit(bool force_os_flush, bool end_transaction, bool journalled);
  void EndCommit(bool end_transaction);
  void AbortCommit();
  // Whether a commit now would write anything to the table files.
  bool HasPendingWrites() const;
  // Whether the table's commits go through a rollback journal.
  bool JournalsCommits() const;

  // ---- Locks (data_table_locks.cpp) ---------------------------------------------------------
  // Record locks a transaction holds on the table before it tries to take the
  // whole-table lock instead (see the header comment).
  static constexpr int32_t kLockEscalationThreshold = 64;
  bool LockRecord(int32_t n);
  void UnlockRecord(int32_t n);
  // Both asked at every record a cursor writes: inline.
  bool IsRecordLocked(int32_t n) const { return LockedRecords.IsRecordSet(n); }
  bool IsRecordLockRetained(int32_t n) const { return RetainedRecordLocks.IsRecordSet(n); }
  // Whether a lock of record n that is released again before the
  // transaction ends would be a note only: the transaction holds the whole
  // table over its record locks (no other user can lock or change any record
  // of it until the end), and this session has not locked n.  Such a lock
  // leaves nothing another user sees, and its note goes with the end.
  bool RecordLockIsNoteOnly(int32_t n) const { return RecordLocksEscalated && !IsRecordLocked(n); }
  bool LockTable();
  void UnlockTable();
  bool LockSemaphore(int32_t n);
  bool UnlockSemaphore(int32_t n);
  void ReleaseRecordLocks(bool retained_only);
  void ReleaseSemaphores();
  // Whether this object holds a lock another user could wait for: a record,
  // the whole table or a semaphore (a transaction's retained ones too).
  bool HoldsLocks() const;
  bool ReadLock();
  void ReadUnlock();
  bool WriteLock();
  void WriteUnlock();

  // ---- Remote tables (data_table_remote.cpp) ----------------------------------------------------
  // The table description of an open's reply: read-only and read-only
  // attribute (the attribute alone makes the table read-only), the data
  // header with its field definitions, the index header with its index
  // definitions, the BLOB header.  Nothing is kept of a description that
  // fails its checks.
  void ReadHeadersFromReply(TRemoteMessage& reply, uint64_t server_version);
  // The changing data-header values every cursor state carries.
  void ReadDataCounters(TRemoteMessage& reply) { DataFile->ReadRemoteCounters(reply); }

  // ---- Passwords -------------------------------------------------------------------------------
  void VerifyPassword(const uint8_t* check_value);
  void SetCreatePassword(const std::string& text, uint8_t* check_value);
  const TDataPassword& GetPassword() const { return Password; }

  // ---- Names and settings ------------------------------------------------------------------------
  std::string GetDisplayName() const override;
  std::string GetDatabaseName() const override;
  TDataSession* GetSession() const;
  // Both asked at every record a cursor reads or writes: inline.
  uint16_t GetBlobFieldCount() const {
    if (!DataFile) return 0;
    // A remote table's header comes from the server; its file never opens.
    return DataFile->IsOpen || (IsOpen && IsRemote()) ? DataFile->GetBlobFieldCount() : 0;
  }
  uint32_t GetDataChangeCount() const { return DataFile->GetChangeCount(); }
  // Moves with every record write begun or undone (a private table's too,
  // which keeps no undo journal) and every drop of the data file's cache; it
  // never goes back.
  uint64_t GetDataWriteCount() const { return DataFile->WriteCount() + RecordWrites; }
  int64_t GetDataFileSize() const;
  int64_t GetIndexFileSize() const;
  int64_t GetBlobFileSize() const;

  // ---- Writes a cursor has put off ----------------------------------------------------------
  // An exclusive cursor's run of appends whose records and index keys reach
  // the files when it ends (TDataCursor::AppendRecord).  The run is ended by
  // calling end, once, before anything reads the table's counters, records or
  // index pages, flushes it, starts its transaction or closes it; reads stay
  // const as the run ends with the table showing what it would have shown.
  // The cursor takes end back while it adds to the run.
  void DeferWrites(std::function<void()> end) { deferred_writes_ = std::move(end); }
  std::function<void()> TakeDeferredWrites() { return std::exchange(deferred_writes_, nullptr); }
  void EndDeferredWrites() const {
    if (deferred_writes_) std::exchange(deferred_writes_, nullptr)();
  }

  // ---- Record hashes a writer has put off (pending_record_hashes.h) ---------------------------
  // Names the writer holding the put-off hashes of records first..last.
  void SetPendingHashes(TPendingRecordHashes* writer, uint32_t first, uint32_t last) {
    PendingHashes = writer;
    PendingHashFirst = first;
    PendingHashLast = last;
  }
  // Takes the writer's name off, when it is the one named.
  void ForgetPendingHashes(const TPendingRecordHashes* writer) {
    if (PendingHashes == writer) PendingHashes = nullptr;
  }
  void StorePendingHashes() {
    if (PendingHashes != nullptr) std::exchange(PendingHashes, nullptr)->StorePendingHashes();
  }
  // Before record n is read through the table (inlined into every record
  // read: the range is looked at out of line).
  void StorePendingHashesOf(uint32_t n) {
    if (PendingHashes != nullptr) [[unlikely]] StorePendingHashesInRange(n);
  }
  void DropPendingHashes() {
    if (PendingHashes != nullptr) std::exchange(PendingHashes, nullptr)->DropPendingHashes();
  }

  // ---- Blocks written straight past the files' ends -----------------------------------------
  // A bulk append into a table other processes may open writes its blocks
  // past the files' ends outside any flush (TBlockRun).  BeginWritesPastEnd
  // first makes sure a run's rollback journal holds every header and the
  // files' old lengths (written, and synced when durable), so that a death
  // before the next flush writes the new headers cuts the files back to what
  // they held; until EndWritesPastEnd those writes keep the run going, and the
  // next flush writes the headers under it.  AbandonWritesPastEnd, after a
  // failure, rolls the files back to the run's start.
  void BeginWritesPastEnd();
  void EndWritesPastEnd() { WritingPastEnd = false; }
  void AbandonWritesPastEnd();
  bool WritesPastEnd() const { return WritingPastEnd; }

  // ---- Data header counters (the data file's; setters mark its header) ---------------------
  int32_t GetRecordCount() const {
    EndDeferredWrites();
    return DataFile->GetRecordCount();
  }
  void SetRecordCount(int32_t n) { DataFile->SetRecordCount(n); }
  void IncRecordCount() { DataFile->IncRecordCount(); }
  void DecRecordCount() { DataFile->DecRecordCount(); }
  int32_t GetLastRecordID() const {
    EndDeferredWrites();
    return DataFile->GetLastRecordID();
  }
  void SetLastRecordID(int32_t n) { DataFile->SetLastRecordID(n); }
  int32_t NextRecordID() { return DataFile->NextRecordID(); }
  int32_t GetLastAutoInc() const {
    EndDeferredWrites();
    return DataFile->GetLastAutoInc();
  }
  void SetLastAutoInc(int32_t n) { DataFile->SetLastAutoInc(n); }
  int32_t NextBlobRevision() { return DataFile->NextBlobRevision(); }
  int32_t GetFreeRecordSlot() {
    EndDeferredWrites();
    return DataFile->GetFreeRecord();
  }
  void SetFreeRecordHead(int32_t n) { DataFile->SetFreeRecord(n); }

  // ---- Table settings and field definitions (the data file's) --------------------------------
  uint16_t GetFieldCount() const { return DataFile->GetFieldCount(); }
  uint16_t GetRecordSize() const { return DataFile->GetRecordSize(); }
  int32_t GetBlobBlockSize() const { return DataFile->GetBlobBlockSize(); }
  int32_t GetIndexPageSize() const { return DataFile->GetIndexPageSize(); }
  int32_t GetLocaleID() const { return DataFile->GetLocaleID(); }
  uint16_t GetUserMajorVersion() const { return DataFile->GetUserMajorVersion(); }
  uint16_t GetUserMinorVersion() const { return DataFile->GetUserMinorVersion(); }
  std::string GetDescription() const { return DataFile->GetDescription(); }
  double GetLastUpdated() const { return DataFile->GetLastUpdated(); }
  bool IsEncrypted() const { return DataFile->GetEncrypted(); }
  // Stores the settings of the data header (check value: 16 bytes, or nullptr
  // for zeros) and marks it to be written; the arguments of the data file's
  // SetTableProperties, in its order.
  void SetTableParams(int32_t locale, uint16_t user_major, int32_t last_autoinc,
                      int32_t blob_block_size, int32_t index_page_size,
                      std::string_view description, const uint8_t* check_value, bool encrypted,
                      uint16_t user_minor) {
    DataFile->SetTableProperties(locale, user_major, last_autoinc, blob_block_size,
                                 index_page_size, description, check_value, encrypted,
                                 user_minor);
  }
  // By 1-based position, number or name; -1 RecordID, -2 RecordHash; nullptr
  // (position 0) when there is none.
  TFieldDescriptor* GetFieldDef(int position) { return DataFile->GetFieldDefAt(position); }
  TFieldDescriptor* FindFieldDefByNumber(int number) {
    return DataFile->FindFieldDefByNumber(number);
  }
  TFieldDescriptor* FindFieldDefByName(std::string_view name) {
    return DataFile->FindFieldDef(name);
  }
  int GetFieldPosition(std::string_view name) { return DataFile->FindFieldNo(name); }
  void SetFieldDefAttributes(int position, const TFieldDescriptor& source) {
    DataFile->UpdateFieldDef(position, source);
  }

  // ---- Index header (the index file's; setters mark its header) -------------------------------
  // Slots 0 primary, 1..30 secondary, 31 full-text.
  int GetIndexCount() const { return IndexFile->GetIndexCount(); }
  void SetIndexCount(int n) { IndexFile->SetIndexCount(n); }
  bool HasDefaultPrimaryIndex() const { return IndexFile->HasDefaultPrimaryIndex(); }
  bool IndexNameExists(std::string_view name) const { return IndexFile->IndexExists(name); }
  int32_t GetIndexRootPage(int index_no) const {
    EndDeferredWrites();
    return IndexFile->GetRootPage(index_no);
  }
  void SetIndexRootPage(int index_no, int32_t page) { IndexFile->SetRootPage(index_no, page); }
  int32_t GetIndexParamPage(int index_no) const { return IndexFile->GetDataRootPage(index_no); }
  void SetIndexParamPage(int index_no, int32_t page) { IndexFile->SetDataRootPage(index_no, page); }
  int32_t GetFreeIndexPage() const { return IndexFile->GetFreePage(); }
  void SetFreeIndexPageHead(int32_t n) { IndexFile->SetFreePage(n); }
  // Index definitions (see TIndexFileBase).
  const TIndexDescriptor& GetIndexDef(int index_no) const { return IndexFile->GetIndexDef(index_no); }
  void SetIndexDef(int index_no, const TIndexDescriptor& source) {
    IndexFile->SetIndexDef(index_no, source);
  }
  void UpdateIndexDefFields(int index_no, const TIndexDescriptor& source) {
    IndexFile->UpdateIndexDef(index_no, source);
  }
  void DefinePrimaryIndex(const TIndexDescriptor& source) { IndexFile->AddPrimaryIndexDef(source); }
  void AddSecondaryIndexDef(const TIndexDescriptor& source) {
    IndexFile->AddSecondaryIndexDef(source);
  }
  void DeleteIndexDef(int index_no, bool remove) { IndexFile->DeleteIndexDef(index_no, remove); }

  // ---- BLOB header (the BLOB file's) ------------------------------------------------------------
  int32_t GetFreeBlobBlock() const { return BlobFile->GetFreeBlock(); }
  void SetFreeBlobBlockHead(int32_t n) { BlobFile->SetFreeBlock(n); }

  // ---- Block counts and change counters of the three files ----------------------------------
  uint32_t GetPhysicalRecordCount() const {
    EndDeferredWrites();
    return DataFile->GetBlockCount();
  }
  uint32_t GetIndexPageCount() const { return IndexFile->GetBlockCount(); }
  uint32_t GetBlobBlockCount() const { return HasBlobs() ? BlobFile->GetBlockCount() : 0; }
  uint32_t GetIndexChangeCount() const { return IndexFile->GetChangeCount(); }
  uint32_t GetBlobChangeCount() const { return HasBlobs() ? BlobFile->GetChangeCount() : 0; }
  // Copies of the 512-byte headers; GetBlobHeader copies nothing without BLOB fields.
  void GetDataHeader(uint8_t* image) const { DataFile->GetHeader(image); }
  void GetIndexHeader(uint8_t* image) const { IndexFile->GetHeader(image); }
  void GetBlobHeader(uint8_t* image) const {
    if (HasBlobs()) BlobFile->GetHeader(image);
  }

  // ---- Cached blocks -------------------------------------------------------------------------
  // Each hands out a pinned block of its file (a record, an index page cleared
  // for index_no when appended, a BLOB block).  False with no block when the
  // block was not cached, the session detects changes lazily, and the cursor's
  // read lock, taken before the disk read, found that the table changed: the
  // cursor re-synchronises and asks again.  Each block goes back through its
  // Release call.
  bool GetRecordBuffer(TCacheCursor* cursor, uint32_t n, bool read_ahead, TReadDirection direction,
                       TBuffer*& record) {
    EndDeferredWrites();
    StorePendingHashesOf(n);
    return DataFile->GetBuffer(cursor, 0, n, read_ahead, direction, record);
  }
  // Record n pinned for a writer that replaces all of it: as GetRecordBuffer
  // when cached, else a cleared slot with the disk image left unread
  // (TBufferedFile::GetBufferToOverwrite).  False as above.
  bool GetRecordBufferToOverwrite(TCacheCursor* cursor, uint32_t n, TBuffer*& record) {
    EndDeferredWrites();
    StorePendingHashesOf(n);
    bool unread = false;
    return DataFile->GetBufferToOverwrite(cursor, 0, n, record, unread);
  }
  // Record n taken from the deleted-record list while the list runs through
  // consecutive slots in direction (TBufferedFile::GetBufferInRun).  False
  // as above.
  bool GetRecordBufferInRun(TCacheCursor* cursor, uint32_t n, TReadDirection direction, TBuffer*& record) {
    EndDeferredWrites();
    StorePendingHashesOf(n);
    return DataFile->GetBufferInRun(cursor, 0, n, direction, record);
  }
  void ReleaseRecordBuffer(TBuffer* record) { DataFile->ReleaseBuffer(record); }
  // Copies the first count bytes of record n to destination, with a read-ahead
  // run in direction on a miss; a cache hit takes no pin.  False as above.
  bool ReadRecord(TCacheCursor* cursor, uint32_t n, TReadDirection direction, void* destination,
                  uint32_t count) {
    return ReadRecord(cursor, n, direction, destination, count, GetPhysicalRecordCount());
  }
  // As above, for a caller that has just asked GetPhysicalRecordCount
  // (records).
  bool ReadRecord(TCacheCursor* cursor, uint32_t n, TReadDirection direction, void* destination,
                  uint32_t count, uint32_t records) {
    EndDeferredWrites();
    StorePendingHashesOf(n);
    return DataFile->ReadBlock(cursor, 0, n, direction, destination, count, records);
  }
  // Record n's cached buffer, pinned (ReleaseRecordBuffer gives it back),
  // for a reader that looks at it in place; nullptr when ReadRecord must
  // copy it (see TBufferedFile::PinCachedBlock).
  TBuffer* PinCachedRecord(uint32_t n, TReadDirection direction) {
    EndDeferredWrites();
    StorePendingHashesOf(n);
    return DataFile->PinCachedBlock(n, direction);
  }
  bool GetIndexPage(TCacheCursor* cursor, int index_no, uint32_t n, TBuffer*& page) {
    EndDeferredWrites();
    return IndexFile->GetBuffer(cursor, index_no, n, false, TReadDirection::None, page);
  }
  // As GetIndexPage, reading the pages after it in direction ahead with it
  // (a walk from leaf to leaf of the file).
  bool GetIndexPageAhead(TCacheCursor* cursor, int index_no, uint32_t n, TReadDirection direction,
                         TBuffer*& page) {
    EndDeferredWrites();
    return IndexFile->GetBuffer(cursor, index_no, n, true, direction, page);
  }
  void ReleaseIndexPage(TBuffer* page) { IndexFile->ReleaseBuffer(page); }
  // Index page n's cached buffer, pinned, when GetIndexPage would hand it
  // out as it stands; nullptr (nothing counted) otherwise.  blocks is the
  // index file's block count, which the caller reads from the file's own
  // class.
  TBuffer* PinCachedIndexPage(uint32_t n, uint32_t blocks) { return IndexFile->PinHit(n, blocks); }
  bool GetBlobBlock(TCacheCursor* cursor, uint32_t n, bool read_ahead, TBuffer*& block) {
    const TReadDirection direction = read_ahead ? TReadDirection::Forward : TReadDirection::None;
    return BlobFile->GetBuffer(cursor, 0, n, read_ahead, direction, block);
  }
  void ReleaseBlobBlock(TBuffer* block) { BlobFile->ReleaseBuffer(block); }
  // Free-standing blocks of the files' classes, cleared (an index page for
  // index_no); freed when the pointer goes.
  std::unique_ptr<TBuffer> NewRecordBuffer() const { return NewBlock(DataFile.get(), 0); }
  std::unique_ptr<TBuffer> NewIndexPage(int index_no) const {
    return NewBlock(IndexFile.get(), index_no);
  }

  // ---- TBlockCacheHost ---------------------------------------------------------------------------
  bool IsRemote() const override { return GetSession()->IsRemote(); }
  bool InTransaction() const override { return InTransactionFlag; }
  // The engine's setting for a writable table on disk; 0 (never spill) for
  // others.
  uint32_t TransactionBufferFactor() const override;
  int64_t TransactionBufferFloor() const override;
  bool StrictChangeDetection() const override;
  bool ForceBufferFlush() const override;
  bool HasBeenWritten() const override { return Changed; }
  void MarkWritten() override { Changed = true; }
  bool HoldsWriteBack() const override { return JournalRun != nullptr; }
  bool ReadsOnceInOrder() const override { return Private && !IsRemote(); }
  void BeforeFileWrite() override {
    if (JournalRun && !WritingPastEnd) EndJournalRun();
  }
  // The rollback journal of a run of flushes (TFlushOptions::ContinueRun),
  // while it lasts; its file is not a hot journal to this table.
  const TRollbackJournal* CurrentJournalRun() const { return JournalRun.get(); }

  TDataDirectory* Database;
  int16_t OpenCount = 0;
  int16_t CursorCount = 0;
  std::string TableName;
  std::string DisplayName;
  bool IsOpen = false;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool Temporary = false;
  // Private to the one cursor that made it (see the header comment).
  bool Private = false;
  TDataTableLocks* LockEntry = nullptr;
  TRecordsBitmap LockedRecords;
  TRecordsBitmap RetainedRecordLocks;
  bool TableLocked = false;
  bool TableUnlockDeferred = false;
  // The transaction's record locks lie under the whole-table lock.
  bool RecordLocksEscalated = false;
  TRecordsBitmap Semaphores;
  std::unique_ptr<TDataFileBase> DataFile;
  std::unique_ptr<TIndexFileBase> IndexFile;
  std::unique_ptr<TBlobFileBase> BlobFile;
  bool IndexRebuilt = false;
  // The rollback journal's path (TRollbackJournal::PathFor) and the data file
  // name it was made from.
  mutable std::string JournalPathFrom;
  mutable std::string JournalPath;
  // The rollback journal file, kept open (TRollbackJournal::FileOf).
  mutable std::unique_ptr<TJournalFile> KeptJournal;
  bool InTransactionFlag = false;
  bool Changed = false;
  TDataPassword Password;

 private:
  // Record locks taken from the file in this transaction, and the count at
  // which it tries to escalate next.
  int32_t TransactionRecordLocks = 0;
  // Record writes begun or undone (see GetDataWriteCount).
  uint64_t RecordWrites = 0;
  // See SetUnjournalledWriter.
  const TCacheCursor* UnjournalledWriter = nullptr;
  // See MarkKeysMissing.
  bool KeysMissing = false;
  int32_t NextEscalationTry = kLockEscalationThreshold;
  // Tries the whole-table lock over the transaction's record locks.
  void TryLockEscalation();
  // Releases the whole-table lock of an escalated transaction and the record
  // locks beneath it, except the records still locked.
  void EndLockEscalation();

  // Ends a run of flushes: its journal goes (the files hold the last flush
  // whole).
  void EndJournalRun();
  std::unique_ptr<TRollbackJournal> JournalRun;
  bool WritingPastEnd = false;
  // Mutable: a read ends the run (see DeferWrites).
  mutable std::function<void()> deferred_writes_;
  // See SetPendingHashes.
  void StorePendingHashesInRange(uint32_t n);
  TPendingRecordHashes* PendingHashes = nullptr;
  uint32_t PendingHashFirst = 0;
  uint32_t PendingHashLast = 0;

  bool HasBlobs() const { return DataFile && DataFile->IsOpen && GetBlobFieldCount() > 0; }
  // As Clear (kind) leaves a block, without clearing a made block twice (an
  // index page's room is zero-filled when made; a cursor's walk takes a copy
  // of a leaf this way at every descent).
  static std::unique_ptr<TBuffer> NewBlock(TBufferedFile* file, int kind) { return file->CreateClearedBuffer(kind); }
  void CloseRemote();
  void EndRemoteTransaction();
  bool RestrictedTransaction() const;
  bool HasDirtyBlocks() const;
  // Writes besides dirty blocks that a flush with these options makes.
  uint32_t PendingHeaderWrites(const TFlushOptions& options) const;
  std::string IndexBackupName(const TDataDirectory& database) const;
  // Rolls back a hot journal left by a commit that died, under the table's
  // write lock; the caller holds no lock of the table.
  void RecoverHotJournal();
  // The undo of a failed Open and of a failed CreateFiles.
  void CloseAfterFailedOpen(bool not_counted);
  void DiscardCreatedFiles();
  // Writes a file's dirty blocks, header and definitions (not synced); true
  // when anything was written.
  bool FlushFile(TTableFile* file, bool header_forced, bool trim, bool& header_written);
};

}  // namespace tarn
