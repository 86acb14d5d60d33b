// INSERT and UPDATE column lists: the update fields bound to the table being
// changed ("*" expanded to its visible fields), the pairing of fields and
// values, and the type check of every value against its field.
#include "db/engine/text/locale_text.h"
#include "db/expr/exp_type_codes.h"
#include "db/expr/exp_verifier.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "db/table/data_cursor.h"

namespace tarn {
namespace {

constexpr std::uint8_t kBlob = 3;

// The source table a column of the list names: the one of its correlation
// name, else the first whose table has the column; nullptr when none does.
TSourceTable* FindColumnTable(TDataQuery& q, const std::string& table_name, const std::string& column) {
  for (const auto& table : q.SourceTables) {
    if (!table_name.empty()) {
      if (CompareTextShort(table->CorrelationName, table_name) != 0) continue;
      return column == "*" || (table->Cursor != nullptr && table->Cursor->FindTableFieldNo(column) > 0)
                 ? table.get()
                 : nullptr;
    }
    if (column == "*") return table.get();
    if (table->Cursor != nullptr && table->Cursor->FindTableFieldNo(column) > 0) return table.get();
  }
  return nullptr;
}

// A field's value size (strings with their terminator); 0 for BLOBs.
std::int32_t ValueSize(const TFieldDescriptor& def) { return def.DataType() == kBlob ? 0 : def.PhysicalSize(); }

void BindField(TUpdateField& field, TSourceTable& table, int position, const TFieldDescriptor& def) {
  field.SourceTable = &table;
  field.TableName = table.CorrelationName;
  field.Name = def.Name();
  field.FieldNumber = static_cast<std::int16_t>(position);
  field.DataType = def.DataType();
  field.SubType = def.SubType();
  field.Size = ValueSize(def);
  field.Scale = def.Decimals();
  TExpToken& node = *field.Node;
  node.TableName = field.TableName;
  node.ColumnName = field.Name;
  node.FieldNumber = field.FieldNumber;
  node.DataType = field.DataType;
  node.SubType = field.SubType;
  node.Scale = field.Scale;
  if (field.Size > 0) node.SetValueSize(field.Size);
}

}  // namespace

void TDataQuery::ExpandUpdateFields(TSourceTable& table, std::int32_t line, std::int32_t column) {
  TDataCursor& cursor = *table.Cursor;
  for (int position = 1; position <= cursor.GetTableFieldCount(); ++position) {
    const TFieldDescriptor& def = cursor.GetTableFieldDef(position);
    if (def.GetByte(TFieldDescriptor::kHiddenOffset) != 0) continue;
    auto field = std::make_unique<TUpdateField>(this);
    field->Node = std::make_unique<TExpToken>();
    field->Node->Kind = TExpNodeKind::Column;
    field->Node->Text = def.Name();
    field->Node->Line = line;
    field->Node->Column = column;
    field->Node->Query = this;
    field->Text = def.Name();
    BindField(*field, table, position, def);
    UpdateFields.push_back(std::move(field));
  }
}

void TDataQuery::CheckUpdateFields(bool all_columns_allowed) {
  TSourceTable* target = FirstSourceTable();
  const TExpressionVerifier& verifier = Verifier();
  constexpr char kOtherTable[] = "Only columns from the table being updated can be assigned a value";
  for (std::size_t i = 0; i < UpdateFields.size(); ++i) {
    TUpdateField& field = *UpdateFields[i];
    if (field.Name != "*") {
      TSourceTable* table = FindColumnTable(*this, field.TableName, field.Name);
      if (table == nullptr) verifier.RaiseExpectedKinds(*field.Node, 1u << 5);
      if (table != target) verifier.RaiseErrorAtNode(*field.Node, kOtherTable);
      const int position = table->Cursor->FindTableFieldNo(field.Name);
      BindField(field, *table, position, table->Cursor->GetTableFieldDef(position));
      continue;
    }
    if (!all_columns_allowed) verifier.RaiseExpectedKinds(*field.Node, 1u << 5);
    TSourceTable* table = FindColumnTable(*this, field.TableName, "*");
    if (table == nullptr) verifier.RaiseExpectedKinds(*field.Node, 1u << 5);
    if (table != target) verifier.RaiseErrorAtNode(*field.Node, kOtherTable);
    const std::int32_t line = field.Node->Line;
    const std::int32_t column = field.Node->Column;
    UpdateFields.erase(UpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
    ExpandUpdateFields(*table, line, column);
    // The appended fields are bound already.
    i = static_cast<std::size_t>(table->Cursor->GetTableFieldCount());
    if (i > 0) --i;
  }
  constexpr char kCountMismatch[] = "The number of columns must match match the number of values";
  if (UpdateValues.size() > UpdateFields.size()) {
    if (UpdateFields.empty()) verifier.RaiseErrorAtNode(*UpdateValues.front()->Expression, kCountMismatch);
    verifier.RaiseErrorAtNode(*UpdateFields.back()->Node, kCountMismatch);
  }
  if (UpdateFields.size() > UpdateValues.size())
    verifier.RaiseErrorAtNode(*UpdateFields[UpdateValues.size()]->Node, kCountMismatch);
  HasBlobColumns = false;
  for (const auto& field : UpdateFields)
    if (field->DataType == kBlob) HasBlobColumns = true;
}

namespace {

// A constant's type as the type check sees it; never 0.
std::uint32_t ConstantCheckType(const TExpToken& value, bool null_allowed) {
  return 1u << 24 | static_cast<std::uint32_t>(null_allowed) << 16 | static_cast<std::uint32_t>(value.DataType) << 8 |
         value.SubType;
}

// Checking a constant against its field reads its type alone, but for a text
// going to a date or time field, which is read as one.
bool CheckReadsOnlyType(const TExpToken& field, const TExpToken& value) {
  namespace E = exptype;
  const bool date_time = field.DataType == E::kDate || field.DataType == E::kTime || field.DataType == E::kTimestamp;
  return value.Kind == TExpNodeKind::Constant && !(date_time && value.DataType == E::kString);
}

}  // namespace

void TDataQuery::CheckUpdateValues(bool null_allowed, TExpColumnResolver* resolver) {
  TExpressionVerifier& verifier = Verifier();
  const bool insert_values = StatementType == TSqlStatementType::Insert && SubQueries.empty();
  for (std::size_t i = 0; i < UpdateValues.size() && i < UpdateFields.size(); ++i) {
    TUpdateValue& value = *UpdateValues[i];
    if (value.Expression == nullptr) continue;
    const TExpToken& field = *UpdateFields[i]->Node;
    TExpToken& v = *value.Expression;
    // A prepared statement checks its values again at every run, now that
    // its parameters' values are known: a constant of the type that passed
    // the last time passes again, and is not looked at.
    const bool only_type = CheckReadsOnlyType(field, v);
    if (only_type && value.CheckedConstantType == ConstantCheckType(v, null_allowed)) continue;
    value.CheckedConstantType = 0;
    if (insert_values || StatementType == TSqlStatementType::Update) {
      verifier.SetColumnResolver(insert_values ? nullptr : resolver);
      verifier.Verify(v, TExpVerifyOptions{.ConditionRewrite = false, .NullAllowed = null_allowed});
    }
    verifier.ResolveDateTimeConstant(field, v);
    verifier.CheckCompatibleType(field, v, null_allowed);
    if (only_type && CheckReadsOnlyType(field, v)) value.CheckedConstantType = ConstantCheckType(v, null_allowed);
  }
}

}  // namespace tarn
