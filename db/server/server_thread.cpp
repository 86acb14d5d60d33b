#include "db/server/server_thread.h"

#include <optional>

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/request_codes.h"
#include "db/server/confined_path.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

bool IsMemoryName(const std::string& name) { return rtl::SameText(name, "Memory"); }

}  // namespace

TServerSession* TServerThread::ServerSession() const { return static_cast<TServerSession*>(session_); }

bool TServerThread::FreesObjects(uint16_t code) const {
  switch (code) {
    case REQUEST_LOGOUT:
    case REQUEST_DELALLMEMTABLES:
    case REQUEST_CLOSEDATADIR:
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_DROPFILTER:
    case REQUEST_PREPARESTMT:   // drops the statement's query and result
    case REQUEST_EXECUTESTMT:   // rebuilds the result a waiting request may read
    case REQUEST_FREESTMT:
    case REQUEST_DELETETABLE:
    case REQUEST_RENAMETABLE:
    case REQUEST_ALTERTABLE:
    case REQUEST_RESTORE:
      return true;
    default:
      return false;
  }
}

void TServerThread::DispatchRequest(uint16_t code) {
  try {
    switch (code) {
      case REQUEST_PING:
        return;
      case REQUEST_RECONNECT:
        HandleReconnect();
        return;
      case REQUEST_CONNECTPARAMS:
        HandleConnectParams();
        return;
      default:
        break;
    }
    if (!ServerSession()) return ReplyNotLoggedIn();
    if (code == REQUEST_LOGIN) return HandleLogin();
    if (ServerSession()->UserName.empty()) return ReplyNotLoggedIn();
    Handle(code);
  } catch (const std::exception& e) {
    if (!session_ && (code == REQUEST_CONNECTPARAMS || code == REQUEST_RECONNECT)) CloseAfterReply();
    ReplyError(e);
  }
}

void TServerThread::Handle(uint16_t code) {
  switch (code) {
    case REQUEST_LOGOUT: return HandleLogout();
    case REQUEST_SESSIONPARAMS: return HandleSessionParams();
    case REQUEST_DELALLMEMTABLES: return HandleDelAllMemTables();
    case REQUEST_GETTABLENAMES: return HandleGetTableNames();
    case REQUEST_OPENDATADIR: return HandleOpenDataDir();
    case REQUEST_CLOSEDATADIR: return HandleCloseDataDir();
    case REQUEST_ADDPASSWORD:
    case REQUEST_DELPASSWORD:
    case REQUEST_DELALLPASSWORDS: return HandlePassword(code);
    case REQUEST_STARTTRANS: return HandleStartTrans();
    case REQUEST_COMMITTRANS: return HandleCommitTrans();
    case REQUEST_ROLLBACKTRANS: return HandleRollbackTrans();
    case REQUEST_BACKUP: return HandleBackup();
    case REQUEST_BACKUPINFO: return HandleBackupInfo();
    case REQUEST_RESTORE: return HandleRestore();
    case 840: return HandleChangePassword();
    case REQUEST_GETDBNAMES: return HandleGetDbNames();
    case REQUEST_GETPROCNAMES: return HandleGetProcNames();
    case REQUEST_GETDBUSER: return HandleGetDbUser();
    case REQUEST_CREATECURSOR: return HandleCreateCursor();
    case REQUEST_OPENCURSOR: return HandleOpenCursor();
    case REQUEST_CLOSECURSOR: return HandleCloseCursor();
    case REQUEST_FREECURSOR: return HandleFreeCursor();
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO: return HandleMove(code);
    case REQUEST_GETCURRECORD: return HandleGetCurRecord();
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD: return HandleGetRecords(code);
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK: return HandleReadBlock(code);
    case REQUEST_APPENDRECORD: return HandleAppendRecord();
    case REQUEST_DELETERECORD: return HandleDeleteRecord();
    case REQUEST_MODIFYRECORD: return HandleModifyRecord();
    case REQUEST_FIND: return HandleFind();
    case REQUEST_LOCATE: return HandleLocate();
    case REQUEST_SETRANGE:
    case REQUEST_RESETRANGE: return HandleRange(code);
    case REQUEST_CANCELRECORD: return HandleCancelRecord();
    case REQUEST_LOCKTABLE:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE: return HandleLocks(code);
    case REQUEST_SETINDEXNAME: return HandleSetIndexName();
    case REQUEST_SETTOCURSOR: return HandleSetToCursor();
    case REQUEST_CLONECURRECORD: return HandleCloneCurRecord();
    case REQUEST_FLUSHBUFFERS: return HandleFlushBuffers();
    case REQUEST_FLUSHOSBUFFERS: return HandleFlushOSBuffers();
    case REQUEST_REFRESH: return HandleRefresh();
    case REQUEST_SETTOBOOKMARK: return HandleSetToBookmark();
    case REQUEST_READABSOLUTERECORDBLOCK: return HandleReadBlock(code);
    case REQUEST_READBOOKMARKRECORDBLOCK: return HandleReadBlock(code);
    case REQUEST_REFRESHRECORDBLOCK: return HandleRefreshBlock();
    case REQUEST_ADDRECORDBLOCK: return HandleChangeBlock(code);
    case REQUEST_UPDATERECORDBLOCK: return HandleChangeBlock(code);
    case REQUEST_DELETERECORDBLOCK: return HandleDeleteBlock();
    case REQUEST_OPENBLOB: return HandleOpenBlob();
    case REQUEST_FREEBLOB: return HandleFreeBlob();
    case REQUEST_FREEALLBLOBS: return HandleFreeAllBlobs();
    case REQUEST_GETBLOB: return HandleGetBlob();
    case REQUEST_PUTBLOB: return HandlePutBlob();
    case REQUEST_TRUNCATEBLOB: return HandleTruncateBlob();
    case REQUEST_GETBLOBSIZE: return HandleGetBlobSize();
    case REQUEST_TABLEEXISTS: return HandleTableExists();
    case REQUEST_TABLESIZE: return HandleTableSize();
    case REQUEST_GETDATAHEADER: return HandleGetDataHeader();
    case REQUEST_CREATETABLE: return HandleCreateTable();
    case REQUEST_ALTERTABLE: return HandleAlterTable();
    case REQUEST_REPAIRTABLE: return HandleRepairTable();
    case REQUEST_UPGRADETABLE: return HandleUpgradeTable();
    case REQUEST_EMPTYTABLE: return HandleEmptyTable();
    case REQUEST_DELETETABLE: return HandleDeleteTable();
    case REQUEST_RENAMETABLE: return HandleRenameTable();
    case REQUEST_OPTIMIZETABLE: return HandleOptimizeTable();
    case REQUEST_COPYTABLE: return HandleCopyTable();
    case REQUEST_IMPORTTABLE: return HandleTextTransfer(code);
    case REQUEST_EXPORTTABLE: return HandleTextTransfer(code);
    case REQUEST_LOADFROMSTREAM: return HandleLoadFromStream();
    case REQUEST_SAVETOSTREAM: return HandleSaveToStream();
    case REQUEST_ADDPRIMARYINDEX: return HandleAddIndex(code);
    case REQUEST_ADDSECONDARYINDEX: return HandleAddIndex(code);
    case REQUEST_DELETEINDEX: return HandleDeleteIndex();
    case REQUEST_DELETEALLINDEXES: return HandleDeleteAllIndexes();
    case REQUEST_TEXTINDEXPARAMS: return HandleTextIndexParams();
    case REQUEST_ADDEXPRFILTER: return HandleAddExprFilter();
    case REQUEST_ADDCALLBACKFILTER: return HandleAddCallbackFilter();
    case REQUEST_DROPFILTER: return HandleFilterState(code);
    case REQUEST_ACTIVATEFILTER: return HandleFilterState(code);
    case REQUEST_DEACTIVATEFILTER: return HandleFilterState(code);
    case REQUEST_CREATESTMT: return HandleCreateStmt();
    case REQUEST_PREPARESTMT: return HandlePrepareStmt();
    case REQUEST_EXECUTESTMT: return HandleExecuteStmt();
    case REQUEST_FREESTMT: return HandleFreeStmt();
    case REQUEST_SAVERESULT: return HandleSaveResult();
    case REQUEST_PROCEDURE: return HandleProcedure();
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME: return HandleServerInfo(code);
    default:
      return ReplyNotLoggedIn();
  }
}

// ---- The port's side of the handshake ----------------------------------------------

TBaseSession* TServerThread::OpenSession() { return server_.AddSession(*this); }

TReconnect TServerThread::TakeUpSession(uint32_t handle) { return server_.ReconnectSession(*this, handle); }

bool TServerThread::EnterSession(const std::string& user) { return server_.LoginSession(*ServerSession(), user); }

void TServerThread::RemoveSession() { server_.RemoveSession(ServerSession()); }

void TServerThread::LeaveSession() { server_.DisconnectSession(ServerSession()); }

void TServerThread::EndConnection() {
  // A session kept for a reconnect keeps its cursors where the client's
  // last reply left them.  The packers' threads end with the connection.
  if (ServerSession()) DropPrepared();
  for (std::unique_ptr<TReplyPacker>& packer : prepared_.Packers) packer.reset();
  TBaseThread::EndConnection();
}

// ---- Hooks --------------------------------------------------------------------------

void TServerThread::BindHooks(TServerSession& session) {
  TDataSession& engine_session = session.Engine();
  engine_session.SetOnPassword(this, &PasswordCallback);
  engine_session.SetOnDatabasePath(this, &DatabasePathCallback);
  engine_session.SetOnDatabaseRights(this, &DatabaseRightsCallback);
  engine_session.SetOnAuthorize(this, &AuthorizeCallback);
  engine_session.SetOnFilePath(this, &FilePathCallback);
}

bool TServerThread::PasswordCallback(void* data) {
  auto* thread = static_cast<TServerThread*>(data);
  bool retry = false;
  thread->Callback(0, true, {}, [&](TRemoteMessage& m) { retry = m.ReadU8() != 0; });
  return retry;
}

void TServerThread::DatabasePathCallback(void* data, const std::string& name, std::string& path) {
  auto* thread = static_cast<TServerThread*>(data);
  TServerSession* session = thread->ServerSession();
  if (IsMemoryName(name)) {
    path = session->MemoryDirectory();
    return;
  }
  if (!thread->server_.Configuration().GetDatabaseDirectory(session->UserName, name, path))
    RaiseEngineError(TARN_REMOTENODB, {.DatabaseName = name});
}

void TServerThread::DatabaseRightsCallback(void* data, const std::string& name, uint32_t& rights) {
  auto* thread = static_cast<TServerThread*>(data);
  rights = IsMemoryName(name)
               ? kAllRights
               : thread->server_.Configuration().GetDatabaseRights(thread->ServerSession()->UserName, name);
}

void TServerThread::AuthorizeCallback(void* data, TDataDirectory* database, TDatabaseRight right) {
  static_cast<TServerThread*>(data)->CheckRight(database, right);
}

void TServerThread::FilePathCallback(void* data, TDataDirectory* database, const std::string& name,
                                     std::string& path) {
  path = static_cast<TServerThread*>(data)->ConfinedPath(database, name);
}

// ---- Helpers ------------------------------------------------------------------------

TDataDirectory* TServerThread::ReadDatabase() {
  const int32_t id = ReadI32();
  TDataDirectory* database =
      engine_.Handles().Find(THandle<TDataDirectory>{id}, &ServerSession()->Engine());
  if (!database) RaiseEngineError(TARN_REMOTEINVREQUEST);
  return database;
}

TConfigRights TServerThread::RightsOf(TDataDirectory* database) const {
  const TServerSession* session = ServerSession();
  const auto& rights = session->DatabaseRights;
  auto it = rights.find(database->Handle().Id);
  if (it != rights.end()) return it->second;
  // A database a statement opened by its name (a table named with its
  // database): the user's rights there by the configuration.
  if (IsMemoryName(database->DatabaseName)) return kAllRights;
  return server_.Configuration().GetDatabaseRights(session->UserName, database->DatabaseName);
}

void TServerThread::CheckRight(TDataDirectory* database, TDatabaseRight right) {
  if (RightsOf(database) & (1u << static_cast<unsigned>(right))) return;
  RaiseEngineError(TARN_REMOTENOTAUTH,
                   {.UserName = ServerSession()->UserName, .DatabaseName = database->DatabaseName});
}

std::string TServerThread::ConfinedPath(TDataDirectory* database, const std::string& name) {
  std::optional<std::string> path = PathInsideFolder(database->Directory, name);
  if (!path)
    RaiseEngineError(TARN_REMOTENOTAUTH,
                     {.UserName = ServerSession()->UserName, .DatabaseName = database->DatabaseName});
  return *path;
}

}  // namespace tarn
