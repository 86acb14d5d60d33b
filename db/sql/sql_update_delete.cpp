// The works of INSERT ... SELECT, UPDATE and DELETE: the record loops under
// batched commits, with query progress reports that may abort them.
#include "db/sql/sql_update_delete.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_arrival_ranks.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_blob_values.h"
#include "db/sql/sql_column_copy.h"
#include "db/sql/sql_driver.h"
#include "db/sql/sql_insert.h"
#include "db/sql/sql_insert_commit.h"
#include "db/sql/sql_integer_step.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_join_order.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_query_progress.h"
#include "db/sql/sql_select.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_fail.h"
#include "platform/rtl/scope_undo.h"

namespace tarn {
namespace {


void WriteScanPlan(TDataQuery& q) {
  TQueryStatement* s = q.GetStatement();
  TSelectState& st = SelectState(q);
  if (s == nullptr || !s->WantPlan || !st.ScanConditions) return;
  WriteSectionTitle(s->Plan, "Scan Expression Execution");
  s->Plan.AddLine("The expression:");
  s->Plan.AddLine();
  s->Plan.AddLine(ExpressionToText(st.ScanConditions.get()));
  s->Plan.AddLine();
  s->Plan.AddLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated");
  s->Plan.AddLine();
}

// The physical record numbers an UPDATE without joins has changed: the first
// few in a list, then one bit a record (a hash set of them cost a tenth of
// the statement).  The bits, sized by the table, come only when the list is
// full: an UPDATE of one row of a million would clear 125 KiB for it.
class TChangedRecords {
 public:
  explicit TChangedRecords(std::int32_t records) : records_(std::max(records, 0)) {}
  // Marks record n; false when it was marked already.
  bool Insert(std::int32_t n) {
    if (n < 0) return true;
    if (bits_.empty()) {
      const auto few_end = few_.begin() + static_cast<std::ptrdiff_t>(few_count_);
      if (std::find(few_.begin(), few_end, n) != few_end) return false;
      if (few_count_ < few_.size()) {
        few_[few_count_++] = n;
        return true;
      }
      const std::int32_t top = std::max({records_, n, *std::max_element(few_.begin(), few_.end())});
      bits_.assign(static_cast<std::size_t>(top) + 1, false);
      for (const std::int32_t r : few_) bits_[static_cast<std::size_t>(r)] = true;
    }
    const auto i = static_cast<std::size_t>(n);
    if (i >= bits_.size()) bits_.resize(std::max(i + 1, 2 * bits_.size()));
    if (bits_[i]) return false;
    bits_[i] = true;
    return true;
  }

 private:
  std::int32_t records_;
  std::array<std::int32_t, 32> few_{};
  std::size_t few_count_ = 0;
  std::vector<bool> bits_;
};

// The UPDATE's values, each with its direct store when it has one.
std::vector<std::optional<TIntegerStep>> IntegerSteps(const TDataQuery& q, const TSourceTable& target) {
  std::vector<std::optional<TIntegerStep>> steps;
  for (std::size_t i = 0; i < q.UpdateFields.size() && i < q.UpdateValues.size(); ++i)
    steps.push_back(TIntegerStep::Of(*q.UpdateFields[i], *q.UpdateValues[i]->Expression, target));
  return steps;
}

// Updates the target's current record. With joins the target's record buffer
// is read again afterwards: the next joined row may meet the same record and
// is tested on the buffer. A walk of the target alone reads its next record
// into the buffer at once, so the cursor stays on the written record as it
// is. Neither moves the cursor.  In place (TDataCursor::EditsInPlace), the
// record the walk read into the buffer is edited and written as it is.
void UpdateCurrent(TDataQuery& q, TSourceTable& target, bool joins, bool in_place,
                   const std::vector<std::optional<TIntegerStep>>& steps,
                   const TDataCursor::TModifyOptions& options) {
  TDataCursor& c = *target.Cursor;
  std::uint8_t* record = target.Record.data();
  in_place = in_place && c.EditsInPlace();
  if (!in_place && c.GetCurRecord(record, true) != rrOk) c.RaiseError(TARN_KEYORRECDELETED);
  {
    // Unless the record was written, its BLOBs are let go first, then the
    // edit cancelled.
    rtl::TScopeUndo undo([&c, record] { ReleaseRecordBlobs(c, record); }, [&c] { c.CancelRecord(); });
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i]) {
        steps[i]->Store(c, record);
        continue;
      }
      EvaluateOnSources(q, *q.UpdateValues[i]->Expression);
      StoreColumnValue(q, c, record, *q.UpdateFields[i], *q.UpdateValues[i], " in UPDATE statement", true);
    }
    if (in_place) c.ModifyInPlace(record, options);
    else c.ModifyRecord(record, options);
    undo.Done();
  }
  if (joins) c.ReadCurrentInPlace(record);
}

// Whether the tree calls a custom function, which may read any table.
bool CallsCustomFunction(const TExpToken* node) {
  if (node == nullptr) return false;
  if (node->Operator == eoCustomFunction) return true;
  if (CallsCustomFunction(node->Left.get()) || CallsCustomFunction(node->Right.get())) return true;
  return std::any_of(node->Arguments.begin(), node->Arguments.end(),
                     [](const auto& argument) { return CallsCustomFunction(argument.get()); });
}

// Whether an UPDATE's writes may put their record hashes off, to have them
// digested in runs (TDataCursor::TModifyOptions::DeferHash): nothing of its
// loop but the walk itself reads the target's records.  A join reads the
// target's record again after each write, and a sub-query or a custom
// function may read the target at any row.
bool UpdateDefersHashes(const TDataQuery& q, bool joins) {
  if (joins || !q.SubQueries.empty() || !q.MergedQueries.empty() || CallsCustomFunction(q.Where.get())) return false;
  return std::none_of(q.UpdateValues.begin(), q.UpdateValues.end(),
                      [](const auto& value) { return CallsCustomFunction(value->Expression.get()); });
}

// Whether a live source's rows give the target's new records their hashes
// (TDataCursor::TAppendOptions::HashedAlike): a local table's rows are its
// stored records, and without BLOB fields each one's RecordHash is the
// digest of its bytes after the header.  The target's own stored record
// size must be the same.
bool RowsHashedAlike(const TDataCursor& source, const TDataCursor& target) {
  return !source.PrivateTable && source.Table() != nullptr &&
         source.Table()->GetBlobFieldCount() == 0 && source.GetStoredRecordSize() == target.GetStoredRecordSize();
}

// The most reads of a whole source table an INSERT ... SELECT makes to
// append its records in index order as they lie (ReadInWalkOrder).
constexpr int kMostRankedReads = 4;

// Whether an INSERT ... SELECT's appends may keep the keys of the target's
// non-unique indexes and have them inserted sorted (TDataCursor::PutOffKeys):
// nothing of its loop reads the target but the appends.  A read inserts the
// kept keys first, and one inside a step of a walk over the target would
// find its index changed under it.
bool InsertKeepsKeys(const TDataQuery& q, const TDataQuery& select, const TDataCursor& target) {
  if (q.SubQueries.size() != 1 || !select.SubQueries.empty() || !select.MergedQueries.empty() ||
      CallsCustomFunction(select.Where.get()))
    return false;
  if (std::any_of(q.UpdateValues.begin(), q.UpdateValues.end(),
                  [](const auto& value) { return CallsCustomFunction(value->Expression.get()); }))
    return false;
  return std::none_of(select.SourceTables.begin(), select.SourceTables.end(), [&target](const auto& source) {
    return source->Cursor == nullptr || source->Cursor->Table() == nullptr || source->Cursor->Table() == target.Table();
  });
}

}  // namespace

void ExecuteInsertSelect(TDataQuery& q) {
  TDataQuery& select = *q.SubQueries.at(0);
  TDataCursor& target = *ChangeState(q).Target->Cursor;
  TDataCursor& source = *select.ResultCursor;
  TSourceTable* live_source = select.LiveResult ? select.SourceTables.front().get() : nullptr;
  // A live source's records are read straight into its record buffer, where
  // the values' column references read them; a result's into a buffer here.
  std::vector<std::uint8_t> result_row;
  if (live_source != nullptr) live_source->Record.assign(source.GetRecordSize(), 0);
  else result_row.assign(source.GetRecordSize(), 0);
  std::uint8_t* const row = live_source != nullptr ? live_source->Record.data() : result_row.data();
  std::vector<std::uint8_t> record(target.GetRecordSize(), 0);
  const TColumnCopies copies(q, target, live_source != nullptr ? live_source->Cursor : &source, live_source);
  TBatchedCommit batch(q, target);
  if (InsertKeepsKeys(q, select, target)) target.PutOffKeys(true);
  TQueryProgress progress(q, source.GetRecordCount());
  // Nothing reads the target's position during the loop: the appends leave
  // it where it was, and one resync afterwards brings it up to date.
  TDataCursor::TAppendOptions append;
  append.PositionOnNew = false;
  // A record that comes out as its row (an INSERT ... SELECT * between
  // tables of one layout) is not digested again.
  if (live_source != nullptr && RowsHashedAlike(source, target)) append.HashedAlike = row;
  bool aborted = false;
  // Appends the row read into row; false when the progress handler asked to
  // stop.
  const auto append_row = [&]() -> bool {
    if (progress.Next()) {
      aborted = true;
      return false;
    }
    if (row[0] == 1) return true;
    target.InitNewRecord(record.data());
    {
      rtl::TScopeFail release([&target, &record] { ReleaseRecordBlobs(target, record.data()); });
      if (copies.CopiesAll()) {
        copies.StoreAll(target, row, record.data());
      } else {
        for (std::size_t i = 0; i < q.UpdateFields.size() && i < q.UpdateValues.size(); ++i) {
          if (copies.Copies(i)) {
            copies.Store(i, target, row, record.data());
            continue;
          }
          TExpToken& value = *q.UpdateValues[i]->Expression;
          if (live_source != nullptr) EvaluateOnSources(select, value);
          else EvaluateOnResult(select, value, row);
          StoreColumnValue(q, target, record.data(), *q.UpdateFields[i], *q.UpdateValues[i], " in INSERT statement");
        }
      }
      target.AppendRecord(record.data(), append);
    }
    batch.Counted();
    return true;
  };
  // A whole source table whose records lie in another order than its
  // index's is read as they lie, and its rows still appended in the order
  // of its index (ReadInWalkOrder), a few reads of the table at most.
  const std::size_t row_size = source.GetRecordSize();
  const bool ranked =
      live_source != nullptr &&
      ReadInWalkOrder(source, static_cast<std::size_t>(std::max<int64_t>(GetEngine().Settings.MaxResultSortBatchSize, 1)),
                      kMostRankedReads, [&](const std::uint8_t* read) {
                        std::memcpy(row, read, row_size);
                        return append_row();
                      });
  if (!ranked) {
    source.SetToBegin();
    // A table's cursor without a key range shows no more records than it
    // counts (all live records, or those its filters' sets hold): once the
    // walk has read that many (the count asked again then, should the table
    // have changed), the read that would find the end is left out. That read
    // walked every index entry after the last record shown, of all the
    // table's records past a WHERE's last match.
    const bool counted = live_source != nullptr && !source.RangeActive();
    std::int64_t read = 0;
    std::int64_t shown = counted ? source.GetRecordCount() : -1;
    for (;;) {
      if (counted && read >= shown && (shown = source.GetRecordCount()) <= read) break;
      if (source.GetNextRecord(row) != rrOk) break;
      ++read;
      if (!append_row()) break;
    }
  }
  target.Resync();
  if (aborted) {
    batch.Abort();
    return;
  }
  batch.Finish();
  progress.Done();
}

void ExecuteUpdateOrDelete(TDataQuery& q) {
  TChangeState& st = ChangeState(q);
  TSourceTable& target = *st.Target;
  TDataCursor& c = *target.Cursor;
  const bool update = q.StatementType == TSqlStatementType::Update;
  const bool joins = SourceHasJoins(q);
  // An UPDATE that drives the walk goes in physical order: a changed key
  // would move the record within any index order, and the walk would skip
  // or meet records again.  A DELETE of one table goes so too: the records
  // are read as they lie, in runs, rather than one read each at their index
  // entries when they lie in another order than the index's.  Without joins
  // the target drives the walk, and its order is chosen before the WHERE's
  // filters build their sets: a switch afterwards would build them all
  // again.
  auto walk_in_physical_order = [&] {
    if ((update || !joins) && q.SourceTables.front().get() == &target && c.GetActiveIndex() != kPhysicalOrder)
      c.SelectIndex(kPhysicalOrder);
  };
  if (!joins) walk_in_physical_order();
  if (q.Where) {
    WriteWhereHeader(q);
    ApplyWhere(q, 1);
  }
  if (joins) OptimizeJoinOrder(q);
  if (q.Where) ApplyWhere(q, 2);
  WriteScanPlan(q);
  walk_in_physical_order();
  TBatchedCommit batch(q, c);
  TQueryProgress progress(q, c.GetRecordCount());
  TDataCursor::TModifyOptions modify;
  modify.Reposition = false;
  modify.DeferHash = update && UpdateDefersHashes(q, joins);
  std::int32_t remembered = -1;
  TChangedRecords updated(c.GetPhysicalRecordCount());
  const std::vector<std::optional<TIntegerStep>> steps =
      update ? IntegerSteps(q, target) : std::vector<std::optional<TIntegerStep>>{};
  std::vector<std::uint8_t> scratch(c.GetRecordSize(), 0);
  // The walk is the target's own: it reads the target's records one by one.
  const bool walks_target = q.SourceTables.front().get() == &target && !target.WalksJoinTable &&
                            !target.WalksJoinRecords;
  // A walk of the target alone, whose buffer holds the cursor's copy of
  // each record it reads, may edit and write that buffer in place.
  bool in_place = update && !joins && modify.DeferHash && walks_target;
  if (in_place) {
    std::vector<int> set_fields;
    for (const auto& field : q.UpdateFields) set_fields.push_back(field->FieldNumber);
    in_place = c.UpdatesInPlace(set_fields);
  }
  const bool continues_from_current = !update && walks_target;
  bool aborted = false;
  bool more = FirstJoinedRow(q);
  while (more) {
    const std::int32_t physical = c.GetPhysicalRecNo();
    if (physical != remembered) {
      remembered = physical;
      // The progress handler may read the table: the put-off hashes go in
      // first.  The table stores them before its own reads, flushes and
      // commits, and drops them with a rollback's cached blocks, failures
      // included.
      if (modify.DeferHash && progress.ReportsNext()) c.StoreDeferredHashes();
      if (progress.Next()) {
        aborted = true;
        break;
      }
    }
    const bool skip = (st.ScanConditions && !ConditionHolds(q, *st.ScanConditions)) ||
                      (st.GenerationConditions && !ConditionHolds(q, *st.GenerationConditions));
    if (skip) {
      more = NextJoinedRow(q);
      continue;
    }
    if (update) {
      // Without joins a record is updated once, however often the walk
      // meets it.
      if (joins || updated.Insert(physical)) {
        UpdateCurrent(q, target, joins, in_place, steps, modify);
        batch.Counted();
      }
      more = NextJoinedRow(q);
    } else {
      c.DeleteRecord(target.Record.data(), true);
      batch.Counted();
      // The delete leaves the cursor on the record that followed, and a walk
      // of the target goes on from there.  Any other driver steps the target
      // back once and goes on from the deleted record's place (from a first
      // record that step sends the walk back to the first record, a descent
      // from the root, for every row of a DELETE that empties the table).
      if (continues_from_current) {
        more = DrivingRowFromCurrent(q);
      } else {
        c.GetPriorRecord(scratch.data());
        more = NextDrivingRow(q);
      }
    }
  }
  c.StoreDeferredHashes();
  if (aborted) {
    batch.Abort();
    return;
  }
  batch.Finish();
  progress.Done();
}

void ExecuteChangeStatement(TDataQuery& q) {
  // With parameters the values are typed again now that theirs are known.
  TQueryStatement* statement = q.GetStatement();
  if (statement != nullptr && statement->ParamCount() > 0) {
    if (q.StatementType == TSqlStatementType::Update) {
      TSourceColumns columns(q, TBindMode::Source);
      q.CheckUpdateValues(true, &columns);
      q.Verifier().SetColumnResolver(nullptr);
    } else if (q.StatementType == TSqlStatementType::Insert && q.SubQueries.empty()) {
      q.CheckUpdateValues(true, nullptr);
    }
  }
  if (q.StatementType == TSqlStatementType::Insert) {
    if (q.SubQueries.empty()) {
      q.ExecuteInsertValues();
      return;
    }
    ExecuteInsertSelect(q);
    return;
  }
  ResetForExecution(q);
  ExecuteUpdateOrDelete(q);
}

}  // namespace tarn
