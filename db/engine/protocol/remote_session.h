// TRemoteSession: the remote branch of a session and of its databases.
//
// A session is local (it opens directories and the in-memory database itself)
// or remote (it forwards its operations to a database server).  The remote
// client implements this interface and installs it on the session
// (TDataSession::InstallRemote); a session without one is local.  Each call
// sends its request and reads the reply, raising the server's error; the
// session and its databases keep their own bookkeeping around the calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class TDataDirectory;

class TRemoteSession {
 public:
  virtual ~TRemoteSession() = default;

  // ---- Passwords: the server keeps them -------------------------------------------
  virtual void AddPassword(const std::string& text) = 0;
  virtual void RemovePassword(const std::string& text) = 0;
  virtual void RemoveAllPasswords() = 0;

  // ---- Databases --------------------------------------------------------------------
  // What the server answers when it opens a database.
  struct TOpenedDatabase {
    int32_t Handle = 0;
    bool ReadOnly = false;
  };
  virtual TOpenedDatabase OpenDataDir(const std::string& name, bool keep_tables_open) = 0;
  virtual void CloseDataDir(const TDataDirectory& database) = 0;
  virtual void GetTableNames(const TDataDirectory& database, std::vector<std::string>& names) = 0;

  // ---- Transactions of a database -----------------------------------------------------
  // table_list: null or empty for a transaction on all tables.
  virtual void StartTransaction(const TDataDirectory& database,
                                const std::vector<std::string>* table_list) = 0;
  virtual void CommitTransaction(const TDataDirectory& database, bool force_os_flush,
                                 bool end_transaction) = 0;
  virtual void RollbackTransaction(const TDataDirectory& database) = 0;

  // ---- Tables, backup and restore of a database ----------------------------------------
  virtual bool TableExists(const TDataDirectory& database, const std::string& name) = 0;
  virtual bool Backup(TDataDirectory& database, const std::string& file_name,
                      const std::string& description, bool log_wanted, bool progress_wanted,
                      const std::vector<std::string>& tables, int level) = 0;
  virtual bool GetBackupInfo(const TDataDirectory& database, const std::string& file_name,
                             std::string& description, std::vector<std::string>& tables,
                             double& backup_time) = 0;
  virtual bool Restore(TDataDirectory& database, const std::string& file_name,
                       const std::vector<std::string>& tables, bool log_wanted,
                       bool progress_wanted) = 0;

  // ---- Settings -------------------------------------------------------------------------
  // A lock or flush setting of the session changed: a logged-in client sends
  // the six settings to the server.
  virtual void SessionParamsChanged() {}
};

}  // namespace tarn
