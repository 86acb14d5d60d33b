#include "db/components/tarn_database.h"

#include <algorithm>
#include <memory>

#include "db/components/component_globals.h"
#include "db/components/component_hold.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/text/file_name_routines.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"
#include "platform/rtl/short_string.h"
#include "platform/rtl/string_utils.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

[[noreturn]] void RaiseNamed(const char* format, const std::string& name) {
  data::DatabaseError(rtl::Format(format, name.c_str()));
}

}  // namespace

TTarnDatabase::TTarnDatabase(rtl::TComponent* owner) : data::TCustomConnection(owner) {
  auto* session = dynamic_cast<TTarnSession*>(owner);
  // An auto-named session adopts the databases placed beside it.
  for (int i = 0; !session && owner && i < owner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TTarnSession*>(owner->Components(i));
    if (other && other->AutoSessionName()) session = other;
  }
  if (!session) session = GetDefaultSession();
  if (session) {
    session_name_ = session->SessionName();
    ChangeSession(session);
  }
  keep_connection_ = true;
}

TTarnDatabase::~TTarnDatabase() {
  Destroying();
  Close();
  if (session_) {
    session_->RemoveDatabase(this);
    session_ = nullptr;
  }
}

std::string TTarnDatabase::EngineVersion() const { return kTarnEngineVersion; }

// ---- Properties ------------------------------------------------------------------------

void TTarnDatabase::SetDatabaseName(const std::string& value) {
  const std::string name = ForwardSlashesToBackslashes(value);
  if (Reading()) {
    database_name_ = name;
    return;
  }
  if (name == database_name_) return;
  CheckClosed();
  if (!temporary_ && !name.empty() && IsPathSpecified(name))
    RaiseNamed("Database name '%s' is not valid", name);
  CheckUniqueName(name);
  database_name_ = name;
}

void TTarnDatabase::SetDirectory(const std::string& value) {
  const std::string text = ForwardSlashesToBackslashes(value);
  if (Reading()) {
    directory_ = text;
    return;
  }
  if (text == directory_) return;
  CheckClosed();
  directory_ = StripTrailingBackslashes(rtl::Trim(text));
}

void TTarnDatabase::SetRemoteDatabase(const std::string& value) {
  const std::string text = StripBackslashes(rtl::Trim(ForwardSlashesToBackslashes(value)));
  if (Reading()) {
    remote_database_ = text;
    return;
  }
  if (text == remote_database_) return;
  CheckClosed();
  remote_database_ = text;
}

void TTarnDatabase::SetKeepConnection(bool value) {
  if (value == keep_connection_) return;
  keep_connection_ = value;
  if (!value && use_count_ == 0) Close();
}

void TTarnDatabase::SetKeepTablesOpen(bool value) {
  if (value == keep_tables_open_) return;
  CheckClosed();
  keep_tables_open_ = value;
}

void TTarnDatabase::SetSessionName(const std::string& value) {
  if (Reading()) {
    session_name_ = value;
    return;
  }
  if (value == session_name_) return;
  CheckClosed();
  session_name_ = value;
  BindSession(false);
}

void TTarnDatabase::CheckOpen() const {
  if (!directory_object_) data::DatabaseError("Cannot perform this operation on a closed database");
}

void TTarnDatabase::CheckClosed() const {
  if (directory_object_) data::DatabaseError("Cannot perform this operation on an open database");
}

// ---- Session binding -------------------------------------------------------------------

void TTarnDatabase::ChangeSession(TTarnSession* session) {
  if (session == session_) return;
  if (session_) {
    session_->RemoveDatabase(this);
    RemoveFreeNotification(session_);
  }
  session_ = session;
  if (session_) {
    FreeNotification(session_);
    session_->AddDatabase(this);
  }
}

void TTarnDatabase::BindSession(bool activate) {
  TTarnEngine* engine = GetEngineComponent();
  TTarnSession* session = nullptr;
  if (activate) {
    session = engine->GetSession(session_name_);
  } else {
    session = engine->FindSession(session_name_);
    if (!session) session = session_;
  }
  ChangeSession(session);
  {
    rtl::TScopeFail forget_name([this] { database_name_.clear(); });
    CheckUniqueName(database_name_);
  }
  if (activate && session_) session_->SetActive(true);
}

void TTarnDatabase::BindSessionObject(TTarnSession* session) {
  ChangeSession(session);
  if (session) session_name_ = session->SessionName();
}

void TTarnDatabase::SessionDestroyed(TTarnSession* session) {
  if (session != session_) return;
  Close();
  session_->RemoveDatabase(this);
  session_ = nullptr;
  session_name_.clear();
  TTarnSession* fallback = GetDefaultSession();
  if (fallback && fallback != session) ChangeSession(fallback);
}

void TTarnDatabase::CheckUniqueName(const std::string& name) {
  if (name.empty() || !session_) return;
  const std::vector<TTarnDatabase*> databases = session_->Databases();
  for (TTarnDatabase* other : databases) {
    if (other == this || rtl::AnsiCompareText(other->DatabaseName(), name) != 0) continue;
    if (other->Temporary() && other->UseCount() == 0) {
      rtl::TComponent::Free(other);
      continue;
    }
    RaiseNamed("Database name '%s' already exists", name);
  }
}

void TTarnDatabase::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  data::TCustomConnection::Notification(component, operation);
  if (operation == rtl::opRemove && component == session_ && session_ != GetDefaultSession())
    SessionDestroyed(session_);
}

void TTarnDatabase::Loaded() {
  data::TCustomConnection::Loaded();
  if (!StreamedConnected()) BindSession(false);
}

// ---- Connecting ------------------------------------------------------------------------

void TTarnDatabase::DoConnect() {
  if (directory_object_) return;
  if (database_name_.empty() && !temporary_) data::DatabaseError("Database name is missing");
  BindSession(true);
  TDataSession* engine_session = session_->EngineSession();
  TOpenDatabaseOptions options;
  options.KeepTablesOpen = keep_tables_open_;
  if (session_->Settings().SessionType == TSessionType::stRemote) {
    directory_object_ = engine_session->OpenDataDir(rtl::ShortString(remote_database_), "", options);
  } else if (IsMemoryDatabaseName(database_name_)) {
    std::string path;
    engine_session->ResolveDatabasePath(database_name_, path);
    directory_object_ = engine_session->OpenDataDir(StripBackslashes(database_name_),
                                                    rtl::ShortString(path), options);
  } else {
    directory_object_ = engine_session->OpenDataDir(
        rtl::ShortString(StripBackslashes(database_name_)), rtl::ShortString(directory_), options);
  }
  attached_ = false;
}

void TTarnDatabase::DoDisconnect() {
  if (!directory_object_) return;
  TDataDirectory* directory = directory_object_;
  directory_object_ = nullptr;
  if (attached_) {
    // The engine database is not ours: it stays open, without this
    // component's hold.
    attached_ = false;
    TComponentHold::Drop(directory->Attachment(), this);
  } else if (session_ && session_->EngineSession()) {
    session_->EngineSession()->CloseDataDir(directory);
  }
  use_count_ = 0;
}

void TTarnDatabase::AttachDirectory(TDataDirectory* directory) {
  directory_object_ = directory;
  attached_ = true;
  database_name_ = directory->DatabaseName;
  directory_ = StripTrailingBackslashes(ForwardSlashesToBackslashes(directory->Directory));
  directory->Attachment().Set(std::make_unique<TComponentHold>(this));
}

int32_t TTarnDatabase::Execute(const std::string& sql, const TTarnParams* params, TTarnQuery* query) {
  Open();
  std::unique_ptr<TTarnQuery> made;
  if (!query) {
    made = std::make_unique<TTarnQuery>(nullptr);
    query = made.get();
  }
  query->Close();
  query->SetSessionName(session_name_);
  query->SetDatabaseName(database_name_);
  query->SetSQL(sql);
  if (params) query->Params().Assign(params);
  query->ExecSQL();
  return query->RowsAffected();
}

// ---- Transactions ----------------------------------------------------------------------

bool TTarnDatabase::InTransaction() const {
  return directory_object_ && directory_object_->InTransaction;
}

void TTarnDatabase::StartTransaction(const std::vector<std::string>* tables) {
  CheckOpen();
  if (InTransaction()) RaiseNamed("Database '%s' already has an active transaction", database_name_);
  directory_object_->StartTransaction(tables);
}

void TTarnDatabase::Commit(bool force_flush) {
  CheckOpen();
  if (!InTransaction()) RaiseNamed("Database '%s' has no active transaction", database_name_);
  directory_object_->CommitTransaction(force_flush, true);
}

void TTarnDatabase::Rollback() {
  CheckOpen();
  if (!InTransaction()) RaiseNamed("Database '%s' has no active transaction", database_name_);
  directory_object_->RollbackTransaction();
}

}  // namespace tarn
