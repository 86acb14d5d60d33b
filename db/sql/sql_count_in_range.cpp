// COUNT(*) under a WHERE of index conditions, counted on the index pages.
#include "db/sql/sql_count_in_range.h"

#include "db/engine/data_table.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_fold.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// The leaves of an AND chain, each an index condition; false at the first
// that is not.
bool CollectCountedConditions(TCursorBase& cursor, const TExpToken& node, std::vector<TIndexCondition>& out) {
  if (node.Kind == TExpNodeKind::Binary && node.Operator == eoAnd)
    return node.Left && node.Right && CollectCountedConditions(cursor, *node.Left, out) &&
           CollectCountedConditions(cursor, *node.Right, out);
  TIndexCondition c;
  if (!IsIndexCondition(cursor, node, c)) return false;
  out.push_back(std::move(c));
  return true;
}

}  // namespace

bool TCountInRange::Prepare(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  conditions_.clear();
  where_.reset();
  TDataCursor* cursor = SingleAggregateWhereSource(q);
  if (cursor == nullptr || !st.Columns.front().CountAll) return false;
  // Folded as a filter would fold it: the parameters become constants.
  TSourceColumns columns(q, TBindMode::Source);
  const TExpEvalContext context{.Record = nullptr, .Columns = &columns, .Locale = st.Locale};
  where_ = FoldExpressionTree(q.Where.get(), context, {});
  if (!where_ || !CollectCountedConditions(*cursor, *where_, conditions_)) {
    conditions_.clear();
    where_.reset();
    return false;
  }
  return true;
}

bool TCountInRange::Count(TDataQuery& q, int32_t& count) {
  return CountIndexConditions(*q.SourceTables.front()->Cursor, conditions_, count);
}

}  // namespace tarn
