// TDataDirectory: one database opened in one (local) session: a directory on
// disk or the in-memory database "Memory".
//
// It keeps the tables open in the database (shared TDataTable objects sorted by
// name, case-insensitively), the cursors and statements made on it, the lock
// file, and the database's transaction: on all tables (the transaction bytes of
// all slots from start to end, committed under the write lock of all slots) or
// on a list of tables (each holds its own transaction byte, taken in ascending
// slot order).  A database whose lock file cannot be used is read-only: no
// table is created, renamed or deleted (11013) and no transaction starts.
// The database is registered in the engine's handle registry for its session
// and frees the statements and cursors still listed when it goes.
// Backup and restore are in backup_restore.cpp.  One session thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/attachment.h"
#include "db/engine/database_objects.h"
#include "db/engine/storage/directory_locks.h"
#include "db/engine/core/handle_registry.h"
#include "db/engine/core/safe_object.h"
#include "db/engine/storage/table_files.h"

namespace tarn {

class TDataSession;
class TDataTable;

// How OpenTable opens a table: check its headers, leave the open uncounted,
// for an SQL statement's source or result, as a temporary table, exclusively,
// as a private table (TDataTable::Private).
struct TOpenTableOptions {
  bool CheckStructures = false;
  bool NotCounted = false;
  bool SqlSource = false;
  bool SqlResult = false;
  bool Temporary = false;
  bool Exclusive = false;
  bool Private = false;
};

// How CloseTable lets a table go: drop a temporary table's cached changes,
// an uncounted close, for an SQL statement's source or result.
struct TCloseTableOptions {
  bool DiscardTemporary = false;
  bool NotCounted = false;
  bool SqlSource = false;
  bool SqlResult = false;
};

class TDataDirectory : public TSafeObject {
 public:
  // directory: the path with its trailing "/"; the name is cut to 60.
  TDataDirectory(TDataSession* session, const std::string& directory, const std::string& name);
  ~TDataDirectory() override;

  std::string GetDisplayName() const;
  bool IsMemoryDatabase() const;
  // A database of a remote session: no lock file here; RemoteHandle names it.
  bool IsRemote() const;
  // Removing an object that is not listed does nothing.
  void AddCursor(TDatabaseCursor* cursor);
  void RemoveCursor(TDatabaseCursor* cursor);
  void AddStatement(TDatabaseStatement* statement);
  void RemoveStatement(TDatabaseStatement* statement);
  THandle<TDataDirectory> Handle() const { return handle_.Handle(); }
  // What a higher layer keeps for this database while it is open (attachment.h).
  TAttachmentSlot& Attachment() { return attachment_; }
  void IncOpenCount() { ++open_count_; }
  void DecOpenCount() {
    if (open_count_ > 0) --open_count_;
  }
  int16_t OpenCount() const { return open_count_; }
  // Null for a remote database.
  TDataDirectoryLocks* Locks() const { return locks_.get(); }

  // ---- Tables ------------------------------------------------------------------------
  void GetTableNames(std::vector<std::string>& names);
  bool FindTable(const std::string& name, std::size_t& index) const;
  TDataTable* CreateTable(const std::string& name, bool temporary,
                          const TTableDefinition& definition);
  TDataTable* OpenTable(const std::string& name, const std::string& display_name,
                        const TOpenTableOptions& options);
  void CloseTable(TDataTable* table, const TCloseTableOptions& options);
  void RenameTable(const std::string& name, TDataDirectory* target, bool to_backup_names,
                   const std::string& new_name);
  void DeleteTable(const std::string& name);
  bool TableExists(const std::string& name, bool open_list_only, bool temporary);
  std::string MakeTempTableName();
  void CheckWritable(const std::string& table_name) const;
  std::size_t TableCount() const { return Tables.size(); }
  TDataTable* TableAt(std::size_t i) const { return Tables[i].get(); }

  // ---- Transactions ----------------------------------------------------------------------
  // A remote database asks the server first, then keeps the same bookkeeping.
  void StartTransaction(const std::vector<std::string>* table_list);
  void CommitTransaction(bool force_os_flush, bool end_transaction);
  void RollbackTransaction();
  void CommitActiveTransaction();
  // A statement the server ran started or ended a transaction: the database
  // follows without asking the server again.
  enum class TServerTransaction : uint8_t { Started, Committed, RolledBack };
  void FollowServerTransaction(TServerTransaction change,
                               const std::vector<std::string>* table_list = nullptr);
  void FreeUnusedTables();
  int GetProgressStep() const;

  // ---- Backup and restore ------------------------------------------------------------------
  using TProgressHook = void (*)(void* data, const std::string& item, uint16_t percent);
  using TLogHook = void (*)(void* data, const std::string& message);
  void SetOnProgress(void* data, TProgressHook hook) { OnProgress = {data, hook}; }
  void SetOnLogMessage(void* data, TLogHook hook) { OnLogMessage = {data, hook}; }
  bool Backup(const std::string& file_name, const std::string& description, bool log_wanted,
              bool progress_wanted, const std::vector<std::string>& tables, int level);
  bool GetBackupInfo(const std::string& file_name, std::string& description,
                     std::vector<std::string>& tables, double& backup_time);
  bool Restore(const std::string& file_name, const std::vector<std::string>& tables,
               bool log_wanted, bool progress_wanted);
  void DoProgress(const std::string& file_name, int percent);
  void DoLogMessage(const std::string& message);

  TDataSession* Session;
  int32_t RemoteHandle = 0;
  std::string DatabaseName;
  std::string Directory;
  bool ReadOnly = false;
  bool KeepTablesOpen = false;
  bool InTransaction = false;
  bool RestrictedTransaction = false;
  std::vector<std::unique_ptr<TDataTable>> Tables;
  std::vector<TDataTable*> TransactionTables;
  std::vector<TDatabaseCursor*> Cursors;
  std::vector<TDatabaseStatement*> Statements;
  template <typename Fn>
  struct THookPair {
    void* Data = nullptr;
    Fn Code = nullptr;
  };
  THookPair<TProgressHook> OnProgress;
  THookPair<TLogHook> OnLogMessage;

 private:
  // The open tables, in their order.
  std::vector<TDataTable*> AllTables() const;
  // Rolls back each table's transaction, dropping their errors (one is
  // already on its way).
  static void RollBackQuietly(const std::vector<TDataTable*>& tables);
  void CloseForReal(TDataTable* table);
  void RemoveTable(TDataTable* table);
  std::unique_ptr<TDataDirectoryLocks> locks_;
  bool following_server_ = false;
  int16_t open_count_ = 0;
  THandleRegistration<TDataDirectory> handle_;
  TAttachmentSlot attachment_;
};

// The file-name part of a path (after the last "/" or "\") without the given
// extension (compared ignoring case).
std::string BareTableName(const std::string& path, const std::string& extension);

}  // namespace tarn
