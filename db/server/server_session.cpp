/*
 * Ties a client's session to the connection thread serving it and cleans up what the session
 * leaves behind. Attach and Detach keep the two pointers, the session's to its thread and the
 * thread's back, in step. The Do methods pass session events on to the server, carrying the
 * UserData that DoConnect obtained. A data session also owns an engine session, whose id names
 * both the session and its in-memory folder.
 */
#include "db/server/server_session.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/file_table.h"
#include "db/server/base_thread.h"
#include "db/server/data_server.h"

namespace tarn {

TBaseSession::TBaseSession(TDataServer& server) : Server(server) {
  CreationTime = LastContact = server.Now();
}

void TBaseSession::Attach(TBaseThread& thread) {
  thread.SetSession(this);
  Thread = &thread;
  // LastAddress outlives Detach, which clears only CurrentAddress.
  CurrentAddress = LastAddress = thread.RemoteAddress();
  ClientId = thread.ClientId();
  ProcessNumber = thread.ProcessNumber();
  Encrypted = thread.Encrypted();
  LastContact = Server.Now();
}

void TBaseSession::Detach() {
  // The event goes out before the unbinding below. A session without a user name counts as logged
  // out; a named one is only disconnected.
  if (UserName.empty()) {
    DoLogout();
  } else if (Thread) {
    DoDisconnect();
  }
  // A session already detached stops here, so LastContact keeps the time its connection ended.
  if (!Thread) return;
  Thread->CloseConnection();
  Thread->SetSession(nullptr);
  Thread = nullptr;
  LastContact = Server.Now();
  CurrentAddress.clear();
  Encrypted = false;
}

TServerSession::TServerSession(TDataServer& server)
    : TBaseSession(server), engine_session_(std::make_unique<TDataSession>(server.Engine())) {
  handle_ = static_cast<uint32_t>(engine_session_->Handle().Id);
  std::error_code ignored;
  std::string temp = server.Configuration().GetSettings().SessionTempPath;
  // The error_code overload reports failure without throwing out of the constructor.
  temp = std::filesystem::absolute(temp, ignored).string();
  engine_session_->SetPrivateDir(temp);
}

TServerSession::~TServerSession() {
  // The engine session goes first, so that it no longer uses the in-memory files deleted next.
  engine_session_.reset();
  DeleteMemoryTables();
}

// Handle 17 gives "session17/".
std::string TServerSession::MemoryDirectory() const {
  return "session" + std::to_string(handle_) + "/";
}

void TServerSession::DeleteMemoryTables() {
  std::vector<std::string> names;
  EngineFiles().ListFiles(true, MemoryDirectory() + "*", names, true);
  for (const std::string& name : names) {
    // Caught per file, so one failure doesn't keep the remaining files from being tried.
    try {
      EngineFiles().DeleteFile(MemoryDirectory() + name, true);
    } catch (...) {
      // A file still in use stays; nothing else may name it.
    }
  }
}

// An open transaction counts even when no table reports a lock.
bool TServerSession::HoldsLocks() const {
  for (const TDataDirectory* database : engine_session_->Databases) {
    if (database->InTransaction) return true;
    for (std::size_t i = 0; i < database->TableCount(); ++i) {
      const TDataTable* table = database->TableAt(i);
      if (table->HoldsLocks()) return true;
      // A table it keeps to itself: no one else may open it meanwhile.
      if (table->Exclusive && table->OpenCount > 0 && !table->Private) return true;
    }
  }
  return false;
}

void TServerSession::DoConnect() { UserData = Server.NotifyConnect(Encrypted, CurrentAddress); }
void TServerSession::DoReconnect() { Server.NotifyReconnect(Encrypted, CurrentAddress, UserData); }
void TServerSession::DoLogin() { Server.NotifyLogin(UserName, UserData); }
void TServerSession::DoLogout() { Server.NotifyLogout(UserData); }
void TServerSession::DoDisconnect() { Server.NotifyDisconnect(UserData, LastAddress); }

}  // namespace tarn
