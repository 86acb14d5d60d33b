// WHERE clause execution: the single-table conditions left in the WHERE tree
// become filters on their table's cursor or generation-time conditions that
// are evaluated for every candidate row, with the plan notes that explain the
// choice; the "Tables Involved" plan section; opening the source tables.
//
// A condition's optimisation level on a table is that of the table filters:
// 2 (OPTIMIZED) where index key ranges alone answer it, 1
// (PARTIALLY-OPTIMIZED) where they narrow the records that are then
// evaluated, 0 (UN-OPTIMIZED) where every record is evaluated.
#pragma once

#include <cstdint>
#include <memory>

#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_token.h"
#include "db/expr/filter_optimize.h"
#include "db/sql/sql_direct_compare.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_passed_records.h"
#include "db/table/cursor_filter.h"

namespace tarn {

class TDataCursor;

// Reads the columns of one table's record image by field number.
class TRecordColumns : public TExpColumnReader {
 public:
  explicit TRecordColumns(const TDataCursor& cursor) : cursor_(cursor) {}
  void ReadColumn(const uint8_t* record, TExpToken& node) override;

 private:
  const TDataCursor& cursor_;
};

// A filter on a source table's cursor from a verified, folded condition over
// that table's columns alone.  The condition is measured against the table's
// indexes when the filter is made (every node gets its level, estimated
// rows and cost); its record set comes from index key ranges where they
// answer it and from evaluating the rest on the records those leave.
// Without costs only the levels are measured (no index pages are read for
// estimates), as for a join's filter that is rebuilt for every outer row.
class TConditionFilter : public TCursorFilter {
 public:
  TConditionFilter(TDataCursor& cursor, TExpTree condition, int32_t locale, bool costs = true);
  // A condition whose levels and estimates were just measured with costs on
  // the cursor (ConditionOptimizeLevel answered measured) is not measured
  // again; a count left to the walk (walked) is taken when the record set is
  // built.
  TConditionFilter(TDataCursor& cursor, TExpTree condition, int32_t locale, TOptimizeLevel measured,
                   const TWalkedEstimate& walked = {});
  // Measured with costs, a lone condition that index ranges answer taking
  // its count from the walk that builds the record set: its estimates are
  // known once the filter is activated.
  struct TCountedByWalk {};
  TConditionFilter(TDataCursor& cursor, TExpTree condition, int32_t locale, TCountedByWalk);
  // Takes a new condition over the same table (measured as the first was);
  // the cursor rebuilds the record set when the filter is activated again.
  void Replace(TDataCursor& cursor, TExpTree condition);
  bool Accepts(const uint8_t* record, int32_t record_no) override;
  void BuildRecordSet(TDataCursor& cursor, bool restricted) override;
  TOptimizeLevel Level() const override { return level_; }
  TExpToken& Condition() { return *condition_; }
  // The AND chains were rearranged to put the best condition first.
  bool Rewritten() const { return rewritten_; }
  // Record set builds that test each record keep copies of the records they
  // pass, up to max_bytes of them (0: none), for a join table of the same run.
  void KeepPassedRecords(std::size_t max_bytes) { keep_bytes_ = max_bytes; }
  const TPassedRecords& Passed() const { return passed_; }

 private:
  // Moves the best term of each AND chain first, measuring again on a change.
  void Reorder(TDataCursor& cursor);

  TRecordColumns columns_;
  TExpTree condition_;
  // The condition tested on record bytes, where its form allows.
  TDirectCompare direct_;
  int32_t locale_;
  TOptimizeLevel level_ = TOptimizeLevel::None;
  bool rewritten_ = false;
  bool costs_ = true;
  TWalkedEstimate walked_;
  std::size_t keep_bytes_ = 0;
  TPassedRecords passed_;
};

// The optimisation level of a folded single-table condition on the cursor
// (filter_optimize.h); every node of condition gets its level and estimates,
// but for a count left to the walk that builds the record set when walked
// is given.
int ConditionOptimizeLevel(TExpToken& condition, TDataCursor& cursor, TWalkedEstimate* walked = nullptr);
// The first index of the cursor's table whose first key field is field (a
// string field only by a case-sensitive index).
bool FindIndexLedBy(const TDataCursor& cursor, int16_t field, uint8_t& index);

void AddCondition(TExpTree& list, TExpTree condition);
void OpenSourceTables(TDataQuery& query, bool live);
void AllocateSourceRecords(TDataQuery& query);
void WriteTablesInvolved(TDataQuery& query);
void WriteWhereHeader(TDataQuery& query);
// pass 1: the optimisable conditions; pass 2: the others (all for a live result).
void ApplyWhere(TDataQuery& query, int pass);
// The source cursor of a single-aggregate shortcut with a WHERE over one
// local table, no condition of this run left to each row yet: a shortcut
// may then read the WHERE's index conditions itself instead of filtering.
// nullptr otherwise.
TDataCursor* SingleAggregateWhereSource(TDataQuery& query);

}  // namespace tarn
