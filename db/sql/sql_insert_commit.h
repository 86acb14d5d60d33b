// TBatchedCommit: the transaction around a statement that changes many
// records (INSERT ... SELECT, UPDATE, DELETE).
//
// Outside a transaction the statement runs in one of its own, restricted to
// the target table and committed (without ending) every Interval() changed
// records, so other sessions see the changes in whole intervals; Finish
// commits and ends it.  Inside a transaction the records join it and only a
// COMMIT INTERVAL of the statement commits in steps.  An abort, or leaving
// the scope without Finish (an exception), rolls the own transaction back:
// what earlier interval commits wrote stays, and the query's rows affected
// keeps the count of the last interval commit.
//
// While the own transaction is open, the target cursor's record writes keep
// no undo journal of their own: any failure of one ends the statement, and
// the rollback drops the cached blocks and headers it left half-changed with
// the rest of the unfinished interval.  The mode ends with the transaction
// and when the object goes, however the statement ends.
//
// Keys of non-unique indexes that the target's appends keep in it
// (TDataCursor::PutOffKeys) are inserted before each commit, whenever more
// than kKeptKeyBudget are kept, and at the end of the statement.  A rollback
// of the own transaction drops them; inside a transaction of the caller's a
// statement that fails or is aborted leaves its records in the transaction,
// and their kept keys are inserted (should that fail, the transaction can
// only be rolled back: TDataTable::MarkKeysMissing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

class TBatchedCommit {
 public:
  TBatchedCommit(TDataQuery& query, TDataCursor& target);
  ~TBatchedCommit();
  TBatchedCommit(const TBatchedCommit&) = delete;
  TBatchedCommit& operator=(const TBatchedCommit&) = delete;

  // After each changed record.
  void Counted();
  // The loop ended normally.
  void Finish();
  // The progress handler asked to stop.
  void Abort();

  // Kept keys inserted at once at most: bounds the memory of the kept keys
  // and of their sort, while a run this long reaches each leaf of a
  // secondary index only once or a few times.
  static constexpr std::size_t kKeptKeyBudget = 65536;

  std::int32_t Interval() const { return interval_; }
  bool OwnTransaction() const { return own_; }
  std::int32_t Count() const { return counted_; }

 private:
  void CommitStep();
  // Ends the target's record writes without their journal; kept keys are
  // dropped (they go with the rollback that follows).
  void EndUnjournalledWrites();
  // Inserts the target's kept keys and keeps no more (the statement's
  // records stay in the caller's transaction).
  void EndKeptKeys();

  TDataQuery& query_;
  TDataCursor& target_;
  TDataDirectory& database_;
  bool own_ = false;
  bool done_ = false;
  std::int32_t interval_ = 0;
  std::int32_t counted_ = 0;
  // Records left until the next interval commit (when interval_ > 0).
  std::int32_t until_commit_ = 0;
};

}  // namespace tarn
