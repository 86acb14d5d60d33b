// Data-port requests on the session and its databases: session parameters,
// in-memory tables, passwords, databases, transactions, backup and restore,
// the user's own password and the server's facts.
#include <bit>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "platform/os/clock.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// The most table names one request may list.
constexpr std::size_t kMaxTableList = 4096;

// Declared ahead because SetBackupHooks passes their addresses; the definitions stand further
// down, next to the senders they call.
void StepProgress(void* data, const std::string& item, uint16_t percent);
void LogMessage(void* data, const std::string& message);

}  // namespace

// The values are read in wire order and the protocol is checked before the first setter runs, so a
// rejected request leaves the session's settings as they were.
void TServerThread::HandleSessionParams() {
  TDataSession& s = ServerSession()->Engine();
  const bool force_flush = ReadBool();
  const bool strict = ReadBool();
  const uint8_t retries = ReadU8();
  // The wait travels as 16 unsigned bits and is taken back as signed: 65535 on the wire becomes -1
  // here.
  const int16_t wait = static_cast<int16_t>(ReadU16());
  const uint8_t protocol = ReadU8();
  const uint16_t steps = ReadU16();
  // The byte must be tested before the cast further down, since a number above Optimistic would
  // give an enum value that names no protocol.
  if (protocol > static_cast<uint8_t>(TLockProtocol::Optimistic)) RaiseEngineError(TARN_UNCOMPRESS);
  s.SetForceBufferFlush(force_flush);
  s.SetStrictChangeDetection(strict);
  s.SetLockRetryCount(retries);
  s.SetLockWaitTime(wait);
  s.SetLockProtocol(static_cast<TLockProtocol>(protocol));
  s.SetProgressSteps(steps);
  BeginReply(0);
}

// Only the session's own in-memory tables go, whatever name the client gives.
void TServerThread::HandleDelAllMemTables() {
  ReadText(255);
  ServerSession()->DeleteMemoryTables();
  BeginReply(0);
}

void TServerThread::HandleGetTableNames() {
  TDataDirectory* database = ReadDatabase();
  std::vector<std::string> names;
  database->GetTableNames(names);
  BeginReply(0);
  Reply().WriteTextList(names);
}

// The name decides where the directory and rights come from: "Memory", in any letter case, means
// the session's own in-memory directory with full rights, and another name is looked up in the
// configuration for this user. The client gets back the handle id, which is also the key of the
// rights entry.
void TServerThread::HandleOpenDataDir() {
  TServerSession* session = ServerSession();
  const std::string name = ReadText(255);
  // Clients below 41700 do not send this flag, so it must not be read for them; they get false.
  const bool keep_open = client_version_ >= 41700 ? ReadBool() : false;
  std::string directory;
  TConfigRights rights = kAllRights;
  if (rtl::SameText(name, "Memory")) {
    directory = session->MemoryDirectory();
  } else {
    // An unknown name is refused here, before a database is opened, so there is nothing to undo.
    if (!server_.Configuration().GetDatabaseDirectory(session->UserName, name, directory))
      RaiseEngineError(TARN_REMOTENODB, {.DatabaseName = name});
    rights = server_.Configuration().GetDatabaseRights(session->UserName, name);
  }
  TDataDirectory* database = session->Engine().OpenDataDir(
      name, directory, {.MatchByName = true, .KeepTablesOpen = keep_open});
  // From here on an exception, for instance while the reply is written, closes the database again;
  // otherwise it would stay open under a handle the client never received.
  rtl::TScopeFail close([session, database] { session->Engine().CloseDataDir(database); });
  session->DatabaseRights[database->Handle().Id] = rights;
  BeginReply(0);
  Reply().WriteI32(database->Handle().Id);
  Reply().WriteBool(database->ReadOnly);
}

void TServerThread::HandleCloseDataDir() {
  TDataDirectory* database = ReadDatabase();
  // The id is copied first because the database object may be gone after the close, and the rights
  // entry is still to be found by it.
  const int32_t id = database->Handle().Id;
  TServerSession* session = ServerSession();
  session->Engine().CloseDataDir(database);
  // The rights go only when the handle no longer resolves in this session. If the close leaves the
  // database open, later requests on the same handle still need the entry.
  if (!engine_.Handles().Find(THandle<TDataDirectory>{id}, &session->Engine()))
    session->DatabaseRights.erase(id);
  BeginReply(0);
}

// Serves three request codes. The remove-all request carries no password, so the text is read only
// in the other branch, where a code other than add means remove.
void TServerThread::HandlePassword(uint16_t code) {
  TDataSession& s = ServerSession()->Engine();
  if (code == REQUEST_DELALLPASSWORDS) {
    s.RemoveAllPasswords();
  } else {
    const std::string password = ReadText(255);
    if (code == REQUEST_ADDPASSWORD) {
      s.AddPassword(password);
    } else {
      s.RemovePassword(password);
    }
  }
  BeginReply(0);
}

void TServerThread::HandleStartTrans() {
  TDataDirectory* database = ReadDatabase();
  std::vector<std::string> tables;
  if (client_version_ >= 40600) tables = ReadTextList(kMaxTableList);
  // An empty list is passed as null, so a client older than 40600 and a newer one that names no
  // tables start the same kind of transaction.
  database->StartTransaction(tables.empty() ? nullptr : &tables);
  BeginReply(0);
}

void TServerThread::HandleCommitTrans() {
  TDataDirectory* database = ReadDatabase();
  ReadBool();  // the end flag: a commit always ends the transaction
  // This flag follows the end flag in the message; without the discarded read above, it would take
  // the end flag's value.
  const bool flush = ReadBool();
  database->CommitTransaction(flush, true);
  BeginReply(0);
}

void TServerThread::HandleRollbackTrans() {
  ReadDatabase()->RollbackTransaction();
  BeginReply(0);
}

// Each hook is set only if the client asked for it. The thread itself is the data pointer, which
// the two callbacks cast back to TServerThread, so nothing else may be passed there.
void TServerThread::SetBackupHooks(TDataDirectory* database, bool progress, bool log) {
  if (progress) database->SetOnProgress(this, &StepProgress);
  if (log) database->SetOnLogMessage(this, &LogMessage);
}

void TServerThread::HandleBackup() {
  TDataDirectory* database = ReadDatabase();
  const std::string file = ConfinedPath(database, ReadText(255));
  const std::string description = ReadText(255);
  const uint8_t level = ReadU8();
  const std::vector<std::string> tables = ReadTextList(kMaxTableList);
  const bool progress = ReadBool();
  const bool log = ReadBool();
  // Levels 0 to 9 pass; 10 and up are refused before the hooks are set or the backup begins.
  if (level > 9) RaiseEngineError(TARN_UNCOMPRESS);
  SetBackupHooks(database, progress, log);
  // Log comes before progress here, the reverse of the wire order and of SetBackupHooks. Both are
  // bool, so a swap would compile without complaint.
  const bool done = database->Backup(file, description, log, progress, tables, level);
  BeginReply(0);
  Reply().WriteBool(done);
}

void TServerThread::HandleBackupInfo() {
  TDataDirectory* database = ReadDatabase();
  const std::string file = ConfinedPath(database, ReadText(255));
  std::string description;
  std::vector<std::string> tables;
  double time = 0;
  const bool done = database->GetBackupInfo(file, description, tables, time);
  BeginReply(0);
  // The result flag comes first, and the other fields follow even when it is false, so the reply
  // has one layout for both outcomes.
  Reply().WriteBool(done);
  Reply().WriteText(description);
  // The time is sent as the raw 64 bits of the double, not converted to an integer, so its
  // fraction survives.
  Reply().WriteU64(std::bit_cast<uint64_t>(time));
  Reply().WriteTextList(tables);
}

void TServerThread::HandleRestore() {
  TDataDirectory* database = ReadDatabase();
  const std::string file = ConfinedPath(database, ReadText(255));
  const std::vector<std::string> tables = ReadTextList(kMaxTableList);
  const bool progress = ReadBool();
  const bool log = ReadBool();
  SetBackupHooks(database, progress, log);
  // As with Backup, log goes before progress, although the client sends progress first.
  const bool done = database->Restore(file, tables, log, progress);
  BeginReply(0);
  Reply().WriteBool(done);
}

void TServerThread::HandleChangePassword() {
  const std::string user = ReadText(255);
  const std::string password = ReadText(255);
  // The name test comes first and short-circuits: for a user other than the session's own, the
  // configuration is never asked to change anything. Both failures raise the same error.
  if (!rtl::SameText(user, ServerSession()->UserName) ||
      !server_.Configuration().SetUserPassword(user, password))
    RaiseEngineError(TARN_REMOTENOUSER, {.UserName = user});
  BeginReply(0);
}

void TServerThread::HandleGetDbNames() {
  std::vector<std::string> names;
  server_.Configuration().GetDatabaseNames(ServerSession()->UserName, true, names);
  BeginReply(0);
  Reply().WriteTextList(names);
}

void TServerThread::HandleGetProcNames() {
  std::vector<std::string> names;
  server_.Configuration().GetProcedureNames(ServerSession()->UserName, true, names);
  BeginReply(0);
  Reply().WriteTextList(names);
}

// Answers only for the session's own user. The checks run from user to database to the user's
// entry in it, so an unknown database gets its own error instead of being reported as a missing
// user.
void TServerThread::HandleGetDbUser() {
  const std::string database = ReadText(255);
  const std::string user = ReadText(255);
  TConfiguration& config = server_.Configuration();
  if (!rtl::SameText(user, ServerSession()->UserName))
    RaiseEngineError(TARN_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  std::string description, directory;
  // Only the success of this call matters; the description and directory it fills are not sent.
  if (!config.GetDatabase(database, description, directory))
    RaiseEngineError(TARN_REMOTENODB, {.DatabaseName = database});
  TConfigRights rights = 0;
  if (!config.GetDatabaseUser(database, user, rights))
    RaiseEngineError(TARN_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  BeginReply(0);
  Reply().WriteU32(rights);
}

// The two names go as text and the two times as the raw bits of a double. A code not listed falls
// to the default and gets the current UTC time, while REQUEST_GETDATETIME gets the server's own
// clock value.
void TServerThread::HandleServerInfo(uint16_t code) {
  BeginReply(0);
  switch (code) {
    case REQUEST_GETSERVERNAME:
      Reply().WriteText(server_.Name());
      break;
    case REQUEST_GETSERVERDESC:
      Reply().WriteText(server_.Description());
      break;
    case REQUEST_GETDATETIME:
      Reply().WriteU64(std::bit_cast<uint64_t>(server_.Now()));
      break;
    default:
      Reply().WriteU64(std::bit_cast<uint64_t>(static_cast<double>(os::CurrentUtcDateTime())));
      break;
  }
}

namespace {

// The cast is valid because SetBackupHooks registered this function with a TServerThread pointer.
void StepProgress(void* data, const std::string& item, uint16_t percent) {
  static_cast<TServerThread*>(data)->SendStepProgress(item, percent);
}

void LogMessage(void* data, const std::string& message) {
  static_cast<TServerThread*>(data)->SendLogMessage(message);
}

}  // namespace

// Sends callback kind 4 to the client: the item's text, then the percent. The text is cut at 255
// bytes, so a 300-byte item loses its last 45; a shorter one goes whole.
void TServerThread::SendStepProgress(const std::string& item, uint16_t percent) {
  Callback(4, false, [&](TRemoteMessage& m) {
    m.WriteText(std::string_view(item).substr(0, 255));
    m.WriteU16(percent);
  });
}

// Callback kind 5 carries one log message, with the same 255-byte cut as the progress item.
void TServerThread::SendLogMessage(const std::string& message) {
  Callback(5, false, [&](TRemoteMessage& m) { m.WriteText(std::string_view(message).substr(0, 255)); });
}

}  // namespace tarn
