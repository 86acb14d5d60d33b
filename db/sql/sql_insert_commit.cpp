#include "db/sql/sql_insert_commit.h"

#include <algorithm>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/sql/sql_model.h"
#include "db/table/data_cursor.h"

namespace tarn {

TBatchedCommit::TBatchedCommit(TDataQuery& query, TDataCursor& target)
    : query_(query), target_(target), database_(*target.Database()) {
  query_.RowsAffected = 0;
  if (database_.InTransaction) {
    interval_ = query_.CommitIntervalGiven ? query_.CommitInterval : 0;
    until_commit_ = interval_;
    return;
  }
  if (query_.CommitIntervalGiven) {
    interval_ = query_.CommitInterval;
  } else {
    const TDataEngine& engine = GetEngine();
    const std::int32_t size = std::max<std::int32_t>(1, target_.GetRecordSize());
    interval_ = std::min<std::int32_t>(2 * engine.Settings.MaxTableDataBufferSize / size, engine.Settings.MaxTableDataBufferCount);
  }
  until_commit_ = interval_;
  if (query_.TransactionTables == nullptr) query_.TransactionTables = std::make_unique<rtl::TStringList>();
  query_.TransactionTables->Clear();
  query_.TransactionTables->Add(target_.GetTableName());
  const std::vector<std::string> tables{target_.GetTableName()};
  database_.StartTransaction(&tables);
  own_ = database_.InTransaction;
  TDataTable* table = target_.Table();
  if (own_ && table != nullptr && table->InTransaction())
    table->SetUnjournalledWriter(&target_);
}

void TBatchedCommit::EndUnjournalledWrites() {
  // Kept keys go with a rollback; a commit has inserted them already.
  target_.DropPutOffKeys();
  target_.PutOffKeys(false);
  TDataTable* table = target_.Table();
  if (table != nullptr && table->GetUnjournalledWriter() == &target_) table->SetUnjournalledWriter(nullptr);
}

void TBatchedCommit::EndKeptKeys() {
  target_.InsertPutOffKeys();
  target_.PutOffKeys(false);
}

TBatchedCommit::~TBatchedCommit() {
  if (!own_ && !done_) {
    try {
      EndKeptKeys();
    } catch (...) {
      // The error that ended the loop is the one that passes on; a failed
      // insert of kept keys has barred the transaction's commit.
    }
  }
  EndUnjournalledWrites();
  if (done_ || !own_) return;
  try {
    database_.RollbackTransaction();
  } catch (...) {
    // The error that ended the loop is the one that passes on.
  }
}

void TBatchedCommit::CommitStep() {
  target_.InsertPutOffKeys();
  database_.CommitTransaction(query_.CommitFlush, false);
  target_.SnapshotChangeCounts();
}

void TBatchedCommit::Counted() {
  ++counted_;
  // Counted down rather than divided: a division at every record cost more
  // than the rest of this call.
  const bool at_interval = interval_ > 0 && --until_commit_ == 0;
  if (at_interval) until_commit_ = interval_;
  else if (target_.PutOffKeyCount() >= kKeptKeyBudget) target_.InsertPutOffKeys();
  if (own_) {
    if (at_interval) {
      CommitStep();
      query_.RowsAffected = counted_;
    }
    return;
  }
  if (at_interval) CommitStep();
  query_.RowsAffected = counted_;
}

void TBatchedCommit::Finish() {
  target_.InsertPutOffKeys();
  EndUnjournalledWrites();
  if (own_) database_.CommitTransaction(query_.CommitFlush, true);
  query_.RowsAffected = counted_;
  done_ = true;
}

void TBatchedCommit::Abort() {
  if (!own_) EndKeptKeys();
  EndUnjournalledWrites();
  if (own_) database_.RollbackTransaction();
  done_ = true;
}

}  // namespace tarn
