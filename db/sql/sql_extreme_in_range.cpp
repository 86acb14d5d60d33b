// MIN or MAX under key ranges on its own column, read at the range's end.
#include "db/sql/sql_extreme_in_range.h"

#include "db/engine/data_table.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_fold.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// The leaves of an AND chain, each a key range on field; false at the first
// that is not.
bool CollectFieldRanges(TCursorBase& cursor, const TExpToken& node, int16_t field,
                        std::vector<TIndexCondition>& out) {
  if (node.Kind == TExpNodeKind::Binary && node.Operator == eoAnd)
    return node.Left && node.Right && CollectFieldRanges(cursor, *node.Left, field, out) &&
           CollectFieldRanges(cursor, *node.Right, field, out);
  TIndexCondition c;
  if (!IsIndexCondition(cursor, node, c) || c.Field != field || c.CaseInsensitive) return false;
  // A prefix compare under a collation locale is no key range.
  if (!IsOneKeyRange(c) || (c.PartialLength > 0 && cursor.Table()->GetLocaleID() != 0)) return false;
  out.push_back(std::move(c));
  return true;
}

}  // namespace

bool TExtremeInRange::Prepare(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  conditions_.clear();
  where_.reset();
  if (!st.SingleAggregate || !q.Where || st.Columns.empty() || st.Columns.front().CountAll || st.ScanConditions ||
      st.GenerationConditions || q.SourceTables.size() != 1 || q.ResultColumns.size() != 1)
    return false;
  TResultField& column = *q.ResultColumns.front();
  TDataCursor* cursor = q.SourceTables.front()->Cursor;
  if (cursor == nullptr || cursor->Table() == nullptr || cursor->Table()->IsRemote()) return false;
  // Folded as a filter would fold it: the parameters become constants.
  TSourceColumns columns(q, TBindMode::Source);
  const TExpEvalContext context{.Record = nullptr, .Columns = &columns, .Locale = st.Locale};
  where_ = FoldExpressionTree(q.Where.get(), context, {});
  if (!where_ || !CollectFieldRanges(*cursor, *where_, column.FieldNumber, conditions_)) {
    conditions_.clear();
    where_.reset();
    return false;
  }
  return true;
}

bool TExtremeInRange::Read(TDataQuery& q, bool last, TExpToken& value, bool& found) {
  TDataCursor& d = *q.SourceTables.front()->Cursor;
  const int16_t field = q.ResultColumns.front()->FieldNumber;
  return TakeFromIndexConditions(
      d, conditions_, last,
      [&](const uint8_t* record, int32_t) {
        ReadCursorField(d, record, field, value);
        return !value.IsNull;
      },
      found);
}

}  // namespace tarn
