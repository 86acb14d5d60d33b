// WHERE clause execution: the single-table conditions left in the WHERE tree
// become filters on their table's cursor or generation-time conditions that
// are evaluated for every candidate row, with the plan notes that explain the
// choice; the "Tables Involved" plan section; opening the source tables.
//
// A condition's optimisation level on a table is 2 (OPTIMIZED) for a
// comparison, BETWEEN or IN of a column that leads one of the table's indexes
// with values that need no column, 1 (PARTIALLY-OPTIMIZED) for an AND or OR
// of optimised and unoptimised parts, and 0 (UN-OPTIMIZED) otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "db/expr/exp_token.h"
#include "db/sql/sql_model.h"
#include "db/table/cursor_filter.h"

namespace tarn {

class TDataCursor;

// A filter on a source table's cursor from a verified, folded condition over
// that table's columns alone.
class TConditionFilter : public TCursorFilter {
 public:
  TConditionFilter(TDataCursor& cursor, TExpTree condition, int32_t locale)
      : cursor_(cursor), condition_(std::move(condition)), locale_(locale) {}
  bool Accepts(const uint8_t* record, int32_t record_no) override;
  TExpToken& Condition() { return *condition_; }

 private:
  TDataCursor& cursor_;
  TExpTree condition_;
  int32_t locale_;
};

int ConditionOptimizeLevel(const TExpToken* condition, const TDataCursor& cursor);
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

}  // namespace tarn
