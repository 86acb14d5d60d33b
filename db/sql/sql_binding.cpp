// Column binding: look-ups by name, the resolvers and fetchers of source and
// result columns, and condition verification and evaluation.
#include "db/sql/sql_binding.h"

#include "db/sql/sql_blob_values.h"

#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/text/locale_text.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_sets.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// Names match when the text comparison yields 0, so every look-up below shares one notion of equal
// names.
bool SameName(std::string_view a, std::string_view b) { return CompareTextShort(a, b) == 0; }

// A node that carries its own query is bound there, even while another statement's tree is being
// verified, which is how a condition reaches the columns of an outer query or a sub-query. The
// fallback serves nodes without one. The static cast is unchecked, so Query must point to a
// TDataQuery.
TDataQuery& OwnerOf(TExpToken& node, TDataQuery& fallback) {
  return node.Query != nullptr ? *static_cast<TDataQuery*>(node.Query) : fallback;
}

// RecordID (-1) and RecordHash (-2) have no field descriptor, so their types are fixed here.
// ReadCursorField sets the same types and sizes when it fetches them; change both together.
void TakeFieldType(TExpToken& node, const TDataCursor& cursor, int16_t field) {
  if (field == -1) {
    node.DataType = T::Integer;
    node.SubType = 0;
    node.SetValueSize(4);
    node.Scale = 0;
  } else if (field == -2) {
    node.DataType = T::Bytes;
    node.SubType = T::SubTypeRecordHash;
    node.SetValueSize(16);
    node.Scale = 0;
  } else {
    const TFieldDescriptor& f = cursor.GetTableFieldDef(field);
    node.DataType = f.DataType();
    node.SubType = f.SubType();
    node.SetValueSize(f.PhysicalSize());
    node.Scale = f.PhysicalDecimals();
  }
}

// Binds a real column only: "*" finds a table but leaves the field at 0, and is refused here. The
// node is unchanged on failure. A non-zero field also guarantees that the table has a cursor,
// since the look-up skips tables without one.
bool BindToSource(TDataQuery& owner, TExpToken& node) {
  int16_t field = 0;
  TSourceTable* table = FindSourceColumn(owner, node.TableName, node.ColumnName, field, false);
  if (table == nullptr || field == 0) return false;
  node.Binding = table;
  node.FieldNumber = field;
  // An unqualified name becomes qualified here, so a later look-up by name goes to the same table.
  node.TableName = table->CorrelationName;
  TakeFieldType(node, *table->Cursor, field);
  return true;
}

}  // namespace

TSourceTable* BoundSourceTable(const TExpToken& node) { return dynamic_cast<TSourceTable*>(node.Binding); }

// Writes field only when a column is found, so callers set it to 0 first. "*" returns the first
// table that fits the correlation, even one without a cursor, and leaves field alone.
TSourceTable* FindSourceColumn(TDataQuery& query, std::string_view correlation, std::string_view name,
                               int16_t& field, bool allow_empty) {
  const bool whole = name == "*" || (name.empty() && allow_empty);
  for (const auto& t : query.SourceTables) {
    if (!correlation.empty() && !SameName(t->CorrelationName, correlation)) continue;
    if (whole) return t.get();
    if (t->Cursor == nullptr) continue;
    const int n = t->Cursor->FindTableFieldNo(name);
    // The test is for non-zero, not positive, because the record pseudo fields have negative
    // numbers.
    if (n != 0) {
      field = static_cast<int16_t>(n);
      return t.get();
    }
    if (!correlation.empty()) continue;
  }
  return nullptr;
}

// Unlike BindToSource, this returns the table for "*" as well, with the node left unbound, and it
// doesn't set the node's type.
TSourceTable* TDataQuery::FindSourceColumn(TExpToken& node) {
  int16_t field = 0;
  TSourceTable* table = tarn::FindSourceColumn(*this, node.TableName, node.ColumnName, field, false);
  if (table != nullptr && field != 0) {
    node.Binding = table;
    node.FieldNumber = field;
    node.TableName = table->CorrelationName;
  }
  return table;
}

TSourceTable* FindSourceTable(TDataQuery& query, std::string_view correlation) {
  if (query.SourceTables.empty()) return nullptr;
  if (correlation.empty()) return query.SourceTables.front().get();
  for (const auto& t : query.SourceTables)
    if (SameName(t->CorrelationName, correlation)) return t.get();
  return nullptr;
}

// With a correlation, just the table and column names count. Without one the alias counts too, and
// an alias match finds an aggregate column even when include_aggregates is false.
TResultField* FindResultColumn(TDataQuery& query, bool include_aggregates, std::string_view name,
                               uint16_t& number, std::string_view correlation) {
  number = 0;
  TSelectState& state = SelectState(query);
  for (std::size_t i = 0; i < query.ResultColumns.size(); ++i) {
    TResultField& c = *query.ResultColumns[i];
    const bool eligible = include_aggregates || c.AggregateKind == TAggregateKind::None;
    bool hit;
    if (!correlation.empty()) hit = eligible && SameName(c.TableName, correlation) && SameName(c.Name, name);
    else hit = (eligible && SameName(c.Name, name)) || SameName(c.Alias, name);
    if (hit) {
      // The column's number in the result table can differ from its place in the select list, so
      // the state's number is preferred. Before the state has an entry, the place stands in: the
      // third column gets 3.
      number = i < state.Columns.size() ? state.Columns[i].ResultNumber : static_cast<uint16_t>(i + 1);
      return &c;
    }
  }
  return nullptr;
}

TResultField* FindResultColumnByExpression(TDataQuery& query, const TExpToken* tree) {
  for (const auto& c : query.ResultColumns)
    if (SameExpressionTree(c->Expression.get(), tree)) return c.get();
  return nullptr;
}

// The table itself is skipped by address, so it may already be in the list. The error points to
// the line and column of the other table that holds the name.
void CheckCorrelationName(TDataQuery& query, std::string_view correlation, const TSourceTable& table) {
  for (const auto& t : query.SourceTables) {
    if (t.get() == &table || !SameName(t->CorrelationName, correlation)) continue;
    const TExpErrorContext& context = query.Verifier().ErrorContext;
    RaiseExpressionError(context, t->Line, t->Column,
                         "Duplicate table or table correlation name " + std::string(correlation) + " in " +
                             context.Context);
  }
}

bool TSourceColumns::ResolveColumn(TExpToken& node) {
  TDataQuery& owner = OwnerOf(node, statement_);
  // In this mode a column is bound only when its direct parent is an aggregate call: in SUM(a) the
  // node a is bound. Other columns stay as they are, yet true is returned so that they don't count
  // as unknown.
  if (mode_ == TBindMode::AggregateArgument) {
    const TExpToken* parent = node.Parent;
    if (parent == nullptr || parent->Kind != TExpNodeKind::Function || !IsAggregateCode(parent->Operator))
      return true;
  }
  // The column of an IN sub-query with a canned result is read from that result, so it gets the
  // result column's number and type and no source table. ReadColumn below would give NULL for such
  // a node, as it has no binding.
  if (mode_ == TBindMode::Condition && &owner != &statement_ && owner.Role == TQueryRole::InSubQuery) {
    if (!owner.ResultColumns.empty()) {
      TResultField& first = *owner.ResultColumns.front();
      if (!owner.LiveResult) {
        TSelectState& state = SelectState(owner);
        node.Binding = nullptr;
        node.TableName = first.TableName;
        node.FieldNumber = static_cast<int16_t>(state.Columns.empty() ? 1 : state.Columns.front().ResultNumber);
        node.ColumnName = first.Alias;
        node.DataType = first.ResultType;
        node.SubType = first.ResultSubType;
        node.SetValueSize(first.ResultSize);
        node.Scale = state.Columns.empty() ? 0 : state.Columns.front().ResultScale;
        return true;
      }
      // TypeSubQueryColumns gave the node the alias, which a source table doesn't know. For a live
      // sub-query SELECT id AS k, the name k turns back into id here, so that BindToSource can
      // find it.
      node.ColumnName = first.Name;
    }
  }
  return BindToSource(owner, node);
}

// A stored field is a flag byte, 0 for NULL, followed by its value: with offset 8 and size 4, the
// flag is byte 8 and the value bytes 9 to 12. A missing record or field 0 reads as NULL.
void ReadCursorField(const TCursorBase& cursor, const uint8_t* record, int16_t field, TExpToken& node) {
  if (record == nullptr || field == 0) {
    node.SetNull();
    return;
  }
  if (field == -1) {
    node.DataType = T::Integer;
    node.SubType = 0;
    node.SetValueSize(4);
    node.IsNull = false;
    node.Set<int32_t>(static_cast<int32_t>(GetLE32(record + kRecordIDOffset)));
    return;
  }
  if (field == -2) {
    node.DataType = T::Bytes;
    node.SubType = T::SubTypeRecordHash;
    node.SetValueSize(16);
    node.IsNull = false;
    std::memcpy(node.Value.data(), record + kRecordHashOffset, 16);
    return;
  }
  const TFieldDescriptor& f = cursor.GetTableFieldDef(field);
  const uint8_t* p = record + f.Offset();
  const std::size_t size = f.PhysicalSize();
  node.DataType = f.DataType();
  node.SubType = f.SubType();
  node.Scale = f.PhysicalDecimals();
  // BLOBs leave before the flag test because ReadBlobValue does its own NULL check and sizes the
  // node by the BLOB's length, not the field's.
  if (f.DataType() == T::Blob) {
    ReadBlobValue(cursor, record, field, node);
    return;
  }
  if (p[0] == 0) {
    if (f.DataType() == T::String) node.SetValueSize(1);
    node.SetNull();
    return;
  }
  node.IsNull = false;
  if (f.DataType() == T::String) {
    // Text that fills the field has no terminating zero, so the search stops at the field's size:
    // with size 6, "ab" and a zero gives length 2, six non-zero bytes give 6.
    const void* zero = std::memchr(p + 1, 0, size);
    const std::size_t len =
        zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - (p + 1)) : size;
    node.SetTextValue(std::string_view(reinterpret_cast<const char*>(p + 1), len));
    return;
  }
  node.SetValueSize(static_cast<std::int64_t>(size));
  std::memcpy(node.Value.data(), p + 1, size);
}

// The record argument is ignored, since each node reads its own table's buffer. Whoever moves a
// source cursor must therefore fill Record before evaluating.
void TSourceColumns::ReadColumn(const uint8_t*, TExpToken& node) {
  TSourceTable* table = BoundSourceTable(node);
  if (table == nullptr || table->Cursor == nullptr || table->Record.empty()) {
    node.SetNull();
    return;
  }
  ReadCursorField(*table->Cursor, table->Record.data(), node.FieldNumber, node);
}

bool TResultColumns::ResolveColumn(TExpToken& node) {
  uint16_t number = 0;
  TResultField* c = FindResultColumn(query_, true, node.ColumnName, number, node.TableName);
  if (c == nullptr) return false;
  TSelectState& state = SelectState(query_);
  const std::size_t i = number > 0 ? number - 1u : 0u;
  // Clearing the binding makes BoundSourceTable return nullptr, so the node no longer passes for a
  // source column.
  node.Binding = nullptr;
  node.FieldNumber = static_cast<int16_t>(number);
  node.TableName = c->TableName;
  node.DataType = c->ResultType;
  node.SubType = c->ResultSubType;
  node.SetValueSize(c->ResultSize);
  node.Scale = i < state.Columns.size() ? state.Columns[i].ResultScale : 0;
  return true;
}

void TResultColumns::ReadColumn(const uint8_t* record, TExpToken& node) {
  if (query_.ResultCursor == nullptr) {
    node.SetNull();
    return;
  }
  ReadCursorField(*query_.ResultCursor, record, node.FieldNumber, node);
}

namespace {

// The column of an IN (SELECT ...) takes the type of the sub-query's column.
void TypeSubQueryColumns(TExpToken* n) {
  // Ends the recursion, which visits the left, right and argument branches whether or not they are
  // filled.
  if (n == nullptr) return;
  if (n->Kind == TExpNodeKind::Extended && (n->Operator == eoInSelect || n->Operator == eoNotInSelect)) {
    TExpToken* column = n->GetArgument(1);
    if (column != nullptr && column->Query != nullptr) {
      TDataQuery& sub = *static_cast<TDataQuery*>(column->Query);
      if (!sub.ResultColumns.empty()) {
        const TResultField& f = *sub.ResultColumns.front();
        column->ColumnName = f.Alias;
        column->DataType = f.ResultType;
        column->SubType = f.ResultSubType;
        column->SetValueSize(f.ResultSize);
        TSelectState& state = SelectState(sub);
        column->Scale = state.Columns.empty() ? 0 : state.Columns.front().ResultScale;
      }
    }
  }
  TypeSubQueryColumns(n->Left.get());
  TypeSubQueryColumns(n->Right.get());
  for (auto& a : n->Arguments) TypeSubQueryColumns(a.get());
}

}  // namespace

void VerifyCondition(TDataQuery& query, TExpToken& tree, TBindMode mode, bool null_allowed) {
  TypeSubQueryColumns(&tree);
  TSourceColumns columns(query, mode);
  TExpressionVerifier& verifier = query.Verifier();
  verifier.SetColumnResolver(&columns);
  // A NULL condition passes this step whatever the caller asked; null_allowed takes effect in the
  // type check that follows.
  verifier.Verify(tree, {.ConditionRewrite = true, .NullAllowed = true});
  verifier.CheckTypeAllowed(tree, ExpTypes::Boolean, null_allowed);
  verifier.SetColumnResolver(nullptr);
}

// The value is left in the root node of the tree, where ConditionHolds picks it up.
void EvaluateOnSources(TDataQuery& query, TExpToken& tree) {
  TSourceColumns columns(query, TBindMode::Source);
  EvaluateExpression(tree, {.Record = nullptr, .Columns = &columns, .Locale = SelectState(query).Locale});
}

// The tree must have been verified as Boolean, because the root's value is read as a 16-bit
// number, non-zero meaning true.
bool ConditionHolds(TDataQuery& query, TExpToken& tree) {
  EvaluateOnSources(query, tree);
  return tree.Get<uint16_t>() != 0;
}

// The tree's field numbers must be those of result columns, as TResultColumns assigns them;
// numbers bound to source tables would pick the wrong fields of the record.
void EvaluateOnResult(TDataQuery& query, TExpToken& tree, const uint8_t* record) {
  TResultColumns columns(query);
  EvaluateExpression(tree, {.Record = record, .Columns = &columns, .Locale = SelectState(query).Locale});
}

bool ConditionHoldsOnResult(TDataQuery& query, TExpToken& tree, const uint8_t* record) {
  EvaluateOnResult(query, tree, record);
  return tree.Get<uint16_t>() != 0;
}

}  // namespace tarn
