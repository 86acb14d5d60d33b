// MIN or MAX under key ranges on its own column, read from the range's end.
#include "db/sql/sql_extreme_in_range.h"

#include <algorithm>

#include "db/engine/data_table.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_fold.h"
#include "db/expr/exp_tree.h"
#include "db/expr/filter_optimize.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// Other conditions that an index answers for fewer than this share of the
// table's records are left to the filter, which builds their small set from
// the index.  A walk gives up after this share of the table's records
// refused, or after kExtremeWalkLeast when that is more: reading records in
// key order costs several times the filter's reading of them in file order,
// and an index may answer the other conditions without reading any.
constexpr int64_t kExtremeWalkShare = 64;
constexpr int64_t kExtremeWalkLeast = 1024;

// The leaves of an AND chain: each key range on field into ranges, a copy of
// every other leaf ANDed into others.
void SplitFieldRanges(TCursorBase& cursor, const TExpToken& node, int16_t field, std::vector<TIndexCondition>& ranges,
                      TExpTree& others) {
  if (node.Kind == TExpNodeKind::Binary && node.Operator == eoAnd && node.Left && node.Right) {
    SplitFieldRanges(cursor, *node.Left, field, ranges, others);
    SplitFieldRanges(cursor, *node.Right, field, ranges, others);
    return;
  }
  TIndexCondition c;
  // A prefix compare under a collation locale is no key range.
  if (IsIndexCondition(cursor, node, c) && c.Field == field && !c.CaseInsensitive && IsOneKeyRange(c) &&
      (c.PartialLength == 0 || cursor.Table()->GetLocaleID() == 0))
    ranges.push_back(std::move(c));
  else
    AppendAndCondition(others, CopyExpressionTree(&node));
}

}  // namespace

bool TExtremeInRange::Prepare(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  const auto refuse = [this] {
    conditions_.clear();
    where_.reset();
    others_.reset();
    return false;
  };
  refuse();
  direct_ = TDirectCompare{};
  none_pass_ = false;
  give_up_after_ = 0;
  TDataCursor* cursor = SingleAggregateWhereSource(q);
  if (cursor == nullptr || st.Columns.front().CountAll) return false;
  TResultField& column = *q.ResultColumns.front();
  // Folded as a filter would fold it: the parameters become constants.
  TSourceColumns columns(q, TBindMode::Source);
  locale_ = st.Locale;
  const TExpEvalContext context{.Record = nullptr, .Columns = &columns, .Locale = locale_};
  where_ = FoldExpressionTree(q.Where.get(), context, {});
  if (where_) SplitFieldRanges(*cursor, *where_, column.FieldNumber, conditions_, others_);
  if (conditions_.empty()) return refuse();
  if (others_ && !ExpressionHasColumns(others_.get())) {
    // Evaluated once, as a filter's set builder does.
    EvaluateExpression(*others_, context);
    none_pass_ = others_->Get<uint16_t>() == 0;
    others_.reset();
  }
  if (!others_) return true;
  const int64_t records = cursor->GetPhysicalRecordCount();
  if (GetOptimizeLevel(*cursor, *others_, false) != TOptimizeLevel::None) {
    // Counted from the index pages: a few descents per condition.
    GetOptimizeLevel(*cursor, *others_, true);
    if (int64_t{others_->EstimatedRecords} * kExtremeWalkShare < records) return refuse();
  }
  give_up_after_ = std::max(kExtremeWalkLeast, records / kExtremeWalkShare);
  direct_.Prepare(*cursor, *others_);
  return true;
}

bool TExtremeInRange::OthersAccept(TDataCursor& cursor, const uint8_t* record) {
  if (!others_) return true;
  if (direct_.Usable()) return direct_.Test(record);
  TRecordColumns columns(cursor);
  EvaluateExpression(*others_, {.Record = record, .Columns = &columns, .Locale = locale_});
  return others_->Get<uint16_t>() != 0;
}

bool TExtremeInRange::Read(TDataQuery& q, bool last, TExpToken& value, bool& found) {
  found = false;
  if (none_pass_) return true;
  TDataCursor& d = *q.SourceTables.front()->Cursor;
  const int16_t field = q.ResultColumns.front()->FieldNumber;
  int64_t refused = 0;
  bool gave_up = false;
  const bool walked = TakeFromIndexConditions(
      d, conditions_, last,
      [&](const uint8_t* record, int32_t) {
        ReadCursorField(d, record, field, value);
        if (value.IsNull) return false;
        if (OthersAccept(d, record)) return true;
        // Stops the walk; the answer is then not known.
        if (++refused >= give_up_after_) gave_up = true;
        return gave_up;
      },
      found);
  if (!walked || gave_up) {
    found = false;
    return false;
  }
  return true;
}

}  // namespace tarn
