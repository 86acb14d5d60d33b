/*
 * Ties one data-port connection to its session: handshake steps are passed on to the server
 * object, and the engine session's hooks are pointed at the thread serving it. When the engine
 * needs a password, a folder, a right or a file path, it calls a static hook, which casts its data
 * pointer back to the thread and answers from the client, the configuration or the session.
 * Requests and hooks share the same checks, so a right or path is judged alike whether a request
 * or an SQL statement names it.
 */
#include "db/server/server_thread.h"

#include <optional>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/confined_path.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

// Letter case is ignored, so "MEMORY" and "memory" both mean the in-memory database.
bool IsMemoryName(const std::string& name) { return rtl::SameText(name, "Memory"); }

}  // namespace

// The cast is unchecked: it relies on session_ holding only what AddSession or ReconnectSession
// gave this thread. Null stays null, which EndConnection tests for.
TServerSession* TServerThread::ServerSession() const { return static_cast<TServerSession*>(session_); }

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
  // Blocks read ahead point at these packers without owning them, so DropPrepared has to run
  // first.
  for (std::unique_ptr<TReplyPacker>& packer : prepared_.Packers) packer.reset();
  TBaseThread::EndConnection();
}

// ---- Hooks --------------------------------------------------------------------------

void TServerThread::BindHooks(TServerSession& session) {
  // Each hook stores this thread as a bare pointer, so a session taken up by another connection
  // must be bound again before the engine calls a hook.
  TDataSession& engine_session = session.Engine();
  engine_session.SetOnPassword(this, &PasswordCallback);
  engine_session.SetOnDatabasePath(this, &DatabasePathCallback);
  engine_session.SetOnDatabaseRights(this, &DatabaseRightsCallback);
  engine_session.SetOnAuthorize(this, &AuthorizeCallback);
  engine_session.SetOnFilePath(this, &FilePathCallback);
}

bool TServerThread::PasswordCallback(void* data) {
  auto* thread = static_cast<TServerThread*>(data);
  // Stays false unless the client's answer is read and its byte is non-zero, so the engine retries
  // only on an explicit yes.
  bool retry = false;
  thread->Callback(0, true, {}, [&](TRemoteMessage& m) { retry = m.ReadU8() != 0; });
  return retry;
}

void TServerThread::DatabasePathCallback(void* data, const std::string& name, std::string& path) {
  auto* thread = static_cast<TServerThread*>(data);
  TServerSession* session = thread->ServerSession();
  // Tested before the configuration, so a configured database of that name is never reached from
  // here.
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
  // An unknown id and a handle owned by another session get the same error, before any right is
  // looked at.
  if (!database) RaiseEngineError(TARN_REMOTEINVREQUEST);
  AuthorizeRequest(database);
  return database;
}

void TServerThread::AuthorizeRequest(TDataDirectory* database) {
  // Taking the right uses it up, so further databases named by the same request pass without this
  // check.
  if (const std::optional<TDatabaseRight> right = TakeRequestRight()) CheckRight(database, *right);
}

TConfigRights TServerThread::RightsOf(TDataDirectory* database) const {
  const TServerSession* session = ServerSession();
  const auto& rights = session->DatabaseRights;
  auto it = rights.find(database->Handle().Id);
  // The entry stored for the handle wins over the configuration, even when it grants less.
  if (it != rights.end()) return it->second;
  // A database a statement opened by its name (a table named with its
  // database): the user's rights there by the configuration.
  if (IsMemoryName(database->DatabaseName)) return kAllRights;
  return server_.Configuration().GetDatabaseRights(session->UserName, database->DatabaseName);
}

void TServerThread::CheckRight(TDataDirectory* database, TDatabaseRight right) {
  // Each right is one bit, numbered by its enumerator: a value of 3 tests mask 8.
  if (RightsOf(database) & (1u << static_cast<unsigned>(right))) return;
  RaiseEngineError(TARN_REMOTENOTAUTH,
                   {.UserName = ServerSession()->UserName, .DatabaseName = database->DatabaseName});
}

std::string TServerThread::ConfinedPath(TDataDirectory* database, const std::string& name) {
  // No value means the name leads outside the database's folder; the client then gets the same
  // error as for a missing right.
  std::optional<std::string> path = PathInsideFolder(database->Directory, name);
  if (!path)
    RaiseEngineError(TARN_REMOTENOTAUTH,
                     {.UserName = ServerSession()->UserName, .DatabaseName = database->DatabaseName});
  return *path;
}

}  // namespace tarn
