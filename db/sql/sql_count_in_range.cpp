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
  if (!where_ || !CollectAndedIndexConditions(*cursor, *where_, conditions_)) {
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
