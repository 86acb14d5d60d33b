// Result columns: the select-list check and the per-row computed values.
#include "db/sql/sql_result_columns.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/text/locale_text.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_verifier.h"
#include "db/sql/sql_aggregate.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_blob_values.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// Checked after stars are expanded and with the hidden aggregate parts counted in, so a short
// select list can still reach it.
constexpr std::size_t kMaxResultColumns = 1024;
constexpr std::size_t kMaxResultName = 60;
// 512 bytes of text and the zero that StoreColumnValue writes after them.
constexpr int32_t kMaxStringSize = 513;

// Keeps the end of a long name, not its start: with n = 3, "amount" gives "unt".
std::string RightChars(std::string_view s, std::size_t n) {
  return std::string(s.size() > n ? s.substr(s.size() - n) : s);
}

// Reads c.Name, which CheckResultColumns later overwrites for COUNT(*) with a field's name, so the
// answer is taken once and kept in TResultColumnInfo::CountAll.
bool IsCountAll(const TResultField& c) {
  if (c.AggregateKind != TAggregateKind::Count || !c.Expression) return false;
  const TExpToken* arg = c.Expression->GetArgument(0);
  return c.Name == "*" || (arg != nullptr && arg->IsStar());
}

// Empty for a default alias, which makes UniqueResultName build the name from the column or the
// aggregate's title instead.
std::string ProposedName(const TResultField& c) { return c.AliasDefault ? std::string() : c.Alias; }

[[noreturn]] void RaiseAt(TDataQuery& q, const TExpToken* node, std::string_view message) {
  if (node != nullptr) q.Verifier().RaiseErrorAtNode(*node, message);
  const TExpErrorContext& context = q.Verifier().ErrorContext;
  RaiseExpressionError(context, 1, 1, std::string(message) + " in " + context.Context);
}

// Inserts one column per visible field of t at position and moves position past them: two fields
// inserted at 1 leave it at 3. The new nodes carry the star's line and column, so a later error
// about one of them points at the star.
void ExpandTable(TDataQuery& q, TSourceTable& t, std::size_t& position, int32_t line, int32_t column) {
  TDataCursor& cursor = *t.Cursor;
  for (int n = 1; n <= cursor.GetTableFieldCount(); ++n) {
    const TFieldDescriptor& f = cursor.GetTableFieldDef(n);
    if (f.GetByte(TFieldDescriptor::kHiddenOffset) != 0) continue;
    auto c = std::make_unique<TResultField>(&q);
    c->SourceTable = &t;
    c->TableName = t.CorrelationName;
    c->Name = f.Name();
    // n counts hidden fields too, so the number stays the table's own: with field 2 hidden, the
    // second column inserted gets 3.
    c->FieldNumber = static_cast<int16_t>(n);
    c->Alias = f.Name();
    c->AliasDefault = false;
    c->Text = f.Name();
    auto node = std::make_unique<TExpToken>();
    node->Kind = TExpNodeKind::Column;
    node->Query = &q;
    node->TableName = t.CorrelationName;
    node->ColumnName = f.Name();
    node->Text = f.Name();
    node->Line = line;
    node->Column = column;
    c->Expression = std::move(node);
    q.ResultColumns.insert(q.ResultColumns.begin() + static_cast<std::ptrdiff_t>(position), std::move(c));
    ++position;
  }
}

void ExpandStars(TDataQuery& q) {
  std::size_t position = 0;
  while (position < q.ResultColumns.size()) {
    TResultField& c = *q.ResultColumns[position];
    // COUNT(*) is also named "*", but its aggregate kind keeps it from being expanded.
    if (c.Name != "*" || c.AggregateKind != TAggregateKind::None) {
      ++position;
      continue;
    }
    if (!c.AliasDefault)
      RaiseAt(q, c.AliasNode ? c.AliasNode.get() : c.Expression.get(),
              "Invalid use of column correlation name " + c.Alias);
    // Read before the erase below, which destroys the column that c refers to.
    const int32_t line = c.Expression ? c.Expression->Line : 0;
    const int32_t column = c.Expression ? c.Expression->Column : 0;
    if (!c.TableName.empty()) {
      int16_t field = 0;
      TSourceTable* t = FindSourceColumn(q, c.TableName, "*", field, true);
      if (t == nullptr) q.Verifier().RaiseExpectedKinds(*c.Expression, 1u << 5);
      q.ResultColumns.erase(q.ResultColumns.begin() + static_cast<std::ptrdiff_t>(position));
      ExpandTable(q, *t, position, line, column);
    } else {
      q.ResultColumns.erase(q.ResultColumns.begin() + static_cast<std::ptrdiff_t>(position));
      std::vector<TSourceTable*> tables;
      for (const auto& t : q.SourceTables) tables.push_back(t.get());
      // The columns of a bare star follow the order SourceTableNumberLess gives, not that of
      // q.SourceTables; tables that compare equal keep their places.
      std::stable_sort(tables.begin(), tables.end(), SourceTableNumberLess);
      for (TSourceTable* t : tables) ExpandTable(q, *t, position, line, column);
    }
  }
}

// Verifies the column's expression and records two types: info.Expr* for the value computed per
// source row, and c.Result* for the column that is stored. They can differ only for an aggregate,
// where the first describes the argument: COUNT(s) over a text column has ExprType String but
// takes its ResultType from the COUNT node.
void TakeTypes(TDataQuery& q, TResultField& c, TResultColumnInfo& info, TSelectState& state) {
  TExpToken& e = *c.Expression;
  TSourceColumns columns(q, TBindMode::Source);
  q.Verifier().SetColumnResolver(&columns);
  q.Verifier().Verify(e, {.ConditionRewrite = false, .NullAllowed = true, .NullTakesOperandType = true});
  q.Verifier().SetColumnResolver(nullptr);
  // The star has no value to type, so the result is fixed as a 4-byte integer and ExprType 0 marks
  // that there is no argument type.
  if (info.CountAll) {
    info.ExprType = 0;
    c.ResultType = T::Integer;
    c.ResultSubType = 0;
    c.ResultSize = 4;
    return;
  }
  const TExpToken& typed =
      c.AggregateKind != TAggregateKind::None && e.GetArgument(0) != nullptr ? *e.GetArgument(0) : e;
  info.ExprType = typed.DataType;
  info.ExprSubType = typed.SubType;
  info.ExprSize = std::min(typed.Size, kMaxStringSize);
  info.ExprScale = typed.Scale;
  c.ResultType = e.DataType;
  // A copied autoincrement column becomes an ordinary one, so the result table doesn't number rows
  // by itself.
  c.ResultSubType = e.SubType == T::SubTypeAutoInc ? 0 : e.SubType;
  c.ResultSize = std::min(e.Size, kMaxStringSize);
  info.ResultScale = e.Scale;
  if (info.ExprType == T::Blob) {
    state.HasBlobColumns = true;
    if (c.Computed) state.HasComputedBlob = true;
  }
  switch (info.ExprType) {
    case T::String:
      // A text of size 0 or 1 gets the full 513 bytes; otherwise its values would be cut to
      // nothing or nearly so.
      if (info.ExprSize <= 1) info.ExprSize = kMaxStringSize;
      if (c.ResultType == T::String && c.ResultSize <= 1) c.ResultSize = kMaxStringSize;
      break;
    case T::Bytes:
    case T::VarBytes:
      if (typed.Size > 512) RaiseAt(q, &e, "Maximum field size (512) exceeded for column expression " + c.Text);
      if (info.ExprSize == 0) info.ExprSize = 512;
      if (c.ResultSize == 0) c.ResultSize = 512;
      break;
    default:
      // A column needs a type: NULL, and an expression over NULLs alone, has none.
      if (c.AggregateKind == TAggregateKind::None && (e.IsNullConstant() || e.DataType == 0))
        RaiseAt(q, &e, "Invalid column expression " + c.Text);
      break;
  }
  // Catches a text result over an argument of another type, which the String case above doesn't
  // reach.
  if (c.ResultType == T::String && c.ResultSize <= 1) c.ResultSize = kMaxStringSize;
}

// Turns each aggregate call inside an expression into a reference to the hidden result column that
// computes the same call. In SUM(x) / 2 the SUM(x) node becomes a column node and the division
// stays. A matched call isn't searched further, and one without a matching hidden column is left
// as it is.
void LinkAggregates(TDataQuery& q, TExpToken* node) {
  if (node == nullptr) return;
  if (node->Kind == TExpNodeKind::Function && IsAggregateCode(node->Operator)) {
    for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
      TResultField& h = *q.ResultColumns[i];
      if (!h.IsAggregatePart || !SameExpressionTree(h.Expression.get(), node)) continue;
      node->Kind = TExpNodeKind::Column;
      node->Operator = eoNone;
      node->Arguments.clear();
      node->Binding = nullptr;
      // Result columns are numbered from 1, so a part at index 2 is read as field 3. The order of
      // q.ResultColumns must not change after this.
      node->FieldNumber = static_cast<int16_t>(i + 1);
      node->ColumnName = h.Alias;
      node->DataType = h.ResultType;
      node->SubType = h.ResultSubType;
      node->SetValueSize(h.ResultSize);
      return;
    }
    return;
  }
  LinkAggregates(q, node->Left.get());
  LinkAggregates(q, node->Right.get());
  if (node->Kind == TExpNodeKind::Function || node->Kind == TExpNodeKind::Extended)
    for (auto& a : node->Arguments) LinkAggregates(q, a.get());
}

}  // namespace

// Cuts the base, never the suffix, to stay within 60 characters: a base of 60 with number "12"
// keeps its last 57 and ends in "_12".
std::string AppendNameSuffix(std::string_view base, std::string_view number) {
  const std::string suffix = "_" + std::string(number);
  if (base.size() + suffix.size() <= kMaxResultName) return std::string(base) + suffix;
  return RightChars(base, kMaxResultName - suffix.size()) + suffix;
}

namespace {

// Result names compare without regard to case (the first 255 characters count).
std::string FoldResultName(std::string_view name) { return rtl::AnsiUpperCase(name.substr(0, 255)); }

// The names a new result column must not take: the system columns' and those
// of the columns named before it.
std::unordered_set<std::string> SystemResultNames() { return {FoldResultName("RecordID"), FoldResultName("RecordHash")}; }

// The taken set holds folded names, and the caller adds the returned one. Two unnamed expressions
// become "Expression" and "Expression_1", and a column recordid becomes "recordid_1" because the
// system names are in the set from the start.
std::string UniqueResultName(const std::unordered_set<std::string>& taken, std::string_view base,
                             std::string_view proposed, TAggregateKind kind) {
  std::string name = RightChars(proposed, kMaxResultName);
  if (name.empty()) {
    if (!base.empty()) name = kind == TAggregateKind::None ? std::string(base) : AggregateTitle(kind) + std::string(base);
    else name = kind == TAggregateKind::None ? "Expression" : AggregateTitle(kind) + std::string("Expr");
  }
  auto clashes = [&](const std::string& d) { return taken.count(FoldResultName(d)) > 0; };
  std::string d = name;
  // The suffix is put on the first name each time, not on the last try, so a third clash gives
  // "_2" and not "_1_1".
  for (int n = 1; clashes(d); ++n) d = AppendNameSuffix(name, std::to_string(n));
  return d;
}

}  // namespace

void SetResultFieldOrigin(const TResultField& c, TFieldDescriptor& f) {
  constexpr std::size_t max = TFieldDescriptor::kOriginMax;
  // All three origin fields are cleared first, so a descriptor filled earlier doesn't keep an old
  // origin when one of the returns below is taken.
  f.SetText(TFieldDescriptor::kOriginOffset, max, "");
  f.SetWord(TFieldDescriptor::kOriginFieldNoOffset, 0);
  f.SetText(TFieldDescriptor::kOriginDatabaseOffset, max, "");
  const TSourceTable* t = c.SourceTable;
  if (c.Computed || t == nullptr) return;
  // Uses the table's own name, not its correlation name, so "FROM orders o" still gives
  // "orders.id".
  f.SetText(TFieldDescriptor::kOriginOffset, max, (t->TableName + "." + c.Name).substr(0, max));
  f.SetWord(TFieldDescriptor::kOriginFieldNoOffset, static_cast<uint16_t>(c.FieldNumber));
  const TDataDirectory* db = t->Database;
  if (db == nullptr) return;
  const bool remote = db->Session != nullptr && db->Session->ServesRemoteClient();
  f.SetText(TFieldDescriptor::kOriginDatabaseOffset, max, (remote ? db->DatabaseName : db->Directory).substr(0, max));
}

// The steps depend on each other: aggregate parts are appended and stars expanded first, which
// fixes every column's index; then types, names and source tables are set, aggregates linked, and
// grouping and merged queries checked. The first violation raises an error, leaving the query
// partly changed.
void CheckResultColumns(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  // Hidden parts go behind the written columns, so they don't shift the numbers of the visible
  // ones.
  for (auto& c : q.PendingAggregateColumns) {
    c->IsAggregatePart = true;
    q.ResultColumns.push_back(std::move(c));
  }
  q.PendingAggregateColumns.clear();
  ExpandStars(q);
  if (q.ResultColumns.size() > kMaxResultColumns)
    RaiseAt(q, q.ResultColumns[kMaxResultColumns]->Expression.get(), "Maximum number of columns (1024) exceeded");
  // One entry per result column at the same index. StoreColumnValue and ComputeRowColumns rely on
  // this pairing, so the array is sized only after the stars are gone.
  state.Columns.assign(q.ResultColumns.size(), TResultColumnInfo{});
  state.HasBlobColumns = state.HasComputedBlob = state.HasAggregates = state.HasPlainColumns = false;
  // A pass of its own, because CountAll has to be known before the naming pass replaces the name
  // "*".
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    TResultField& c = *q.ResultColumns[i];
    TResultColumnInfo& info = state.Columns[i];
    info.CountAll = IsCountAll(c);
    info.Hidden = c.IsAggregatePart;
    info.ResultNumber = static_cast<uint16_t>(i + 1);
    if (c.Expression) TakeTypes(q, c, info, state);
  }
  // Each column is named after those before it (names taken, kept as they go).
  std::unordered_set<std::string> taken = SystemResultNames();
  auto name_column = [&](TResultField& c, std::string_view base) {
    c.Alias = UniqueResultName(taken, base, ProposedName(c), c.AggregateKind);
    taken.insert(FoldResultName(c.Alias));
  };
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    TResultField& c = *q.ResultColumns[i];
    TResultColumnInfo& info = state.Columns[i];
    int16_t field = 0;
    // COUNT(*) is tied to field 1 of its table and takes that field's name, while its alias is
    // still built from "*".
    if (info.CountAll) {
      state.HasAggregates = true;
      TSourceTable* t = FindSourceColumn(q, c.TableName, "*", field, true);
      if (t == nullptr) q.Verifier().RaiseExpectedKinds(*c.Expression, 1u << 5);
      c.SourceTable = t;
      c.TableName = t->CorrelationName;
      c.FieldNumber = 1;
      if (t->Cursor != nullptr && t->Cursor->GetTableFieldCount() > 0) c.Name = t->Cursor->GetTableFieldDef(1).Name();
      name_column(c, "*");
      continue;
    }
    const bool aggregate = c.AggregateKind != TAggregateKind::None;
    // Decides whether GROUP BY is needed. SUM(x) * 2 has no column outside its aggregate and
    // leaves HasPlainColumns unset; a plain name sets it, so name beside SUM(x) is an error
    // further down unless the query is grouped.
    if (aggregate) state.HasAggregates = true;
    else if (!(c.Computed && !ExpressionHasColumnsOutsideAggregates(c.Expression.get())))
      state.HasPlainColumns = true;
    // A computed column is looked up with an empty name. It still gets a source table, but no
    // FieldNumber, which is why SetResultFieldOrigin tests Computed and not just the table.
    const std::string name = c.Computed ? std::string() : c.Name;
    TSourceTable* t = FindSourceColumn(q, c.TableName, name, field, true);
    if (t == nullptr) q.Verifier().RaiseExpectedKinds(*c.Expression, 1u << 5);
    c.SourceTable = t;
    c.TableName = t->CorrelationName;
    if (c.Computed) {
      name_column(c, "");
    } else {
      c.FieldNumber = field;
      name_column(c, c.Name);
    }
  }
  // Runs after the naming loop because LinkAggregates copies the final alias and type of each
  // hidden part.
  for (auto& c : q.ResultColumns)
    if (c->OverAggregates) LinkAggregates(q, c->Expression.get());
  if (state.HasAggregates && state.HasPlainColumns && !q.HasGroupBy) {
    for (auto& c : q.ResultColumns)
      if (c->AggregateKind != TAggregateKind::None)
        RaiseAt(q, c->Expression.get(), "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
  if (q.Role == TQueryRole::InSubQuery && q.ResultColumns.size() > 1)
    RaiseAt(q, q.ResultColumns[1]->Expression.get(), "The number of columns in an IN sub-query cannot be more than 1");
  // Counts what is in ResultColumns now, so a merged query must have had its own stars expanded
  // before this one is checked.
  auto visible = [](TDataQuery& query) {
    std::vector<TResultField*> v;
    for (auto& c : query.ResultColumns)
      if (!c->IsAggregatePart) v.push_back(c.get());
    return v;
  };
  const std::vector<TResultField*> mine = visible(q);
  for (auto& m : q.MergedQueries) {
    const std::vector<TResultField*> theirs = visible(*m);
    if (theirs.size() != mine.size()) {
      // Points at the first surplus column (2 here and 3 there gives theirs[2]), or at the last
      // one when there are too few.
      const TResultField* at = theirs.size() > mine.size() ? theirs[mine.size()] : (theirs.empty() ? nullptr : theirs.back());
      RaiseAt(*m, at ? at->Expression.get() : nullptr,
              "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match");
    }
    const bool distinct_form = m->MergeKind == TMergeKind::Union || m->MergeKind == TMergeKind::Intersect ||
                               m->MergeKind == TMergeKind::Except;
    if (state.HasBlobColumns && distinct_form) {
      for (TResultField* c : mine)
        if (c->ResultType == T::Blob)
          RaiseAt(q, c->Expression.get(),
                  "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
                  "containing BLOB columns");
    }
    for (std::size_t k = 0; k < mine.size(); ++k)
      if (mine[k]->Expression && theirs[k]->Expression)
        q.Verifier().CheckCompatibleType(*mine[k]->Expression, *theirs[k]->Expression, false);
  }
}

// Writes the value of a group's first row, which for some aggregates also starts the helper
// columns. Here i counts from 0 and the result field n from 1.
void StoreColumnValue(TDataQuery& q, std::size_t i, const TExpToken& value, uint8_t* row) {
  TDataCursor& result = *q.ResultCursor;
  TResultField& c = *q.ResultColumns[i];
  const TResultColumnInfo& info = SelectState(q).Columns[i];
  const int n = info.ResultNumber;
  // COUNT of a NULL starts at 0; other kinds store NULL, and the SumColumn and CountColumn of an
  // average or deviation aren't written.
  if (value.IsNull) {
    if (c.AggregateKind == TAggregateKind::Count) {
      const int32_t zero = 0;
      result.SetFieldValue(n, row, &zero);
    } else {
      result.SetFieldValue(n, row, nullptr);
    }
    return;
  }
  // SetFieldValue reads no more of the scratch than the field's bytes (a
  // BLOB reference's 8): only those start out zero, not all 600 per value.
  uint8_t scratch[600];
  // A 4-byte integer clears 9 bytes: at least 8, and one more for a text's closing zero.
  const std::size_t read = std::max<std::size_t>(result.GetFieldDef(n).PhysicalSize(), 8u) + 1u;
  std::memset(scratch, 0, std::min(sizeof scratch, read));
  const uint8_t* v = value.Value.data();
  switch (c.AggregateKind) {
    case TAggregateKind::Sum:
    case TAggregateKind::RunSum:
      WidenSumValue(value.DataType, v, scratch);
      result.SetFieldValue(n, row, scratch);
      return;
    // The average of one row is the value itself: 7 stores 7, with sum 7 and count 1. The sum is
    // widened from the already widened value in scratch, hence WidenedSumType as its source type.
    case TAggregateKind::Avg: {
      WidenSumValue(value.DataType, v, scratch);
      result.SetFieldValue(n, row, scratch);
      uint8_t sum[40] = {};
      WidenSumValue(WidenedSumType(value.DataType), scratch, sum);
      result.SetFieldValue(info.SumColumn, row, sum);
      const int32_t one = 1;
      result.SetFieldValue(info.CountColumn, row, &one);
      return;
    }
    // The result column holds the square at this point, not a deviation: 3 stores 9 there, with
    // sum 3 and count 1.
    case TAggregateKind::StdDev: {
      const double x = AggregateValueAsFloat(value.DataType, v);
      result.SetFieldValue(info.SumColumn, row, &x);
      const double square = x * x;
      result.SetFieldValue(n, row, &square);
      const int32_t one = 1;
      result.SetFieldValue(info.CountColumn, row, &one);
      return;
    }
    // The value isn't read; not being NULL is enough to count as 1.
    case TAggregateKind::Count: {
      const int32_t one = 1;
      result.SetFieldValue(n, row, &one);
      return;
    }
    default:
      break;
  }
  // Tests the result field's type, not the value's, so a text going into a BLOB column isn't cut
  // to 512 bytes below.
  if (result.GetFieldDef(n).DataType() == T::Blob) {
    WriteBlobValue(q, result, row, static_cast<int16_t>(n), value, false);
    return;
  }
  if (value.DataType == T::String) {
    const std::string_view text = value.TextValue();
    const std::size_t len = std::min<std::size_t>(text.size(), 512);
    std::memcpy(scratch, text.data(), len);
    scratch[len] = 0;
    result.SetFieldValue(n, row, scratch);
    return;
  }
  // A negative size copies nothing, and a large one stops at the end of scratch.
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(std::max(value.Size, 0)), sizeof scratch);
  std::memcpy(scratch, v, size);
  result.SetFieldValue(n, row, scratch);
}

// For an aggregate the argument is evaluated, not the call: SUM(x * 2) computes x * 2 and
// StoreColumnValue does the rest. Columns over aggregates are skipped, since their inputs are in
// the result row and not in the sources.
void ComputeRowColumns(TDataQuery& q, uint8_t* row) {
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    TResultField& c = *q.ResultColumns[i];
    if (!c.Computed || c.OverAggregates || !c.Expression) continue;
    TExpToken& e = c.AggregateKind != TAggregateKind::None && c.Expression->GetArgument(0) != nullptr
                       ? *c.Expression->GetArgument(0)
                       : *c.Expression;
    EvaluateOnSources(q, e);
    // A NULL BLOB leaves the new row's column NULL.
    if (SelectState(q).Columns[i].ExprType == T::Blob && e.IsNull) continue;
    StoreColumnValue(q, i, e, row);
  }
}

// The row must already hold the finished aggregates, because LinkAggregates made these expressions
// read them from it.
void ComputeAggregateExpressions(TDataQuery& q, uint8_t* row) {
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    TResultField& c = *q.ResultColumns[i];
    if (!c.OverAggregates || !c.Expression) continue;
    EvaluateOnResult(q, *c.Expression, row);
    StoreColumnValue(q, i, *c.Expression, row);
  }
}

}  // namespace tarn
