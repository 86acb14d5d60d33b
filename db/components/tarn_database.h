// TTarnDatabase: the connection component that opens one database for the
// datasets bound to it: a directory of table files, the in-memory database
// "Memory", or a database a server publishes under a name.
//
// It belongs to one session component (its owner when that is a session, else
// the session named by SessionName, else the default session) and holds the
// engine's open database while connected.  Names and paths are kept with "\"
// as the delimiter ("/" becomes "\"); the engine maps them to the system's
// paths.  Changing DatabaseName, Directory, RemoteDatabase, SessionName or
// KeepTablesOpen while connected raises "Cannot perform this operation on an
// open database".  Transactions run on the open database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/custom_connection.h"

namespace tarn {

class TDataDirectory;
class TTarnParams;
class TTarnQuery;
class TTarnSession;

class TTarnDatabase : public data::TCustomConnection {
 public:
  explicit TTarnDatabase(rtl::TComponent* owner);
  ~TTarnDatabase() override;
  std::string ClassName() const override { return "TTarnDatabase"; }

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}

  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& value);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& value);
  const std::string& RemoteDatabase() const { return remote_database_; }
  void SetRemoteDatabase(const std::string& value);
  bool KeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return keep_tables_open_; }
  void SetKeepTablesOpen(bool value);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& value);
  TTarnSession* Session() const { return session_; }
  TDataDirectory* OpenDirectory() const { return directory_object_; }

  // ---- Transactions --------------------------------------------------------------
  // tables: nullptr for every table.
  virtual void StartTransaction(const std::vector<std::string>* tables = nullptr);
  virtual void Commit(bool force_flush = true);
  virtual void Rollback();
  bool InTransaction() const;

  void CheckOpen() const;
  void CheckClosed() const;

  // Runs sql on this database (through query, or a query made for the call,
  // with a copy of params when given) and answers the rows it affected.
  int32_t Execute(const std::string& sql, const TTarnParams* params = nullptr,
                  TTarnQuery* query = nullptr);

  // Makes the component stand for an engine database that is already open.
  void AttachDirectory(TDataDirectory* directory);

  // ---- Uses handed out by the session ----------------------------------------------
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  int UseCount() const { return use_count_; }
  void AddUse() { ++use_count_; }
  void ReleaseUse() {
    if (use_count_ > 0) --use_count_;
  }

  // Binds this database to session without activating it (a session with an
  // automatic name adopts databases placed beside it this way).
  void BindSessionObject(TTarnSession* session);
  // Binds this database to the session its SessionName names (raising for an
  // unknown one) and activates that session.
  void BindNamedSession() { BindSession(true); }
  // The session is going away: close and fall back to the default session.
  void SessionDestroyed(TTarnSession* session);

  void Loaded() override;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override { return directory_object_ != nullptr; }
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  void BindSession(bool activate);
  void ChangeSession(TTarnSession* session);
  void CheckUniqueName(const std::string& name);
  bool Reading() const { return HasState(rtl::csReading) || HasState(rtl::csLoading); }

  std::string database_name_;
  std::string directory_;
  std::string remote_database_;
  bool keep_connection_ = true;
  bool keep_tables_open_ = false;
  std::string session_name_;
  TTarnSession* session_ = nullptr;
  TDataDirectory* directory_object_ = nullptr;
  bool attached_ = false;
  bool temporary_ = false;
  int use_count_ = 0;
};

}  // namespace tarn
