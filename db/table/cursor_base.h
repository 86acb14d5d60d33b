// TCursorBase: what every table cursor holds alike, whichever side of the
// wire its table is (cursor.h).
//
// Both implementations of the cursor interface derive from it: TDataCursor
// (data_cursor.h), which works on the table's files here, and TRemoteCursor
// (cursor_remote.h), which sends each operation to a server.  It keeps the
// cursor's identity (table and display names, database, session, its entry
// in the engine's handle registry and its database's cursor list), the
// options a caller sets before opening, the open table's record layout and
// field definitions (those it shows and the table's own), field values and
// computed fields, the index definitions as the cursor knows them (the
// active index, key building and comparison), the filter list, the facts of
// the current position (BOF, EOF, ordinal, physical record number, whether a
// range or the visible-set walk is on), and the handlers of long operations.
// The table it reaches them through is the shared TDataTable: a local
// table's, or a remote session's mirror of the server's headers.  Nothing
// here reads a page, a record slot or a file: the operations of the
// interface stay each implementation's own.  Every engine error it raises
// carries the table's display name and the database's display name.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/core/engine_hooks.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/core/handle_registry.h"
#include "db/engine/data_table.h"
#include "db/engine/database_objects.h"
#include "db/engine/storage/buffered_file.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/computed_fields.h"
#include "db/table/cursor.h"
#include "db/table/cursor_attachment.h"
#include "db/table/cursor_filter.h"
#include "db/table/data_loss_cause.h"
#include "db/table/field_value_converter.h"
#include "db/table/record_write_hooks.h"
#include "db/table/text_index_param_state.h"

namespace tarn {

class TDataDirectory;
class TDataSession;
class TIndexFileBase;
class TCachedUpdateCopy;
class TDataCursor;
class TRemoteCursor;
class TOpenBlobs;
class TBlobCursorHost;

inline constexpr uint8_t kPhysicalOrder = 255;
inline constexpr uint8_t kNoIndexYet = 128;

class TCursorBase : public TCursor, public TDatabaseCursor, public TCacheCursor {
 public:
  ~TCursorBase() override;
  TCursorBase(const TCursorBase&) = delete;
  TCursorBase& operator=(const TCursorBase&) = delete;

  // ---- Identity (cursor_lifecycle.cpp) ------------------------------------------------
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
  bool IsOpen() const { return open_; }
  bool IsPhysicalOrder() const { return idx_.Number == kPhysicalOrder; }
  // The remote form of the cursor (cursor_remote.h), or nullptr for a local
  // one: what only a remote cursor offers (its server handle, read-ahead,
  // work the server does on its files) is reached through it.
  virtual TRemoteCursor* Remote() const { return nullptr; }
  bool IsRemote() const { return Remote() != nullptr; }
  // The cursor's open BLOBs and BLOB operations, for its BLOB layer
  // (cursor_blobs.h): a local cursor's on the table's BLOB file, a remote
  // cursor's on its copies of the server's.
  virtual std::unique_ptr<TOpenBlobs> NewOpenBlobs(TBlobCursorHost& host) = 0;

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

  // ---- Definitions (cursor_definitions.cpp, cursor_table_create.cpp) ---------------------
  // indexes: 32 slots (0 primary, 1..secondary_count, 31 full-text).
  void ValidateTableDefinition(const TTableCreateOptions& options, std::vector<TFieldDescriptor>& fields,
                               int secondary_count, std::vector<TIndexDescriptor>& indexes) const;
  void ValidateFieldDefs(bool assign_offsets, std::vector<TFieldDescriptor>& fields,
                         bool allow_computed) const;
  void ValidateIndexDefs(int32_t page_size, const std::vector<TFieldDescriptor>& fields,
                         int secondary_count, std::vector<TIndexDescriptor>& indexes) const;
  void RequireExclusive() const;
  void RequireClosed() const;
  void RequireWritable() const;
  void CommitBeforeStructureChange();

  // ---- Cached updates (cached_update_copy.cpp) ------------------------------------------
  // The private working copy while cached updates are on (nullptr: off);
  // filled, refreshed and applied through db/expr/cached_updates.h.
  TCachedUpdateCopy* CachedUpdates() const { return cached_updates_.get(); }
  void SetCachedUpdates(std::unique_ptr<TCachedUpdateCopy> copy);
  // Ends cached updates: the copy, its private database and session go, and
  // the changes it held are discarded.  Closing the cursor does it too.
  void ReleaseCachedUpdateCopy();

  // ---- Change detection ---------------------------------------------------------------
  // A local cursor looks at the table's change counters; a remote cursor's
  // every reply brings the server's state, so there is nothing to look for.
  virtual void ResyncIfChanged() = 0;
  virtual void CheckForChanges() = 0;
  bool InTransaction() const;
  // The table read lock that reads of a local table's files take (true: the
  // table had changed); a remote cursor's server takes its own, so a remote
  // cursor takes none.
  bool ReadLockTable() override = 0;
  virtual void ReadUnlockTable() = 0;

  // ---- Full-text parameters --------------------------------------------------------------
  // The table's full-text parameters into kept unless it holds them already:
  // a local cursor reads its index file's parameter chain (the engine's
  // defaults without one), a remote cursor asks the server.
  virtual const TTextIndexParams& LoadTextIndexParams(TTextIndexParamState& kept) = 0;
  // Stores kept's parameters as the table's when they were changed (the BLOB
  // layer's close): a local cursor writes its index file's chain; a remote
  // table's parameters are the server's, which keeps them.
  virtual void SaveTextIndexParams(TTextIndexParamState& kept) = 0;

  // ---- Table information and handlers (table_info.cpp) --------------------------------
  // Open: from the shared table; closed: from the data header (an encrypted
  // table needs its password: 10498).
  int32_t GetIndexPageCount() const;
  int32_t GetBlobBlockCount() const;
  std::string GetDescription();
  double GetLastUpdated();
  bool GetEncrypted();
  std::string GetTablePassword();
  std::string MatchTablePassword(const uint8_t* header);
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
  // A log line (at most 255 characters) to the log handler.
  void ReportLogLine(const std::string& line) const {
    if (log_handler_) log_handler_(line.substr(0, 255));
  }
  // The data-lost callback of index builds and restructuring: the cause, a
  // context text, then the stop-asking and continue flags it may change.
  using TDataLostHandler = std::function<void(TDataLossCause cause, const std::string& context,
                                              bool& stop_asking, bool& go_on)>;
  void SetDataLostHandler(TDataLostHandler handler) { data_lost_ = std::move(handler); }
  // Converts carried-over values whose form changes (restructuring); without
  // one only values of unchanged form carry over.
  void SetValueConverter(const TFieldValueConverter* converter) { converter_ = converter; }

  // ---- Transfers of the table's records ------------------------------------------------
  // Import and export as delimited text, and the table's records as a
  // stream.  The work is the expression layer's, handed in as `local`: a
  // local cursor runs it on itself; a remote cursor has its server do the
  // same work on its table instead.
  template <class T>
  using TLocalWork = std::function<T(TDataCursor& cursor)>;
  // The text file: a remote cursor's server reads or writes it inside its
  // database folder.
  struct TTextTransfer {
    std::string FileName;
    char Delimiter = ',';
    const std::vector<TFieldDescriptor>* Fields = nullptr;
    std::string DateFormat;
    std::string TimeFormat;
    char DecimalSeparator = '.';
    bool Header = false;
    // Stands in for the cursor's progress handler while the call runs.
    std::function<void(int percent)> OnProgress;
  };
  // The answer to a record error of a change set a server loads: both
  // record images, the value, the update kind, the extra byte and the
  // failure; sets the action.
  using TCachedUpdateErrorHandler =
      std::function<void(const uint8_t* record, const uint8_t* old_record, int32_t value,
                         uint8_t update_kind, uint8_t extra, const std::exception& error, uint8_t& action)>;
  // Each answers the records appended or written (a server that does not
  // say: 0).
  virtual int32_t ImportTable(const TTextTransfer& transfer, const TLocalWork<int32_t>& local) = 0;
  virtual int32_t ExportTable(const TTextTransfer& transfer, const TLocalWork<int32_t>& local) = 0;
  // mode: the stream mode's byte.
  virtual std::vector<uint8_t> SaveToStream(uint8_t mode, const std::function<void(int percent)>& on_progress,
                                            const TLocalWork<std::vector<uint8_t>>& local) = 0;
  // on_error (may be empty: the server raises them) answers a server's record
  // errors of a change set.
  virtual void LoadFromStream(const uint8_t* data, std::size_t size, uint8_t mode,
                              const TCachedUpdateErrorHandler& on_error,
                              const std::function<void(int percent)>& on_progress, const TLocalWork<void>& local) = 0;
  // Whether a change set loaded here tells of each change as it reaches the
  // table, so that a failed load is known change by change (a remote
  // table's server takes the set in one request and does not say).
  virtual bool ReportsLoadedChanges() const = 0;

  // ---- Active index and keys (cursor_keys.cpp) ---------------------------------------
  // Makes index n active without moving (the record-level work switches
  // indexes and back).
  void SetActiveIndex(uint8_t n);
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
  // Where the active index's key holds its key field i (from 1): the
  // has-value byte at `at`, then size bytes of the value's key form (the
  // same bytes whether the field ascends or descends).  False when the
  // field has no part of its own (it did not fit the key length).
  bool KeyFieldPart(int i, uint16_t& at, uint16_t& size) const;
  // Whether the active index's key ends in its record's RecordID (a
  // non-unique index whose fields leave those four bytes).
  bool KeyEndsInRecordID() const { return idx_.Plan.TrailingRecordID; }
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
  static bool IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                                 bool allow_longer, bool check_descending,
                                 const std::vector<TFieldDescriptor*>& string_fields_of);
  bool FindIndexForFields(int count, const int16_t* fields, bool case_insensitive,
                          bool check_descending, uint8_t& index_no);
  bool IndexExists(std::string_view name) const;
  int GetIndexCount() const;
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
  // The records whose first key field satisfies condition, counted in the
  // active index (cursor_key_conditions.cpp); a remote cursor counts none
  // (the index pages are the server's).
  virtual int32_t ConditionRecordCount(const TKeyCondition& condition) = 0;
  // The key state slot of an index not yet defined in the file (one being built).
  static constexpr uint8_t kBuildSlot = 254;

  // ---- Position facts -------------------------------------------------------------------
  // The current bookmark (GetBookmark) written to out (GetKeySize bytes),
  // without allocating.
  virtual void CopyBookmark(uint8_t* out) const = 0;
  // Orders two bookmarks of the active index (record numbers in physical
  // order).
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) const;
  bool IsBOF() const { return bof_; }
  bool IsEOF() const { return eof_; }
  int64_t GetOrdinal() const { return ordinal_; }
  bool RangeActive() const { return range_active_; }
  // Whether navigation walks the visible record set instead of the index.
  bool BitmapNavigation() const { return bitmap_nav_; }

  // ---- Filters (cursor_filters.cpp) -------------------------------------------------
  int FilterCount() const { return static_cast<int>(filters_.size()); }
  TCursorFilter* Filter(int n) const { return filters_[static_cast<std::size_t>(n)].get(); }

  // ---- Field values (cursor_record_read.cpp) ------------------------------------------
  uint16_t GetRecordSize() const { return record_size_; }
  // The table's record slots and live records, from its data file's header
  // (cursor_pages.cpp).
  int32_t GetPhysicalRecordCount() const;
  int32_t GetTableRecordCount() const;
  uint16_t GetStoredRecordSize() const { return stored_record_size_; }
  void ClearRecordBuffer(uint8_t* buffer) const;
  // A new record's image: cleared, each field with a default value holding it.
  void InitNewRecord(uint8_t* buffer) const;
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
  bool FieldExists(std::string_view name) const;
  const TFieldDescriptor& FindFieldDef(std::string_view name) const;
  // -1 RecordID, -2 RecordHash, the table field's position, 0 for none.
  int FindTableFieldNo(std::string_view name) const;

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

  // ---- Record writes: what both kinds share (cursor_record_write.cpp) -------------------
  // The writes with their default options.
  using TCursor::AppendRecord;
  using TCursor::ModifyRecord;
  void AppendRecord(uint8_t* buffer) { AppendRecord(buffer, TAppendOptions{}); }
  void ModifyRecord(uint8_t* buffer) { ModifyRecord(buffer, TModifyOptions{}); }
  // The cursor's copy of its current record (record size bytes while open).
  const std::vector<uint8_t>& CurrentRecordImage() const { return cur_rec_; }
  TLockProtocol GetLockProtocol() const;
  // The record as it was before the edit being posted (empty outside one).
  const std::vector<uint8_t>& OldRecord() const { return old_rec_; }
  void SetRecordWriteHooks(TRecordWriteHooks* hooks) { hooks_ = hooks; }
  TRecordWriteHooks* RecordWriteHooks() const { return hooks_; }
  // What a higher layer keeps for this cursor until it closes
  // (cursor_attachment.h); setting one frees the one before.
  TCursorAttachment* Attachment() const { return attachment_.get(); }
  void SetAttachment(std::unique_ptr<TCursorAttachment> attachment) { attachment_ = std::move(attachment); }

 protected:
  // A cursor of the database, registered with its session and its database.
  explicit TCursorBase(TDataDirectory* database);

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

  // Bytes of the key fields of an index (has-value bytes included, no
  // RecordID suffix) and their count; unknown and BLOB fields raise.
  uint32_t KeyFieldBytes(const TIndexDescriptor& d, const std::string& name, int& count,
                         const std::function<const TFieldDescriptor*(int16_t)>& find) const;
  void LoadActiveIndexDef();
  // Makes definition d the active index's state under slot number.
  void LoadIndexState(const TIndexDescriptor& d, uint8_t number);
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

  // Notes of fields_ what every new record and record write would otherwise
  // find out field by field: whether any field is required or bounded,
  // whether any is an autoinc field and whether any has a default value.
  // Called wherever fields_ is set.
  void NoteFieldTraits();
  const std::vector<TFieldDescriptor>& Shown() const { return shown_.empty() ? fields_ : shown_; }
  static bool ReadFieldValue(const TFieldDescriptor& field, const uint8_t* buffer, void* value);
  bool AnyFilterActive() const;
  // Puts an added filter in the list, inactive, before the first run-after
  // filter unless it has that flag itself (at most 64: 9482; none: 10050).
  TCursorFilter* AddToFilterList(std::unique_ptr<TCursorFilter> filter);

  TDataDirectory* database_;
  THandleRegistration<TDatabaseCursor> handle_;
  std::unique_ptr<TCachedUpdateCopy> cached_updates_;
  TDataTable* table_ = nullptr;
  std::string table_name_;
  std::string display_name_;
  bool open_ = false;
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
  TProgressHandler progress_;
  TSteppedProgressHandler stepped_progress_;
  TLogHandler log_handler_;
  TDataLostHandler data_lost_;
  const TFieldValueConverter* converter_ = nullptr;

  TActiveIndex idx_;
  // Indexes loaded since the cursor last reloaded its definitions (a reload
  // is asked for by setting idx_.Number to kNoIndexYet, which forgets them:
  // the table's fields may have changed too).
  std::array<std::unique_ptr<TLoadedIndex>, kIndexSlotCount> loaded_indexes_;
  TKeySourceRanges key_source_ranges_;
  mutable std::vector<uint8_t> zero_key_;
  // BuildKey's copy of a long field value.
  mutable std::vector<uint8_t> key_scratch_;

  int64_t ordinal_ = 0;
  int32_t phys_recno_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool range_active_ = false;
  bool bitmap_nav_ = false;
  std::vector<std::unique_ptr<TCursorFilter>> filters_;

  std::vector<uint8_t> cur_rec_;
  // What the last read of cur_rec_ found: the record, and the data file's
  // change and write counts then.  While all three stand the copy is the
  // record as stored (a local cursor's CopyIsFresh): any write to the table
  // by any cursor, undo or drop of its cache, or another session's change
  // seen under a lock moves a count.  Record 0: no fresh copy.
  struct TCopyState {
    int32_t Record = 0;
    uint32_t Changes = 0;
    uint64_t Writes = 0;
  };
  TCopyState copy_state_{};
  std::vector<uint8_t> old_rec_;
  TRecordWriteHooks* hooks_ = nullptr;
  std::unique_ptr<TCursorAttachment> attachment_;
};

}  // namespace tarn
