// The commit of a database's transaction: every table of the transaction is
// write-locked, then written, then unlocked.  When more than one table has
// something to write, their rollback journals are tied together by a master
// journal (master_journal.h), so that a process that dies or a write that fails
// anywhere in the commit leaves every table as it was, and a commit that
// returns has changed all of them.
//
// Spill, journal and commit: until this point nothing of the transaction is in
// a table file.  Each table file holds its changed blocks in its cache, up to
// the transaction's budget, and the rest in the transaction's spill file
// (spill_file.h), which no other process can see.  Both count as the file's
// changed blocks, so each table's rollback journal saves the old images of all
// of them, read from the table files as the journal is written (never all in
// memory); only then does each table's flush copy the spilled blocks and write
// the cached ones into the table files, and drop its spill once all went out.
// A failure rolls every table back from its journal and drops the cached and
// spilled changes alike; a death leaves hot journals that the next opener
// rolls back, and the spill files vanish with the process.
#include <algorithm>
#include <memory>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/directory_locks.h"
#include "db/engine/master_journal.h"
#include "db/engine/protocol/remote_session.h"
#include "db/engine/rollback_journal.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

std::string BareName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every table back to its old bytes (journals not yet written restore
// nothing), then the master goes.  When a table cannot be restored the master
// stays, so the next opener rolls back.  As with one table, the transaction's
// cached changes are dropped.  Runs while the commit's error is on its way,
// which no error here may replace.
void RollBackTables(TMasterJournal& master, const std::vector<std::unique_ptr<TRollbackJournal>>& journals,
                    const std::vector<TDataTable*>& writers, bool durable) {
  bool restored = true;
  for (auto& j : journals) {
    try {
      j->RollBack();
    } catch (...) {
      restored = false;
    }
  }
  try {
    if (restored) master.Remove(durable, *writers.front());
  } catch (...) {
    // The master stays when it cannot go, so the next opener rolls back.
  }
  for (TDataTable* t : writers) {
    try {
      t->DiscardBuffers({.RereadHeaders = true});
    } catch (...) {
      // Each table's changes are still dropped; the commit's error goes to the caller.
    }
  }
}

// Writes the tables, which hold their write locks.  Raises after putting every
// table file back as it was.
void WriteTables(const std::string& folder, const std::vector<TDataTable*>& tables,
                 bool force_os_flush, bool end_transaction) {
  std::vector<TDataTable*> writers;
  for (TDataTable* t : tables)
    if (t->JournalsCommits() && t->HasPendingWrites()) writers.push_back(t);
  if (writers.size() < 2) {
    // One table at most to write: its own journal makes it atomic.
    for (TDataTable* t : tables) t->WriteCommit(force_os_flush, end_transaction, false);
    return;
  }
  const bool durable = force_os_flush || writers.front()->ForceBufferFlush();
  TMasterJournal master(folder);
  std::vector<std::unique_ptr<TRollbackJournal>> journals;
  {
    rtl::TScopeFail roll_back([&] { RollBackTables(master, journals, writers, durable); });
    std::vector<std::string> names;
    for (TDataTable* t : writers) {
      journals.push_back(std::make_unique<TRollbackJournal>(*t));
      journals.back()->Write(durable, master.Name());
      names.push_back(BareName(TRollbackJournal::PathFor(*t)));
    }
    master.Write(names, durable, *writers.front());
    for (TDataTable* t : tables)
      t->WriteCommit(force_os_flush, end_transaction,
                     std::find(writers.begin(), writers.end(), t) != writers.end());
    master.Remove(durable, *writers.front());  // the commit point
  }
  for (auto& j : journals) j->Finish();
}

}  // namespace

void TDataDirectory::CommitTransaction(bool force_os_flush, bool end_transaction) {
  if (ReadOnly || !InTransaction) return;
  if (IsRemote() && !following_server_)
    Session->Remote()->CommitTransaction(*this, force_os_flush, end_transaction);
  std::vector<TDataTable*> tables;
  if (RestrictedTransaction)
    tables.assign(TransactionTables.rbegin(), TransactionTables.rend());
  else
    for (auto it = Tables.rbegin(); it != Tables.rend(); ++it) tables.push_back(it->get());
  // Every write lock first (refused: nothing written, the transaction goes on).
  const bool all_locks = !RestrictedTransaction && locks_;
  if (all_locks) locks_->WriteLockAll();
  std::size_t locked = 0;
  {
    rtl::TScopeFail unlock_all([this, all_locks] {
      if (all_locks) locks_->WriteUnlockAll();
    });
    rtl::TScopeFail abort([&tables, &locked] {
      for (std::size_t i = 0; i < locked; ++i) tables[i]->AbortCommit();
    });
    for (; locked < tables.size(); ++locked) tables[locked]->BeginCommit();
    WriteTables(Directory, tables, force_os_flush, end_transaction);
  }
  for (TDataTable* t : tables) t->EndCommit(end_transaction);
  if (all_locks) {
    locks_->WriteUnlockAll();
    if (end_transaction) locks_->TransUnlockAll();
  }
  if (end_transaction) {
    InTransaction = false;
    RestrictedTransaction = false;
    TransactionTables.clear();
    FreeUnusedTables();
  }
}

}  // namespace tarn
