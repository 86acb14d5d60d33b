// GROUP BY an indexed column with COUNT(*): the groups read from the index.
#include "db/sql/sql_index_groups.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/key_bytes.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_fold.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {

namespace T = TEngineDataType;

// Whether a field's key holds its value exactly and in one form only, so
// that equal keys are equal values and the value can be read back.
bool KeyHoldsValue(const TFieldDescriptor& f, int32_t locale) {
  switch (f.DataType()) {
    case T::Integer:
    case T::Date:
    case T::Time: return f.PhysicalSize() == 4;
    case T::SmallInt: return f.PhysicalSize() == 2;
    // A case-sensitive key is the text's bytes; under a collation locale
    // keys compare by it, and texts that differ may compare equal.
    case T::String: return locale == 0 && f.PhysicalSize() > 0;
    // FLOAT ends up here: -0.0 and 0.0 share one key, so equal keys would not tell which value to
    // give back.
    default: return false;
  }
}

}  // namespace

bool TIndexGroupCounts::Prepare(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  // Conditions and groups of an earlier run go first, so that a refusal at any point below leaves
  // none of them behind.
  where_.reset();
  conditions_.clear();
  keys_.clear();
  counts_.clear();
  // The last test makes the two column lists equally long, which lets one index serve both in the
  // loops below.
  if (!q.HasGroupBy || q.GroupByItems.size() != 1 || q.Distinct || q.Identity || !q.SubQueries.empty() ||
      q.SourceTables.size() != 1 || !q.MergedQueries.empty() || q.MergeKind != TMergeKind::None ||
      q.Role != TQueryRole::Statement || q.MaxRowCount >= 0 || st.ScanConditions || st.GenerationConditions ||
      q.HasAggregateExpressions || q.HasAvg || q.HasStdDev || q.HasRunSum || q.OrderNoCase ||
      q.OrderByItems.size() > 1 || st.Columns.size() != q.ResultColumns.size())
    return false;
  TSourceTable& t = *q.SourceTables.front();
  TDataCursor* cursor = t.Cursor;
  if (cursor == nullptr || cursor->Table() == nullptr || cursor->Table()->IsRemote() || SourceHasJoins(q))
    return false;
  // Positions count from one. A position of 0 would wrap round to the greatest size_t, which the
  // range test below turns away.
  const std::size_t by = q.GroupByItems.front()->Position - std::size_t{1};
  field_ = 0;
  if (by >= q.ResultColumns.size()) return false;
  field_ = q.ResultColumns[by]->FieldNumber;
  // A column showing the grouped field as it is.
  const auto shows_field = [&](std::size_t i) {
    if (i >= q.ResultColumns.size()) return false;
    const TResultField& c = *q.ResultColumns[i];
    return !c.Computed && !c.OverAggregates && !c.IsAggregatePart &&
           c.AggregateKind == TAggregateKind::None && c.SourceTable == &t && c.FieldNumber == field_ &&
           !st.Columns[i].CountAll;
  };
  // The range test comes first because field_ is later used to fetch the table's field definition.
  // A computed column, or one of another source, fails shows_field.
  if (field_ < 1 || field_ > cursor->GetTableFieldCount() || !shows_field(by)) return false;
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    const TResultField& c = *q.ResultColumns[i];
    if (shows_field(i)) continue;
    if (c.AggregateKind != TAggregateKind::Count || c.Computed || c.OverAggregates) return false;
    if (st.Columns[i].CountAll) continue;
    // COUNT of the grouped column itself.
    const TExpToken* arg = c.Expression ? c.Expression->GetArgument(0) : nullptr;
    // Only the grouped column can be counted from its own key. COUNT(id) under GROUP BY region is
    // refused, as region's key does not tell which ids are NULL.
    if (arg == nullptr || arg->Kind != TExpNodeKind::Column || arg->FieldNumber != field_ || c.SourceTable != &t ||
        c.FieldNumber != field_)
      return false;
  }
  // Rows of equal ORDER BY values would keep the order they came in.
  if (!q.OrderByItems.empty()) {
    if (!shows_field(q.OrderByItems.front()->Position - std::size_t{1})) return false;
  }
  const TFieldDescriptor& f = cursor->GetTableFieldDef(field_);
  if (!KeyHoldsValue(f, cursor->Table()->GetLocaleID()) || !FindIndexLedBy(*cursor, field_, index_)) return false;
  // One byte more than the field's key, for the leading byte that tells NULL from a value. It is
  // also the stride of keys_: group i starts at i * key_size_.
  key_size_ = static_cast<uint16_t>(1u + GetFieldKeySize(f));
  // With no WHERE, conditions_ stays empty and Read counts groups over the whole index.
  if (!q.Where) return true;
  // Folded as a filter would fold it: the parameters become constants.
  TSourceColumns columns(q, TBindMode::Source);
  const TExpEvalContext context{.Record = nullptr, .Columns = &columns, .Locale = st.Locale};
  where_ = FoldExpressionTree(q.Where.get(), context, {});
  bool taken = where_ && CollectAndedIndexConditions(*cursor, *where_, conditions_);
  // One condition on another field refuses the whole WHERE: region > 1 AND id > 0 cannot be
  // decided from region's keys alone.
  for (const TIndexCondition& c : conditions_) taken = taken && c.Field == field_ && !c.CaseInsensitive;
  // Conditions may have been collected before the refusal, so they are dropped with the tree.
  if (!taken) {
    conditions_.clear();
    where_.reset();
  }
  return taken;
}

bool TIndexGroupCounts::Read(TDataQuery& q) {
  TDataCursor& d = *q.SourceTables.front()->Cursor;
  const uint8_t active = d.GetActiveIndex();
  // Puts the caller's active index back on every way out, a thrown error included.
  rtl::TScopeEnd active_again([&d, active] { d.SetActiveIndex(active); });
  d.SetActiveIndex(index_);
  keys_.clear();
  counts_.clear();
  const auto take = [this](const uint8_t* key, uint16_t length, int32_t entries) {
    const std::size_t at = keys_.size();
    // Each group gets exactly key_size_ bytes: a shorter key is filled up with zeros, a longer one
    // is cut. With a key_size_ of 5, a key of 9 bytes gives its first 5.
    keys_.resize(at + key_size_, 0);
    std::copy(key, key + std::min(length, key_size_), keys_.begin() + static_cast<std::ptrdiff_t>(at));
    counts_.push_back(entries);
  };
  if (CountIndexConditionGroups(d, conditions_, take)) return true;
  // Some groups may have been taken before the failure; clearing both lists brings Count() back to
  // 0.
  keys_.clear();
  counts_.clear();
  return false;
}

void TIndexGroupCounts::Load(TDataQuery& q, std::size_t i) const {
  TSourceTable& t = *q.SourceTables.front();
  TDataCursor& d = *t.Cursor;
  uint8_t* record = t.Record.data();
  // Needs i below Count() and the field_ and key_size_ that Prepare set.
  const uint8_t* key = keys_.data() + i * key_size_;
  if (key[0] == 0) {
    d.SetFieldValue(field_, record, nullptr);
    return;
  }
  switch (d.GetTableFieldDef(field_).DataType()) {
    case T::SmallInt: {
      const int16_t value = SmallIntFromKeyBytes(key + 1);
      d.SetFieldValue(field_, record, &value);
      break;
    }
    case T::String: {
      // The key holds the text zero-filled to the field's size.
      std::string text(reinterpret_cast<const char*>(key + 1), key_size_ - 1u);
      // Cuts the filling off: "ab" followed by zeros becomes 2 characters. A text that fills the
      // whole field still ends at the string's own terminator.
      text.resize(std::strlen(text.c_str()));
      d.SetFieldValue(field_, record, text.c_str());
      break;
    }
    // INTEGER, DATE and TIME, which KeyHoldsValue admits only at four bytes.
    default: {
      const int32_t value = IntegerFromKeyBytes(key + 1);
      d.SetFieldValue(field_, record, &value);
      break;
    }
  }
}

void TIndexGroupCounts::SetCounts(TDataQuery& q, std::size_t i, uint8_t* row) const {
  const TSelectState& st = SelectState(q);
  const bool null_group = keys_[i * key_size_] == 0;
  for (std::size_t c = 0; c < q.ResultColumns.size(); ++c) {
    if (q.ResultColumns[c]->AggregateKind != TAggregateKind::Count) continue;
    // If 140 records have a NULL region, that group shows 140 for COUNT(*) and 0 for
    // COUNT(region).
    const int32_t count = st.Columns[c].CountAll || !null_group ? counts_[i] : 0;
    q.ResultCursor->SetFieldValue(st.Columns[c].ResultNumber, row, &count);
  }
}

}  // namespace tarn
