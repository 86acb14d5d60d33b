// TRemoteCursor: the remote implementation of the cursor interface (cursor.h).
//
// A cursor of a remote session is a proxy: each operation of the interface
// sends one request to the server, where a local cursor carries it out, and
// the reply brings the results and the cursor's new state (ordinal, physical
// record number, visible record count, the table's changing header values,
// the current key, BOF and EOF).  NewCursor (cursor_factory.h) makes one for
// a remote database.  The record layout, the field values and the table's
// definitions the server sent are kept as a local cursor keeps its own (in
// the cursor base both kinds share, cursor_base.h), the table being a mirror
// of the server's headers; nothing of the table's files is read here.  Every call runs under the session's request
// lock (TRemoteClient::Call); the server's callbacks of the call are served by
// the cursor: a record for the first callback filter (kind 1), progress (2),
// stepped progress (4), log lines (5), data lost (6, flags answered in wire
// order: continue, then stop asking) and cached-update errors (8).
//
// Record reads keep a copy of their reply: with a read-ahead count above 1
// one request brings up to that many records and the following reads in the
// same direction are served from the copy until it is used up.  Once a walk
// has used up a whole reply and goes on in the same direction, the request
// for the records after each full reply is sent ahead as that reply arrives
// (TRemoteClient::SendAhead), from the position its last record leaves, so
// the server reads them while the caller takes the ones it has.  The cursor's
// open BLOBs are copies of the server's: opening one (640) brings its bytes,
// reads and writes change the copy, and the modified ones travel with the
// next post of their record.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/protocol/remote_message.h"
#include "db/engine/protocol/remote_transport.h"
#include "db/engine/protocol/request_codes.h"
#include "db/table/cursor_base.h"
#include "db/table/full_text_params.h"
#include "db/table/table_alter.h"
#include "db/table/table_verify.h"
#include "db/table/record_block.h"

namespace tarn {

class TRemoteClient;

class TRemoteCursor final : public TCursorBase {
 public:
  // server_made: the cursor of a statement's result, whose handle arrives
  // with ReceiveCursorParams; any other cursor is created on the server now.
  TRemoteCursor(TDataDirectory* database, TRemoteClient& client, bool server_made);
  ~TRemoteCursor() override;

  TRemoteCursor* Remote() const override { return const_cast<TRemoteCursor*>(this); }
  // The cursor's handle on the server (the engine's handle of the cursor in
  // this process stays TCursorBase::Handle).
  int32_t Handle() const { return server_handle_; }
  TRemoteClient& Client() { return client_; }
  // Records one read request brings (the dataset raises it to its buffer count).
  uint32_t ReadAhead = 1;
  bool Temporary = false;

  // ---- The call pattern (cursor_remote_calls.cpp) --------------------------------------
  // A request of this cursor: write() adds the values, read() takes the reply's.
  void Call(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
            const std::function<void(TRemoteMessage&)>& read = {});
  // The code of the last request that was not a BLOB, flush, unlock, filter
  // or callback-response request.
  uint16_t LastRequestCode() const { return last_code_; }
  // The position block: handle, current key, BOF, EOF.
  void WritePosition(TRemoteMessage& m) const { WritePosition(m, key_, bof_, eof_); }
  void WritePosition(TRemoteMessage& m, const std::vector<uint8_t>& key, bool bof, bool eof) const;
  void ReceiveCursorState(TRemoteMessage& reply);
  // Reads past a cursor state, changing nothing, and answers its key, BOF and
  // EOF.
  static void PassCursorState(TRemoteMessage& reply, std::string_view& key, bool& bof, bool& eof);
  // The cached-update error callback (TCachedUpdateErrorHandler): the
  // failure the server sent is raised and caught here with the callback's
  // code and the failure's context.
  TCachedUpdateErrorHandler OnCachedUpdateError;

  // ---- Life cycle (cursor_remote_calls.cpp) ------------------------------------------
  void OpenCursor(bool for_repair = false) override;
  void CloseCursor() override;
  // A statement's result cursor: reads its handle, name and options from the
  // statement's reply, opens it, then reads its field definitions.
  void ReceiveCursorParams(TRemoteMessage& reply);
  // A statement's result cursor whose columns differ from its table's: the
  // field definitions from the reply.  Computed fields keep their serialized
  // expressions in ComputedTrees (field number, bytes); the statement has the
  // expression layer read them and fill the fields.
  void ReceiveFieldDefs(TRemoteMessage& reply);
  std::vector<std::pair<int, std::vector<uint8_t>>> ComputedTrees;
  void Resync() override;
  // Every reply brings the server's state: there is nothing to look for.
  void ResyncIfChanged() override {}
  void CheckForChanges() override {}
  // The server locks its table around its own reads.
  bool ReadLockTable() override { return false; }
  void ReadUnlockTable() override {}

  // ---- Positioning and records (cursor_remote_records.cpp) ------------------------------
  int32_t RecordCount() const { return record_count_; }
  const std::vector<uint8_t>& CurrentKey() const { return key_; }
  int32_t GetRecordCount() const override { return record_count_; }
  int32_t GetRecNo() const override { return static_cast<int32_t>(ordinal_); }
  int32_t GetPhysicalRecNo() const override { return phys_recno_; }
  std::vector<uint8_t> GetBookmark() const override;
  void CopyBookmark(uint8_t* out) const override;
  void SetToBegin() override;
  void SetToEnd() override;
  bool SetToRecNo(int32_t n) override;
  bool SetToBookmark(const uint8_t* bookmark, bool restore_cracks) override;
  // On the record of another remote cursor; a local one's current record is
  // found by its key in the active index (none there raises 8710).
  void SetToCursor(TCursorBase& other) override;
  void SetIndexName(std::string_view name) override;
  TReadResult GetCurRecord(uint8_t* buffer, bool edit) override;
  TReadResult CloneCurRecord(uint8_t* buffer) override;
  TReadResult GetNextRecord(uint8_t* buffer) override { return ReadAheadRecord(REQUEST_GETNEXTRECORD, buffer); }
  TReadResult GetPriorRecord(uint8_t* buffer) override { return ReadAheadRecord(REQUEST_GETPRIORRECORD, buffer); }
  using TCursorBase::AppendRecord;
  using TCursorBase::ModifyRecord;
  // The server applies the options the request carries (the new record's
  // position, the lock release and the reposition).
  void AppendRecord(uint8_t* buffer, const TAppendOptions& options) override;
  void ModifyRecord(uint8_t* buffer, const TModifyOptions& options) override;
  void DeleteRecord(const uint8_t* buffer, bool reposition = true) override;
  void CancelRecord() override;
  // A result's columns come from the server (ReceiveFieldDefs): 10038.
  void SetFieldDefs(std::vector<TFieldDescriptor> fields) override;

  // ---- Record blocks (cursor_remote_blocks.cpp) ----------------------------------------
  // Each read answers its result code (0, TARN_BOF or TARN_EOF) and fills the
  // block with the records read, in index order.
  uint16_t ReadFirstRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadNextRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadPriorRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadLastRecordBlock(int32_t count, TRecordBlock& block) override;
  uint16_t ReadAbsoluteRecordBlock(int32_t record_no, int32_t count, TRecordBlock& block) override;
  uint16_t ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, bool return_to_bookmark,
                                   int32_t count, TRecordBlock& block) override;
  void RefreshRecordBlock(TRecordBlock& block) override;
  // One record given by its field values (cursor order); answers the count
  // (1 when done), the entry's status and bookmark updated.
  int32_t AddRecordBlock(uint8_t* record, uint8_t* bookmark,
                         const std::vector<TBlockFieldValue>& values) override;
  int32_t UpdateRecordBlock(uint8_t* record, uint8_t* bookmark,
                            const std::vector<TBlockFieldValue>& values) override;
  int32_t DeleteRecordBlock(TRecordBlock& block) override;

  // ---- Find, ranges, indexes and whole tables (cursor_remote_tables.cpp) -------------------
  bool Find(const uint8_t* key_or_record, uint8_t* out, const TFindOptions& options) override;
  // The index pages are the server's: nothing is counted here.
  int32_t ConditionRecordCount(const TKeyCondition&) override { return 0; }
  bool Locate(int count, const int16_t* fields, const uint8_t* record, uint8_t* out,
              const TLocateOptions& options) override;
  void SetRange(const TRangeEnd& start, const TRangeEnd& end) override;
  void ResetRange() override;
  void DeleteIndex(std::string_view name) override;
  void CreateTable(TTableCreateOptions options, std::vector<TFieldDescriptor> fields,
                   int secondary_count, std::vector<TIndexDescriptor> indexes) override;
  void DeleteTable() override;
  void RenameTable(std::string_view new_name) override;
  void CopyTable(std::string_view target_database, std::string_view new_name, bool copy_indexes) override;
  void EmptyTable() override;

  // ---- Maintenance (cursor_remote_maintenance.cpp) ----------------------------------------
  // Each sends the flags of the handlers the cursor has assigned, so that the
  // server reports through them (progress, stepped progress, log, data lost).
  // An open cursor's from the table's headers as the server sent them.
  std::string GetDataHeader(uint8_t* header) override;
  void AlterTable(const TAlterTableRequest& request) override;
  bool RepairTable(const TRepairOptions& options) override;
  void UpgradeTable() override;
  // The server does not say how many records it copied: 0.
  int32_t OptimizeTable(std::string_view index_name, bool no_backup) override;
  void DeleteAllIndexes() override;
  // The table's full-text parameters from the server (once per open: kept
  // holds them after).
  const TTextIndexParams& LoadTextIndexParams(TTextIndexParamState& kept) override;
  // The server keeps the table's parameters: nothing is written here.
  void SaveTextIndexParams(TTextIndexParamState&) override {}
  // The transfers of the table's records, done by the server: the local
  // work handed in is not run here.
  int32_t ImportTable(const TTextTransfer& transfer, const TLocalWork<int32_t>&) override {
    return ImportTable(transfer);
  }
  int32_t ExportTable(const TTextTransfer& transfer, const TLocalWork<int32_t>&) override {
    return ExportTable(transfer);
  }
  std::vector<uint8_t> SaveToStream(uint8_t mode, const std::function<void(int percent)>& on_progress,
                                    const TLocalWork<std::vector<uint8_t>>&) override {
    return SaveToStream(mode, on_progress);
  }
  // on_error stands in for OnCachedUpdateError while the call runs.
  void LoadFromStream(const uint8_t* data, std::size_t size, uint8_t mode, const TCachedUpdateErrorHandler& on_error,
                      const std::function<void(int percent)>& on_progress, const TLocalWork<void>&) override;
  bool ReportsLoadedChanges() const override { return false; }
  // The requests themselves.  Each answers the records the server appended
  // or wrote (0 from a server that does not say).
  int32_t ImportTable(const TTextTransfer& transfer);
  int32_t ExportTable(const TTextTransfer& transfer);
  std::vector<uint8_t> SaveToStream(uint8_t mode, const std::function<void(int percent)>& on_progress);
  // error_handler: OnCachedUpdateError answers the server's record errors.
  void LoadFromStream(const uint8_t* data, std::size_t size, uint8_t mode, bool error_handler,
                      const std::function<void(int percent)>& on_progress);

  // ---- Locks, flushing, table facts (cursor_remote_table.cpp) ---------------------------
  void LockTable() override;
  void UnlockTable() override;
  bool LockSemaphore(int32_t n) override;
  bool UnlockSemaphore(int32_t n) override;
  // Releases the record's lock on the server.
  void UnlockServerRecord(int32_t n);
  void FlushBuffers(const TFlushRequest& request) override;
  void FlushOSBuffers() override;
  // 0 while closed.
  int64_t GetTableSize() const override;

  // ---- Filters (cursor_remote_filters.cpp) --------------------------------------------
  // The filter joins the cursor's list as a local cursor's does and is sent
  // to the server; a refused filter leaves the list as it was.
  TCursorFilter* AddFilter(std::unique_ptr<TCursorFilter> filter) override;
  void ActivateFilter(TCursorFilter* filter) override;
  void DeactivateFilter(TCursorFilter* filter) override;
  void DropFilter(TCursorFilter* filter) override;
  // Forgets every filter without a request (the server dropped them).
  void DropFiltersLocally() { filters_.clear(); }
  // The last activation's build time in seconds (servers from 40600).
  double FilterBuildTime() const { return filter_build_time_; }

  // ---- BLOBs (cursor_remote_blobs.cpp) -------------------------------------------------
  // field: cursor field number; mode 1 read, 2 write, 3 record events.
  // Answers the BLOB's length.
  int32_t OpenBlob(uint16_t field, uint8_t* record, uint8_t mode, bool release_pending);
  int32_t GetBlob(uint16_t field, const uint8_t* record, int64_t offset, int64_t count, void* out);
  void PutBlob(uint16_t field, uint8_t* record, int64_t offset, int64_t count, const void* data);
  void TruncateBlob(uint16_t field, uint8_t* record, int64_t length);
  int32_t GetBlobSize(uint16_t field, const uint8_t* record);
  void FreeBlob(uint16_t field, uint8_t* record);
  void FreeAllBlobs(bool all, bool local_only);
  // Frees the open copies the record names that are unchanged or release
  // pending.
  void FreeRecordBlobs(uint8_t* record);
  std::size_t OpenBlobCount() const { return blobs_.size(); }
  // The BLOB layer's operations as those above (cursor_remote_blobs.cpp).
  std::unique_ptr<TOpenBlobs> NewOpenBlobs(TBlobCursorHost& host) override;

 private:
  struct TOpenRemoteBlob {
    uint16_t Field = 0;
    int32_t Id = 0;            // this cursor's id, negated in the record
    int32_t RemoteHandle = 0;  // the server's open BLOB
    int32_t FirstBlock = 0;    // the reference the record had before the open
    uint8_t Mode = 1;
    bool ReleasePending = false;
    bool Modified = false;
    int Uses = 1;
    std::vector<uint8_t> Data;
  };

  class TProgressScope;
  void AddIndex(TIndexDescriptor d, bool primary, bool drop_duplicates) override;
  // Opens the table and takes the server's state (from the statement's
  // reply already read, or from an open request); CloseRemote undoes it.
  void OpenRemote(bool reply_already_read);
  void CloseRemote();
  // Sends an added filter's expression or callback to the server.
  void SendFilter(TCursorFilter& filter);
  int64_t RequestTableSize();
  // Serves a callback of this cursor's call; false for a kind it has none for.
  bool ServeCallback(TRemoteCallbackKind kind, TRemoteTransport& transport);
  void MarkFilters(TCursorFilter* filter, bool active);
  TReadResult ReadAheadRecord(uint16_t code, uint8_t* buffer);
  // Sends the request for the records after the kept reply ahead when that
  // reply holds `count` records read (code 0 each) and no record callback
  // could come with the next one.
  void SendReadAhead(uint16_t code, uint32_t count);
  // The key, BOF and EOF the cursor has after the last entry of the kept
  // reply when it holds exactly `count` entries and the last is a record read;
  // the kept reply is left as it was.
  bool KeptEndPosition(uint32_t count, std::vector<uint8_t>& key, bool& bof, bool& eof);
  bool HasRecordCallbackFilter() const;
  // The server of this cursor's callbacks (TRemoteCallbackServer).
  std::function<bool(TRemoteCallbackKind, TRemoteTransport&)> Callbacks();
  // A request with the position block and nothing else, answered by the state.
  void PositionCall(uint16_t code);
  // Import or export through the server; answers the records it moved.
  int32_t TransferText(uint16_t code, const TTextTransfer& transfer);
  uint16_t ReadBlock(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
                     TRecordBlock& block);
  uint16_t ReadCountedBlock(uint16_t code, int32_t count, TRecordBlock& block);
  void StartBlock(TRecordBlock& block) const;
  int32_t WriteFieldValues(TRemoteMessage& m, const std::vector<TBlockFieldValue>& values) const;
  // ADDRECORDBLOCK or UPDATERECORDBLOCK: the record, its bookmark and the
  // field values go; the state, the count done, the record and bookmark come back.
  int32_t ChangeRecordBlock(TRemoteRequestCode code, uint8_t* record, uint8_t* bookmark,
                            const std::vector<TBlockFieldValue>& values);
  // The modified open BLOBs of a post: count, then handle, release pending,
  // length and data of each.
  void WriteModifiedBlobs(TRemoteMessage& m) const;
  // After a post: the release-pending copies are dropped (the server drops
  // its own), the others now hold what is stored and stay open until freed,
  // as a local post leaves them.
  void BlobsPosted();
  // A record as the server knows it: each field naming an open copy names
  // the server's BLOB instead.
  std::vector<uint8_t> ServerRecord(const uint8_t* record) const;
  TOpenRemoteBlob& FindOpenBlob(uint16_t field, const uint8_t* record);
  void StoreBlobField(uint16_t field, uint8_t* record, const TOpenRemoteBlob& blob) const;
  // The BLOBs of a cloned record: each field naming a server BLOB gets an
  // open copy (for writing) of the size and bytes that follow in the reply.
  void AdoptClonedBlobs(uint8_t* record, TRemoteMessage& reply);

  TRemoteClient& client_;
  int32_t server_handle_ = 0;
  uint16_t last_code_ = 0;
  // Owns this cursor's record request sent ahead, if any.
  TReadAheadOwner ahead_owner_;
  TRemoteMessage kept_;
  int32_t record_count_ = 0;
  std::vector<uint8_t> key_;
  double filter_build_time_ = 0;
  std::vector<std::unique_ptr<TOpenRemoteBlob>> blobs_;
};

}  // namespace tarn
