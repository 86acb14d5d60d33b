// TServerThread: the thread of one data-port connection: the dispatcher of
// the data port's requests, their handlers and the server callbacks.
//
// Dispatch: PING is never answered; CONNECTPARAMS and RECONNECT need nothing
// (a refusal closes the connection after its reply); LOGIN needs a session;
// everything else a logged-in session.  Unknown codes, admin codes and a
// CALLBACKRESPONSE outside a callback wait get 11308.  A second LOGIN on a
// logged-in session is 11308; the third refused LOGIN closes the connection,
// and the reply to a refused LOGIN waits longer with each refusal in a row
// for its user name from its address (login_refusals.h).  A LOGIN while
// ConnectionLimit logged-in links are served is refused as the handshake is.
//
// The requests are one table (server_requests.cpp): each code's handler, the
// state it needs and the right the database it names must grant
// (request_table.h).  Every handler reads its values with exact widths, looks
// its handles up in the engine's registry as objects of the right kind owned
// by this session (anything else: 11308; the first database named must grant
// the request's right, else 11288), calls one engine operation and writes the
// results; any exception becomes the error reply.  Handlers are spread over
// server_requests_*.cpp by subject.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/server/base_thread.h"
#include "db/server/configuration.h"
#include "db/server/reply_packer.h"
#include "db/engine/data_session.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/expr/table_stream.h"
#include "db/table/record_block.h"

namespace tarn {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;
class TServerCursor;
class TServerSession;

// The most records one request may ask for.
inline constexpr uint32_t kMaxRecordsPerRequest = 65536;

class TServerThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;

  TServerSession* ServerSession() const;
  // The data port's requests (server_requests.cpp).
  static const TRequestTable& RequestTable();

  // ---- Engine-session hooks, bound to the thread serving the session ---------------------
  static bool PasswordCallback(void* data);
  static void DatabasePathCallback(void* data, const std::string& name, std::string& path);
  static void DatabaseRightsCallback(void* data, const std::string& name, uint32_t& rights);
  static void AuthorizeCallback(void* data, TDataDirectory* database, TDatabaseRight right);
  // A file an SQL statement names: confined as the requests' files are.
  static void FilePathCallback(void* data, TDataDirectory* database, const std::string& name, std::string& path);
  // One-way callbacks: stepped progress (kind 4) and a log line (kind 5).
  void SendStepProgress(const std::string& item, uint16_t percent);
  void SendLogMessage(const std::string& message);
  // Points the session's hooks at this thread.
  void BindHooks(TServerSession& session);

 protected:
  const TRequestTable& Requests() const override { return RequestTable(); }
  void EndConnection() override;
  const THandshakeRules& HandshakeRules() const override { return kDataPortHandshake; }
  TBaseSession* OpenSession() override;
  TReconnect TakeUpSession(uint32_t handle) override;
  bool EnterSession(const std::string& user) override;
  void RemoveSession() override;
  void LeaveSession() override;
  const std::vector<uint8_t>* ServePrepared() override;
  void PrepareNext() override;

 private:
  // ---- Sessions and databases -----------------------------------------------------------
  void HandleSessionParams();
  void HandleDelAllMemTables();
  void HandleGetTableNames();
  void HandleOpenDataDir();
  void HandleCloseDataDir();
  void HandlePassword(uint16_t code);
  void HandleStartTrans();
  void HandleCommitTrans();
  void HandleRollbackTrans();
  void HandleBackup();
  void HandleBackupInfo();
  void HandleRestore();
  void HandleChangePassword();
  void HandleGetDbNames();
  void HandleGetProcNames();
  void HandleGetDbUser();
  void HandleServerInfo(uint16_t code);

  // ---- Cursors ------------------------------------------------------------------------
  void HandleCreateCursor();
  void HandleOpenCursor();
  void HandleCloseCursor();
  void HandleFreeCursor();
  void HandleMove(uint16_t code);
  void HandleGetRecords(uint16_t code);
  void HandleGetCurRecord();
  void HandleAppendRecord();
  void HandleDeleteRecord();
  void HandleModifyRecord();
  void HandleCancelRecord();
  void HandleLocks(uint16_t code);
  void HandleFind();
  void HandleLocate();
  void HandleRange(uint16_t code);
  void HandleTableExists();
  void HandleTableSize();
  // server_requests_position.cpp
  void HandleSetIndexName();
  void HandleSetToCursor();
  void HandleCloneCurRecord();
  void HandleFlushBuffers();
  void HandleFlushOSBuffers();
  void HandleRefresh();
  void HandleSetToBookmark();
  // server_requests_blocks.cpp
  void HandleReadBlock(uint16_t code);
  // A block of the first, next, prior or last records written to Reply();
  // answers its result (0: count records were read, the walk goes on).
  uint16_t ReadRunBlock(TDataCursor& cursor, uint16_t code, uint32_t asked);
  void WriteBlock(TDataCursor& cursor, uint16_t result, const TRecordBlock& block);
  void HandleRefreshBlock();
  void HandleChangeBlock(uint16_t code);
  void HandleDeleteBlock();
  // server_requests_blob.cpp
  void HandleOpenBlob();
  void HandleFreeBlob();
  void HandleFreeAllBlobs();
  void HandleGetBlob();
  void HandlePutBlob();
  void HandleTruncateBlob();
  void HandleGetBlobSize();

  // ---- Table and index maintenance (server_requests_maintenance.cpp) ------------------
  void HandleGetDataHeader();
  void HandleCreateTable();
  void HandleAlterTable();
  void HandleRepairTable();
  void HandleUpgradeTable();
  void HandleEmptyTable();
  void HandleDeleteTable();
  void HandleRenameTable();
  void HandleOptimizeTable();
  void HandleCopyTable();
  // A copy's target database as the client names it: empty (the source's own
  // database) and "Memory" stand; any other must be a configured database the
  // user may create tables in (else 11288), and becomes its folder.
  std::string CopyTargetDirectory(std::string target);
  void HandleTextTransfer(uint16_t code);
  void HandleLoadFromStream();
  void HandleSaveToStream();
  void HandleAddIndex(uint16_t code);
  void HandleDeleteIndex();
  void HandleDeleteAllIndexes();
  void HandleTextIndexParams();
  struct TTextIndexRequest {
    std::optional<std::vector<std::string>> StopWords;
    TCharSet Space;
    TCharSet Include;
  };
  TTextIndexRequest ReadTextIndexParams();
  // Reads the settings create and alter share into a TTableCreateOptions or
  // TAlterTableRequest (defined with their handlers).
  template <class TShape>
  void ReadTableShape(TShape& shape);
  std::vector<TFieldDescriptor> ReadFieldDefs();
  int ReadIndexDefs(std::vector<TIndexDescriptor>& indexes);
  TDataCursor* ReadNamingCursor();
  void SetProgressHook(TDataCursor& cursor, bool wanted);
  void SetSteppedProgressHook(TDataCursor& cursor, bool wanted);
  void SetLogHook(TDataCursor& cursor, bool wanted);
  void SetDataLostHook(TDataCursor& cursor, bool wanted);
  TStreamErrorAction AskRecordError(TDataCursor& cursor, const TStreamRecordError& error);
  // ---- Filters (server_requests_filter.cpp) -----------------------------------------------
  void HandleAddExprFilter();
  void HandleAddCallbackFilter();
  void HandleFilterState(uint16_t code);
  // Kind 1: whether the client's callback filter passes the record; no
  // answer in time rejects it.
  bool FilterRecordCallback(uint16_t record_size, const uint8_t* record, int32_t record_no);

  // ---- Statements and procedures (server_requests_statement.cpp) --------------------------
  void HandleCreateStmt();
  void HandlePrepareStmt();
  void HandleExecuteStmt();
  void HandleFreeStmt();
  void HandleSaveResult();
  void HandleProcedure();
  TQueryStatement* ReadStatement();
  // A server-made cursor (a statement's result): handle, table name and its
  // open-mode flags; then its table description, state and active index.
  void WriteCursorParams(TDataCursor& cursor, bool live);
  void WriteFieldDefs(TDataCursor& cursor);
  void WriteResultDescription(TQueryStatement& statement);
  void GrantResultRights(TQueryStatement& statement);

  // ---- Callbacks of statements and cursors (server_callbacks.cpp) -------------------------
  // Which of a statement's callbacks the client asked for; the statement's
  // type decides which kinds they are, the others are cleared.
  struct TStatementCallbacks {
    bool Progress = false;
    bool DataLost = false;
    bool Log = false;
  };
  void SetStatementCallbacks(TQueryStatement& statement, const TStatementCallbacks& wanted);
  // Kind 3: the abort flag of a statement's progress.
  void QueryProgressCallback(uint16_t percent, bool& abort);
  // Kind 2: percent progress, one way.
  void SendProgress(uint16_t percent);
  // Kind 6: whether to go on though data would be lost, and whether to stop asking.
  void DataLostCallback(uint8_t cause, const std::string& context, bool& go_on, bool& stop_asking);

  // ---- Helpers ------------------------------------------------------------------------
  // The readers of a handle: a live object of this session of the kind
  // asked for (else 11308).  The first database a request names this way
  // must grant the right its table entry names (else 11288).
  TDataDirectory* ReadDatabase();
  TDataCursor* ReadCursor();
  TDataCursor* ReadOpenCursor();
  // ReadCursor without the right's check (ReadOpenCursor checks it once the
  // cursor is known to be open).
  TDataCursor* FindCursor();
  // Checks the request's right on database, for the first database it names.
  void AuthorizeRequest(TDataDirectory* database);
  // A cursor the client made (CREATECURSOR); a statement's source and result
  // cursors are the statement's, not the client's to close or free (11308).
  TServerCursor* ReadClientCursor();
  void SyncToClientPosition(TDataCursor& cursor);
  void WriteCursorState(TDataCursor& cursor);
  // The BLOB list of a post (count, then handle, release mark, size and
  // bytes of each), applied to the cursor's open BLOBs and the record; then
  // every BLOB field of an appended record that names none of them is
  // emptied, so a record never shares another record's chain.
  void ReadRecordBlobs(TDataCursor& cursor, uint8_t* record, bool appending);
  TRecordBlock ReadBlockEntries(TDataCursor& cursor);
  void WriteTableHeaders(TDataCursor& cursor, TDataDirectory* database);
  TConfigRights RightsOf(TDataDirectory* database) const;
  void CheckRight(TDataDirectory* database, TDatabaseRight right);
  // A path a client names inside a database: confined to its folder, on its
  // real path (confined_path.h); else 11288.
  std::string ConfinedPath(TDataDirectory* database, const std::string& name);
  void SetBackupHooks(TDataDirectory* database, bool progress, bool log);

  // ---- The next blocks prepared ahead (server_prepared_block.cpp) --------------------
  // A client reading a table block by block asks for the next block as soon
  // as it has taken the last one.  So after a full block of such a walk the
  // thread reads, packs and (on an encrypted link) enciphers the next one
  // before it waits for the request, while the client takes the block it has.
  // On an encrypted link with the engine's own cipher, two threads of the
  // connection's (TReplyPacker, started with the first such walk, joined
  // when the connection ends) pack and encipher the blocks in turn, and this
  // thread reads up to four blocks ahead: the read of one block, and the
  // deflate and encipher of those before it, run side by side.  Past a
  // walk's first block the blocks go to the packers in pairs, whose CBC
  // chains are enciphered side by side.  A block whose packer has not
  // started it when its request comes is packed by this thread, which would
  // otherwise wait for that packer to be run.
  // Only a request for exactly the first block ahead (the same code, cursor
  // and count, packed at the same level) on a table no one changed meanwhile
  // gets it; any other request first drops every block ahead and puts the
  // cursor back on the record the last reply left it on, as a change by
  // others would, and is dispatched as ever.  Nothing is prepared inside a
  // callback wait, for a session with strict change detection, or for a
  // cursor with a record callback filter, cached updates or a live SQL
  // result; a read or pack that fails drops the blocks ahead and the request
  // meets the failure itself.
  struct TPreparedBlock {
    int Level = 0;                  // the compression level it is packed at
    bool Full = false;              // it holds count records: the walk goes on
    TReplyPacker* Packer = nullptr;  // the packer it was handed to, with
    uint64_t Ticket = 0;             // its ticket there
    // Read, not packed yet: it waits for the next block read, to be handed
    // to a packer with it as a pair.
    bool Held = false;
    TRemotePackOptions Options;  // what it is packed with
    std::vector<uint8_t> From;       // the bookmark the cursor stood on before its read
    std::unique_ptr<TRemoteMessage> Message;
  };
  struct TPreparedWalk {
    uint16_t Code = 0;  // none, READNEXTRECORDBLOCK or READPRIORRECORDBLOCK
    TDataCursor* Cursor = nullptr;
    int32_t CursorId = 0;
    uint32_t Count = 0;
    bool Ends = false;   // the last block read was not full: nothing more to read
    bool Moved = false;  // the cursor may stand elsewhere than on From
    std::vector<uint8_t> From;  // the bookmark the last reply left the cursor on
    std::deque<TPreparedBlock> Blocks;  // ahead, the next one first
    std::unique_ptr<TRemoteMessage> Sent;  // the block being answered
    // Messages to build blocks in, kept while a walk goes on.
    std::vector<std::unique_ptr<TRemoteMessage>> Spare;
    std::size_t NextPacker = 0;
    std::unique_ptr<TReplyPacker> Packers[3];  // last: joined first
  };
  // After a block of a walk: the next ones are prepared before their requests.
  void ExpectNextBlock(TDataCursor& cursor, uint16_t code, uint32_t asked);
  bool CanPrepare(TDataCursor& cursor);
  // Reads one more block ahead and packs it, or hands it to a packer;
  // false when that failed.
  bool PrepareBlock(bool to_packers);
  // Hands a block read ahead to the next packer, alone or with second as a
  // pair packed with first's options.
  void HandToPacker(TPreparedBlock& first, TPreparedBlock* second);
  // Whether the blocks of this walk go to the packers: on an encrypted link
  // with the engine's own cipher, once the packers' threads are started.
  bool UsePackers(const TRemotePackOptions& options);
  // Whether the request received asks for the next block, the table unchanged.
  bool AsksForPrepared();
  // Puts the cursor back where the last reply left it; forgets the blocks.
  void DropPrepared();
  TPreparedWalk prepared_;
};

}  // namespace tarn
