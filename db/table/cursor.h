// TCursor: what a table cursor does, whichever side of the wire its table is.
//
// One interface, two implementations: TDataCursor works on the table's files
// in this process (data_cursor.h); TRemoteCursor sends each operation to the
// server of a remote session, where a TDataCursor carries it out, and takes
// the cursor's new state from the reply (cursor_remote.h).  NewCursor
// (cursor_factory.h) is the one place that chooses between them, by whether
// the cursor's database is remote; nothing below asks which kind it is.
//
// The operations here are those whose work differs by kind: life cycle,
// positioning, record reads and writes, record blocks, find and ranges,
// filters, locks and flushing, indexes, whole-table maintenance and the
// facts of a closed table.  Both kinds answer the same results and raise the
// same engine errors (with the cursor's table and database names) for the
// same requests.  The record layout, field values and key sizes a cursor
// reports come from the table's definitions, which both kinds hold alike in
// their shared base (cursor_base.h), with the few further operations whose
// work differs by kind (bookmark copies, full-text parameters, transfers).
// BLOB operations are those of the cursor's BLOB layer, which each kind makes
// of its own (TCursorBase::NewOpenBlobs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/cursor_filter.h"
#include "db/table/record_block.h"
#include "db/table/table_verify.h"

namespace tarn {

struct TAlterTableRequest;
class TCursorBase;

// Result codes of record reads (answered, not raised).
enum TReadResult : uint16_t {
  rrOk = 0,
  rrBOF = TARN_BOF,
  rrEOF = TARN_EOF,
  rrNoCurrentRecord = TARN_NOCURRREC,
};

// What one definition set describes (the arguments of a create).
struct TTableCreateOptions {
  int32_t LocaleID = 0;
  bool Encrypted = false;
  std::string Password;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  std::string Description;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  int32_t LastAutoInc = 0;
  bool Overwrite = false;
  // The table appears whole or not at all: its files are written under a
  // temporary name and moved in together, so a process killed while creating
  // it leaves no half-made table.  Off for work tables (a statement's result,
  // the new files of a rebuild) that are thrown away or moved in anyway.
  bool Atomic = true;
  // The full-text parameters the new index file keeps: no list keeps the
  // engine's default stop words (an empty list keeps none), an empty set
  // the engine's default characters.
  std::optional<std::vector<std::string>> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

class TCursor {
 public:
  virtual ~TCursor() = default;

  // ---- Life cycle ------------------------------------------------------------------------
  // A repair open checks no header and positions nowhere (local tables).
  virtual void OpenCursor(bool for_repair = false) = 0;
  virtual void CloseCursor() = 0;

  // ---- Positioning -----------------------------------------------------------------------
  virtual void SetToBegin() = 0;
  virtual void SetToEnd() = 0;
  virtual bool SetToRecNo(int32_t n) = 0;
  // The current bookmark (key size bytes): the key of the current entry, or
  // the physical record number in physical order.
  virtual std::vector<uint8_t> GetBookmark() const = 0;
  virtual bool SetToBookmark(const uint8_t* bookmark, bool restore_cracks) = 0;
  // On the record the other cursor is on (a remote cursor follows another
  // remote one on the server, and a local one by its current record's key).
  virtual void SetToCursor(TCursorBase& other) = 0;
  virtual void SetIndexName(std::string_view name) = 0;
  // The rows the cursor shows, the current one's place among them, and the
  // current record's physical number.
  virtual int32_t GetRecordCount() const = 0;
  virtual int32_t GetRecNo() const = 0;
  virtual int32_t GetPhysicalRecNo() const = 0;
  // Takes the table's state anew and positions on the current record again.
  virtual void Resync() = 0;

  // ---- Records ---------------------------------------------------------------------------
  virtual TReadResult GetCurRecord(uint8_t* buffer, bool edit) = 0;
  // A copy of the current record for a new row: no RecordID or hash, autoinc
  // fields null, each BLOB a new open BLOB (for writing) with a copy of the
  // bytes.
  virtual TReadResult CloneCurRecord(uint8_t* buffer) = 0;
  virtual TReadResult GetNextRecord(uint8_t* buffer) = 0;
  virtual TReadResult GetPriorRecord(uint8_t* buffer) = 0;
  struct TAppendOptions {
    bool PositionOnNew = true;
    bool NoAutoInc = false;
    bool NoUniqueCheck = false;
    bool ComputeHash = true;
    // The new slot keeps the buffer's header link: the number of the source
    // record it is a working copy of, as the source holds it (a working
    // copy does not count it as changed).
    bool KeepRecordNumber = false;
    // A stored record whose RecordHash is the digest of its bytes after the
    // header, of a table of this one's stored record size and without BLOB
    // fields (an INSERT ... SELECT's source row), or nullptr: a new record
    // whose bytes after the header come out as its takes its hash instead
    // of digesting the same bytes again.
    const uint8_t* HashedAlike = nullptr;
  };
  struct TModifyOptions {
    bool ReleaseLock = true;
    bool NoUniqueCheck = false;
    bool Reposition = true;
    // The record's new RecordHash may be put off and digested with others'
    // (cursor_deferred_hashes.cpp): honoured when the write reads nothing of
    // the new hash.
    bool DeferHash = false;
  };
  virtual void AppendRecord(uint8_t* buffer, const TAppendOptions& options) = 0;
  virtual void ModifyRecord(uint8_t* buffer, const TModifyOptions& options) = 0;
  virtual void DeleteRecord(const uint8_t* buffer, bool reposition = true) = 0;
  virtual void CancelRecord() = 0;

  // ---- Record blocks ---------------------------------------------------------------------
  // Many records in one operation.  Reads answer rrOk, or TARN_EOF (forward)
  // / TARN_BOF (backward) when the end came first, and leave the records read
  // in the block in index order.  Refresh, delete, add and update report per
  // entry (status and error code in each entry's record header) and never
  // raise for one.
  virtual uint16_t ReadFirstRecordBlock(int32_t count, TRecordBlock& block) = 0;
  virtual uint16_t ReadNextRecordBlock(int32_t count, TRecordBlock& block) = 0;
  virtual uint16_t ReadPriorRecordBlock(int32_t count, TRecordBlock& block) = 0;
  virtual uint16_t ReadLastRecordBlock(int32_t count, TRecordBlock& block) = 0;
  // The records after record record_no; on a live SQL result, record_no
  // counts its rows from the nearer end (the first or the last row).
  virtual uint16_t ReadAbsoluteRecordBlock(int32_t record_no, int32_t count, TRecordBlock& block) = 0;
  // The records from offset records after the bookmarked one (0: it first);
  // a bookmark not found reads nothing (TARN_EOF).
  virtual uint16_t ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, bool return_to_bookmark,
                                           int32_t count, TRecordBlock& block) = 0;
  virtual void RefreshRecordBlock(TRecordBlock& block) = 0;
  // One record given by its field values (cursor order; a BLOB value is its
  // data); answers 1 when it was written.  The record and bookmark become the
  // written record's.
  virtual int32_t AddRecordBlock(uint8_t* record, uint8_t* bookmark,
                                 const std::vector<TBlockFieldValue>& values) = 0;
  virtual int32_t UpdateRecordBlock(uint8_t* record, uint8_t* bookmark,
                                    const std::vector<TBlockFieldValue>& values) = 0;
  // Answers the number deleted.
  virtual int32_t DeleteRecordBlock(TRecordBlock& block) = 0;

  // ---- Find, locate and ranges -----------------------------------------------------------
  // What a search value is: a record image the key is built from, or a key
  // of the active index.
  enum class TKeySource : uint8_t { Record, Key };
  enum class TFindMode : uint8_t { Exact, Nearest };
  struct TFindOptions {
    TKeySource Source = TKeySource::Record;
    // Key fields compared (0: all of them) ...
    int FieldCount = 0;
    // ... and characters of the string field after them (0 none).
    int Partial = 0;
    TFindMode Mode = TFindMode::Exact;
  };
  virtual bool Find(const uint8_t* key_or_record, uint8_t* out, const TFindOptions& options) = 0;
  enum class TCaseMatch : uint8_t { Sensitive, Insensitive };
  struct TLocateOptions {
    // Characters of the last field compared (0: the whole value).
    int Partial = 0;
    TCaseMatch Case = TCaseMatch::Sensitive;
  };
  // fields: table field numbers.
  virtual bool Locate(int count, const int16_t* fields, const uint8_t* record, uint8_t* out,
                      const TLocateOptions& options) = 0;
  // One end of a range: Values nullptr leaves that side open.
  struct TRangeEnd {
    const uint8_t* Values = nullptr;
    TKeySource Source = TKeySource::Record;
    int FieldCount = 0;
  };
  virtual void SetRange(const TRangeEnd& start, const TRangeEnd& end) = 0;
  virtual void ResetRange() = 0;

  // ---- Filters ---------------------------------------------------------------------------
  // The cursor owns its filters (at most 64: 9482); an added filter starts
  // inactive and joins the list before the first run-after filter unless it
  // has that flag itself.  A failed activation leaves the filter inactive and
  // the view as it was.  Unknown filters raise 10050; nullptr means all.
  virtual TCursorFilter* AddFilter(std::unique_ptr<TCursorFilter> filter) = 0;
  virtual void ActivateFilter(TCursorFilter* filter) = 0;
  virtual void DeactivateFilter(TCursorFilter* filter) = 0;
  virtual void DropFilter(TCursorFilter* filter) = 0;

  // ---- Locks and flushing ----------------------------------------------------------------
  // Writes the table's changed blocks and headers (an exclusive cursor, unless
  // forced, only moves the change counters of the changed headers) and takes
  // a new snapshot of the change counters.
  struct TFlushRequest {
    bool Force = false;
    bool Trim = false;
    THeaderSet Changed;
  };
  virtual void FlushBuffers(const TFlushRequest& request) = 0;
  // The operating system writes the table's files to the disk.
  virtual void FlushOSBuffers() = 0;
  virtual void LockTable() = 0;
  virtual void UnlockTable() = 0;
  virtual bool LockSemaphore(int32_t n) = 0;
  virtual bool UnlockSemaphore(int32_t n) = 0;

  // ---- Indexes ---------------------------------------------------------------------------
  void AddPrimaryIndex(const TIndexDescriptor& d, bool drop_duplicates = false) {
    AddIndex(d, true, drop_duplicates);
  }
  void AddSecondaryIndex(const TIndexDescriptor& d, bool drop_duplicates = false) {
    AddIndex(d, false, drop_duplicates);
  }
  // An empty name deletes a user-defined primary index (the default one
  // takes its place).
  virtual void DeleteIndex(std::string_view name) = 0;
  // Every secondary index and a user-defined primary one (the default
  // primary index takes its place).
  virtual void DeleteAllIndexes() = 0;

  // ---- Whole tables ----------------------------------------------------------------------
  // On a closed cursor: creates the table named by the cursor and leaves the
  // cursor closed.
  virtual void CreateTable(TTableCreateOptions options, std::vector<TFieldDescriptor> fields,
                           int secondary_count, std::vector<TIndexDescriptor> indexes) = 0;
  virtual void DeleteTable() = 0;
  virtual void RenameTable(std::string_view new_name) = 0;
  // On an open exclusive cursor.
  virtual void EmptyTable() = 0;
  // On an open cursor: copies the records it shows into a new table of that
  // name in the target database (empty: the cursor's own).
  virtual void CopyTable(std::string_view target_database, std::string_view new_name, bool copy_indexes) = 0;
  // On a closed exclusive cursor: rebuilds the table in the order of the
  // named index; answers the records copied (0 when not told).
  virtual int32_t OptimizeTable(std::string_view index_name, bool no_backup) = 0;
  // On a closed exclusive cursor: verification or repair; true when sound.
  virtual bool RepairTable(const TRepairOptions& options) = 0;
  // On a closed exclusive writable cursor: restructures the table.
  virtual void AlterTable(const TAlterTableRequest& request) = 0;
  // On a closed exclusive writable cursor: brings an older table's files to
  // the current format.
  virtual void UpgradeTable() = 0;

  // ---- Table facts -----------------------------------------------------------------------
  // The data header of the cursor's table (512 bytes into header); answers
  // the password text of an encrypted table.
  virtual std::string GetDataHeader(uint8_t* header) = 0;
  // The bytes of the table's files (0 while closed).
  virtual int64_t GetTableSize() const = 0;
  // Gives the open cursor the fields it shows instead of its table's.
  virtual void SetFieldDefs(std::vector<TFieldDescriptor> fields) = 0;

 protected:
  virtual void AddIndex(TIndexDescriptor d, bool primary, bool drop_duplicates) = 0;
};

}  // namespace tarn
