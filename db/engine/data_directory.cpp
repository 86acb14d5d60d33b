/*
 * Manages one open database directory for a session: its list of table objects, the cursors and
 * statements on it, its lock object and its transaction. Table calls look a name up in the sorted
 * list Tables, which owns the table objects, and create, reuse, close or drop an entry there. A
 * transaction covers either the whole list under one directory-wide lock or just the tables named
 * by the caller, kept as plain pointers in TransactionTables. On a remote session there is no
 * local lock object, and transaction starts and rollbacks go to the server before the local state
 * changes.
 */
#include "db/engine/data_directory.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// Strips spaces and control characters, the bytes up to 32, from both ends. The unsigned cast
// matters: a byte from 128 up would be negative as a signed char and would be cut off as if it
// were blank.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

constexpr std::size_t kMaxDatabaseName = 60;
constexpr std::size_t kMaxTableName = 60;

}  // namespace

// Reduces a path to the plain table name. With the extension ".dat", " sub/Contacts.DAT " is
// trimmed, cut after the last slash or backslash and loses its extension whatever the case, giving
// "Contacts". An empty extension leaves the name's own ending in place.
std::string BareTableName(const std::string& path, const std::string& extension) {
  std::string name = Trim(path);
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (!extension.empty() && name.size() >= extension.size() &&
      rtl::SameText(name.substr(name.size() - extension.size()), extension))
    name.resize(name.size() - extension.size());
  return name;
}

TDataDirectory::TDataDirectory(TDataSession* session, const std::string& directory,
                               const std::string& name)
    : Session(session),
      DatabaseName(name.substr(0, kMaxDatabaseName)),
      Directory(directory),
      handle_(session->Engine.Handles(), this, session) {
  // From here on locks_ is null for a remote directory, which is why the transaction code tests it
  // before use.
  if (IsRemote()) return;  // the server keeps the lock file
  locks_ = std::make_unique<TDataDirectoryLocks>(Directory, IsMemoryDatabase(), GetDisplayName());
  locks_->Open();
  // When the locks are disabled the directory is read-only: creating, renaming and deleting tables
  // raise an error, and StartTransaction returns without starting anything.
  ReadOnly = locks_->Disabled();
}

bool TDataDirectory::IsRemote() const { return Session->IsRemote(); }

TDataDirectory::~TDataDirectory() {
  attachment_.Clear();
  // The rollback comes first because it needs the tables and locks that are torn down below. A
  // remote transaction is left alone, so no rollback request is sent from here.
  if (InTransaction && !IsRemote()) {
    try {
      RollbackTransaction();
    } catch (...) {
      // A destructor must not throw; an unfinished transaction was never committed.
    }
  }
  // Each statement and cursor removes itself from its list as it goes; taking
  // it off first keeps this loop finite whatever its destructor does.
  while (!Statements.empty()) {
    TDatabaseStatement* statement = Statements.back();
    Statements.pop_back();
    delete statement;
  }
  while (!Cursors.empty()) {
    TDatabaseCursor* cursor = Cursors.back();
    Cursors.pop_back();
    delete cursor;
  }
  // These are plain pointers into Tables, so they go before the objects they point to. The lock
  // object goes last and still exists while tables are being destroyed.
  TransactionTables.clear();
  while (!Tables.empty()) Tables.pop_back();
  locks_.reset();
}

std::string TDataDirectory::GetDisplayName() const {
  // A remote client is shown the database name and not the server's folder. Local users see the
  // path without its final slash: "/data/db/" becomes "/data/db", while "/" stays as it is.
  if (IsRemote() || Session->ServesRemoteClient()) return DatabaseName;
  if (Directory.size() > 1 && Directory.back() == '/')
    return Directory.substr(0, Directory.size() - 1);
  return Directory;
}

bool TDataDirectory::IsMemoryDatabase() const { return rtl::SameText(Trim(DatabaseName), "Memory"); }

void TDataDirectory::AddCursor(TDatabaseCursor* cursor) { Cursors.push_back(cursor); }
void TDataDirectory::RemoveCursor(TDatabaseCursor* cursor) {
  // A missing entry is normal: the destructor takes a cursor off the list before deleting it.
  auto it = std::find(Cursors.begin(), Cursors.end(), cursor);
  if (it != Cursors.end()) Cursors.erase(it);
}
void TDataDirectory::AddStatement(TDatabaseStatement* statement) {
  Statements.push_back(statement);
}
void TDataDirectory::RemoveStatement(TDatabaseStatement* statement) {
  auto it = std::find(Statements.begin(), Statements.end(), statement);
  if (it != Statements.end()) Statements.erase(it);
}

int TDataDirectory::GetProgressStep() const { return Session->GetProgressStep(); }

void TDataDirectory::GetTableNames(std::vector<std::string>& names) {
  if (IsRemote()) {
    names.clear();
    Session->Remote()->GetTableNames(*this, names);
    return;
  }
  EngineFiles().ListFiles(IsMemoryDatabase(), Directory + "*" + GetEngine().Settings.TableDataExtension,
                          names, false);
}

// Binary search that ignores case and outer blanks. On a miss, index is the place where the name
// belongs: with A, C, E in the list, "D" moves lo to 2, then hi to 2, and inserting at 2 keeps the
// order. Each insertion must use this index, or later searches miss tables.
bool TDataDirectory::FindTable(const std::string& name, std::size_t& index) const {
  const std::string key = Trim(name);
  std::size_t lo = 0, hi = Tables.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    int c = rtl::AnsiCompareText(Trim(Tables[mid]->TableName), key);
    if (c == 0) {
      index = mid;
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return false;
}

void TDataDirectory::CheckWritable(const std::string& table_name) const {
  if (ReadOnly) RaiseTableError(TARN_OSEACCES, table_name, GetDisplayName());
}

TDataTable* TDataDirectory::CreateTable(const std::string& name, bool temporary,
                                        const TTableDefinition& definition) {
  CheckWritable(name);
  std::size_t index;
  TDataTable* table = nullptr;
  std::unique_ptr<TDataTable> fresh;
  if (FindTable(name, index)) {
    table = Tables[index].get();
    // A listed table can be created anew only when nobody has it open and no transaction holds it.
    if (table->OpenCount > 0 || table->InTransactionFlag)
      RaiseTableError(TARN_OSEACCES, name, GetDisplayName());
  } else {
    fresh = std::make_unique<TDataTable>(this);
    fresh->TableName = Trim(name).substr(0, 255);
    table = fresh.get();
  }
  table->Exclusive = true;
  table->Temporary = temporary;
  table->ReadOnly = false;
  table->CreateFiles(definition);
  // Listed only after the files exist. If CreateFiles throws, the new object is freed and the list
  // is unchanged.
  if (fresh) Tables.insert(Tables.begin() + static_cast<std::ptrdiff_t>(index), std::move(fresh));
  return table;
}

TDataTable* TDataDirectory::OpenTable(const std::string& name, const std::string& display_name,
                                      const TOpenTableOptions& options) {
  const bool check_structures = options.CheckStructures, not_counted = options.NotCounted;
  const bool sql_result = options.SqlResult, temporary = options.Temporary;
  const bool exclusive = options.Exclusive;
  // True when both flags are set or both are clear. CloseTable makes the same comparison before it
  // lowers the cursor count, so the two must stay alike.
  const bool counts_cursor = options.SqlSource == options.SqlResult;
  std::size_t index;
  if (FindTable(name, index)) {
    TDataTable* table = Tables[index].get();
    // The caller only wants the object: its open count and options stay untouched.
    if (not_counted) return table;
    bool in_use = table->OpenCount > 0 || table->InTransactionFlag || KeepTablesOpen;
    if (in_use) {
      // Exclusive use on either side is refused, with one exception: a table with no opens left
      // that is listed only because a transaction holds it may be opened again. A table kept
      // merely by KeepTablesOpen gets no such exception.
      if ((table->Exclusive || exclusive) && (table->OpenCount > 0 || !table->InTransactionFlag))
        RaiseTableError(TARN_OSEACCES, name, GetDisplayName());
      table->Open(false, check_structures);
    } else {
      // Nobody is using the entry, so it takes on the options of this call as a new one would.
      table->Exclusive = exclusive;
      table->Temporary = temporary;
      table->Private = options.Private && exclusive;
      table->Open(false, check_structures);
      // A full transaction also takes in tables opened after it began. A restricted one keeps to
      // its named tables, and SQL results stay outside.
      if (InTransaction && !RestrictedTransaction && !sql_result) table->StartTransaction();
    }
    if (counts_cursor) table->IncCursorCount();
    return table;
  }
  auto fresh = std::make_unique<TDataTable>(this);
  TDataTable* table = fresh.get();
  table->TableName = Trim(name).substr(0, 255);
  table->DisplayName = display_name;
  table->Exclusive = exclusive;
  table->Temporary = temporary;
  table->Private = options.Private && exclusive;
  table->ReadOnly = ReadOnly;
  table->Open(not_counted, check_structures);
  if (!not_counted && counts_cursor) table->IncCursorCount();
  if (InTransaction && !RestrictedTransaction && !sql_result) table->StartTransaction();
  // Inserted last, so an error while opening or joining the transaction frees the object and
  // leaves no entry behind.
  Tables.insert(Tables.begin() + static_cast<std::ptrdiff_t>(index), std::move(fresh));
  return table;
}

void TDataDirectory::RemoveTable(TDataTable* table) {
  // Erasing from Tables destroys the object, so its plain pointer has to leave TransactionTables
  // first.
  auto t = std::find(TransactionTables.begin(), TransactionTables.end(), table);
  if (t != TransactionTables.end()) TransactionTables.erase(t);
  for (auto it = Tables.begin(); it != Tables.end(); ++it) {
    if (it->get() == table) {
      Tables.erase(it);
      return;
    }
  }
}

void TDataDirectory::CloseTable(TDataTable* table, const TCloseTableOptions& options) {
  const bool discard_temporary = options.DiscardTemporary;
  auto it = std::find_if(Tables.begin(), Tables.end(),
                         [&](const std::unique_ptr<TDataTable>& t) { return t.get() == table; });
  if (it == Tables.end())
    RaiseTableError(TARN_OSENOENT, table ? table->GetDisplayName() : std::string(),
                    GetDisplayName());
  if (options.NotCounted) {
    table->Close(discard_temporary, true);
    // A table that is still open or held by a transaction stays in the list; otherwise it is
    // destroyed below and the caller's pointer is no longer valid.
    if (table->OpenCount > 0 || table->InTransactionFlag) return;
  } else {
    if (table->OpenCount > 0) table->Close(discard_temporary, false);
    bool in_use = table->OpenCount > 0 || table->InTransactionFlag ||
                  (KeepTablesOpen && !table->Exclusive);
    if (in_use) {
      if (options.SqlSource == options.SqlResult) table->DecCursorCount();
      return;
    }
  }
  RemoveTable(table);
}

void TDataDirectory::CloseForReal(TDataTable* table) {
  // Turns KeepTablesOpen off for this one close and puts the former value back even if the close
  // throws.
  rtl::TScopeEnd restore([this, keep = KeepTablesOpen] { KeepTablesOpen = keep; });
  KeepTablesOpen = false;
  table->Close(true, true);
}

void TDataDirectory::RenameTable(const std::string& name, TDataDirectory* target,
                                 bool to_backup_names, const std::string& new_name) {
  CheckWritable(name);
  std::size_t index;
  if (!FindTable(name, index)) {
    // No listed object exists, so a temporary one that never enters the list does the file work.
    TDataTable temp(this);
    temp.TableName = Trim(name);
    temp.RenameFiles(target ? target : this, new_name, to_backup_names);
    return;
  }
  TDataTable* table = Tables[index].get();
  if (table->OpenCount > 0) RaiseTableError(TARN_OSEACCES, name, GetDisplayName());
  // With no opens left, the table may still be listed because KeepTablesOpen held it; it is closed
  // before its files change names.
  if (KeepTablesOpen) CloseForReal(table);
  table->RenameFiles(target ? target : this, new_name, to_backup_names);
  // The object named the old files: it leaves the list.
  RemoveTable(table);
}

void TDataDirectory::DeleteTable(const std::string& name) {
  CheckWritable(name);
  std::size_t index;
  if (!FindTable(name, index)) {
    TDataTable temp(this);
    temp.TableName = Trim(name);
    temp.DeleteFiles();
    return;
  }
  TDataTable* table = Tables[index].get();
  if (table->OpenCount > 0) RaiseTableError(TARN_OSEACCES, name, GetDisplayName());
  if (KeepTablesOpen) CloseForReal(table);
  // Unlike a rename, the entry leaves the list even when deleting the files fails.
  rtl::TScopeEnd remove([this, table] { RemoveTable(table); });
  table->DeleteFiles();
}

bool TDataDirectory::TableExists(const std::string& name, bool open_list_only, bool temporary) {
  const TDataEngine& e = GetEngine();
  const std::string& extension = temporary ? e.Settings.TableDataTempExtension : e.Settings.TableDataExtension;
  // Only the extension is forced: a folder in the name stays part of it.
  const std::string candidate = ForceFileExtension(name, e.Settings.TableDataExtension, extension);
  std::size_t index;
  if (FindTable(RemoveFileExtension(candidate, extension), index)) return true;
  if (open_list_only) return false;
  if (IsRemote()) return Session->Remote()->TableExists(*this, name);
  return EngineFiles().FileExists(Directory + candidate, IsMemoryDatabase());
}

std::string TDataDirectory::MakeTempTableName() {
  // Names are built from at most five leading digits of the thread id plus a counter: id 1234567
  // tries "123450", then "123451", until one is not in use.
  std::string digits = std::to_string(std::labs(static_cast<long>(::syscall(SYS_gettid))));
  if (digits.size() > 5) digits.resize(5);
  for (int n = 0;; ++n) {
    std::string name = digits + std::to_string(n);
    if (!TableExists(name, false, true)) return name + GetEngine().Settings.TableDataExtension;
  }
}

void TDataDirectory::StartTransaction(const std::vector<std::string>* table_list) {
  // A nested start is ignored, so transactions do not stack.
  if (ReadOnly || InTransaction) return;
  if (IsRemote() && !following_server_) Session->Remote()->StartTransaction(*this, table_list);
  const TDataEngine& e = GetEngine();
  if (table_list && !table_list->empty()) {
    RestrictedTransaction = true;
    rtl::TScopeFail abandon([this] {
      RollBackQuietly(TransactionTables);
      TransactionTables.clear();
      RestrictedTransaction = false;
      InTransaction = false;
    });
    std::vector<std::string> names;
    for (const std::string& listed : *table_list)
      names.push_back(BareTableName(listed, e.Settings.TableDataExtension).substr(0, kMaxTableName));
    for (const std::string& name : names) {
      std::size_t index;
      // InTransaction is still false here, so OpenTable does not start a transaction on the table;
      // the loop after the sort does.
      if (!FindTable(name, index))
        OpenTable(name, name, {.CheckStructures = true, .NotCounted = true});
    }
    TransactionTables.clear();
    for (const auto& table : Tables)
      for (const std::string& name : names)
        if (rtl::SameText(table->TableName, name)) {
          TransactionTables.push_back(table.get());
          // One match is enough: a name given twice still adds its table once.
          break;
        }
    // Tables start in the order of their lock slots, whatever order the caller named them in.
    // Those without an entry count as slot 0: slots 7, none and 3 become none, 3, 7, and equal
    // slots keep their order in Tables.
    std::stable_sort(TransactionTables.begin(), TransactionTables.end(),
                     [](const TDataTable* a, const TDataTable* b) {
                       int sa = a->LockEntry ? a->LockEntry->Slot() : 0;
                       int sb = b->LockEntry ? b->LockEntry->Slot() : 0;
                       return sa < sb;
                     });
    for (TDataTable* table : TransactionTables) table->StartTransaction();
  } else {
    RestrictedTransaction = false;
    // Taken before the guard below is set up, so a failure to lock does not trigger an unlock.
    if (locks_) locks_->TransLockAll();
    rtl::TScopeFail abandon([this] {
      InTransaction = false;
      RollBackQuietly(AllTables());
      if (locks_) locks_->TransUnlockAll();
    });
    for (const auto& table : Tables) table->StartTransaction();
  }
  // Set only after every table has started, so a failed start leaves the directory outside a
  // transaction.
  InTransaction = true;
}

// Returns a separate list, so the caller can reverse it without disturbing the sorted Tables.
std::vector<TDataTable*> TDataDirectory::AllTables() const {
  std::vector<TDataTable*> tables;
  for (const auto& table : Tables) tables.push_back(table.get());
  return tables;
}

void TDataDirectory::RollBackQuietly(const std::vector<TDataTable*>& tables) {
  for (TDataTable* table : tables) {
    try {
      table->RollbackTransaction();
    } catch (...) {
      // An error is already on its way to the caller; each table is still rolled back.
    }
  }
}

void TDataDirectory::FollowServerTransaction(TServerTransaction change,
                                             const std::vector<std::string>* table_list) {
  // The server has already made this change. The flag keeps the start and rollback below from
  // sending it back as a new request.
  following_server_ = true;
  rtl::TScopeEnd followed([this] { following_server_ = false; });
  switch (change) {
    case TServerTransaction::Started:
      if (!InTransaction) StartTransaction(table_list);
      break;
    case TServerTransaction::Committed:
      if (InTransaction) CommitTransaction(false, true);
      break;
    case TServerTransaction::RolledBack:
      if (InTransaction) RollbackTransaction();
      break;
  }
}

void TDataDirectory::RollbackTransaction() {
  if (ReadOnly || !InTransaction) return;
  // Sent before the guards exist: if the request throws, the local transaction stays active and
  // unchanged.
  if (IsRemote() && !following_server_) Session->Remote()->RollbackTransaction(*this);
  // A table whose rollback fails does not keep the others in the transaction:
  // each is rolled back, the locks go and the transaction ends, and the first
  // error goes to the caller.
  rtl::TScopeEnd end([this] {
    InTransaction = false;
    RestrictedTransaction = false;
    TransactionTables.clear();
    // Tables opened just to join a restricted transaction have an open count of 0 and are closed
    // here.
    FreeUnusedTables();
  });
  std::vector<TDataTable*> tables = RestrictedTransaction ? TransactionTables : AllTables();
  std::reverse(tables.begin(), tables.end());
  {
    // The inner scope ends first, so the directory-wide lock is released before the outer guard
    // clears the state and closes tables.
    rtl::TScopeEnd unlock([this, all = !RestrictedTransaction] {
      if (all && locks_) locks_->TransUnlockAll();
    });
    std::exception_ptr failure;
    for (TDataTable* table : tables) {
      try {
        table->RollbackTransaction();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
}

void TDataDirectory::CommitActiveTransaction() {
  if (InTransaction) CommitTransaction(true, true);
}

void TDataDirectory::FreeUnusedTables() {
  // Runs from the end because closing can erase entries. If closing index 3 of four tables leaves
  // only one, indexes 2 and 1 are skipped by the bounds test and 0 is still visited.
  for (std::size_t i = Tables.size(); i-- > 0;) {
    if (i >= Tables.size()) continue;
    TDataTable* table = Tables[i].get();
    if (table->OpenCount == 0) CloseTable(table, {.DiscardTemporary = true});
  }
}

}  // namespace tarn
