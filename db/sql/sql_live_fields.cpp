#include "db/sql/sql_live_fields.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/expr/exp_serialize.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_result_columns.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/computed_fields.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// True when node's value depends on nothing but the stored, non-BLOB fields
// of the source table's record (named as the table names them) and
// constants: no
// parameter (its value is the run's), sub-query, aggregate, custom function,
// table-wide value, full-text search, random number or clock.
bool ReadsOnlyTheRecord(const TExpToken& node, const TSourceTable& source) {
  const TDataCursor& cursor = *source.Cursor;
  switch (node.Kind) {
    case TExpNodeKind::Column: {
      if (BoundSourceTable(node) != &source || node.FieldNumber < 1 || node.FieldNumber > cursor.GetTableFieldCount()) return false;
      const TFieldDescriptor& f = cursor.GetTableFieldDef(node.FieldNumber);
      if (f.DataType() == T::Blob || f.GetByte(TFieldDescriptor::kComputedOffset) != 0) return false;
      if (cursor.FindTableFieldNo(node.ColumnName) != node.FieldNumber) return false;
      break;
    }
    case TExpNodeKind::Constant:
      if (node.Text == "?") return false;
      break;
    case TExpNodeKind::Unary:
    case TExpNodeKind::Binary:
    case TExpNodeKind::Compare:
    case TExpNodeKind::Extended:
    case TExpNodeKind::Function:
      switch (node.Operator) {
        case eoSum: case eoRunSum: case eoCount: case eoMin: case eoMax: case eoAvg: case eoStdDev:
        case eoInSelect: case eoNotInSelect: case eoCustomFunction: case eoLastAutoInc:
        case eoIdentCurrent: case eoTextSearch: case eoTextOccurs: case eoRand: case eoCurrentDate:
        case eoCurrentTime: case eoCurrentTimestamp: case eoCurrentGuid:
          return false;
        default:
          break;
      }
      break;
    default:
      return false;
  }
  if (node.Left && !ReadsOnlyTheRecord(*node.Left, source)) return false;
  if (node.Right && !ReadsOnlyTheRecord(*node.Right, source)) return false;
  for (const auto& argument : node.Arguments)
    if (argument && !ReadsOnlyTheRecord(*argument, source)) return false;
  return true;
}

// Fills the computed columns of a live result from the record the cursor
// read or is changing: the record is the source table's current record
// while the columns' expressions are evaluated.
class TLiveComputedColumns : public TComputedFieldEvaluator {
 public:
  TLiveComputedColumns(TDataQuery& query, TSourceTable& source) : query_(query), source_(source) {}

  void ComputeFields(const TCursorBase& cursor, uint8_t* record) override {
    source_.Record.assign(record, record + cursor.GetRecordSize());
    for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
      TResultField& c = *query_.ResultColumns[i];
      if (!c.Computed || !c.Expression) continue;
      EvaluateOnSources(query_, *c.Expression);
      StoreColumnValue(query_, i, *c.Expression, record);
    }
  }

  // The column's expression for a client that shows this cursor, so that it
  // fills the column itself from the record it reads or edits (shown field
  // n is result column n).  Only an expression the client evaluates as this
  // statement does goes out; for any other the client keeps the values the
  // server computed into the records it sent.
  std::vector<uint8_t> SerializedExpression(int n, int32_t peer_version) const override {
    if (n < 1 || static_cast<std::size_t>(n) > query_.ResultColumns.size()) return {};
    const TResultField& c = *query_.ResultColumns[static_cast<std::size_t>(n - 1)];
    if (!c.Computed || !c.Expression) return {};
    if (SelectState(query_).Locale != source_.Cursor->Table()->GetLocaleID() ||
        !ReadsOnlyTheRecord(*c.Expression, source_))
      return {};
    std::vector<uint8_t> bytes;
    SerializeExpressionTree(c.Expression.get(), bytes, peer_version);
    // What the client could not read back is not sent.
    try {
      TExpTree check;
      if (DeserializeExpressionTree(bytes, check, peer_version) != bytes.size() || !check) return {};
    } catch (const ETarnEngineError&) {
      return {};
    }
    return bytes;
  }

 private:
  TDataQuery& query_;
  TSourceTable& source_;
};

TFieldDescriptor ComputedColumnField(const TResultField& c, const TResultColumnInfo& info) {
  TFieldDescriptor f;
  f.SetDataType(c.ResultType);
  f.SetSubType(c.ResultSubType);
  if (c.ResultType == T::String) f.SetSize(static_cast<uint16_t>(std::clamp(c.ResultSize - 1, 1, 512)));
  else if (c.ResultType == T::Bytes || c.ResultType == T::VarBytes)
    f.SetSize(static_cast<uint16_t>(std::clamp(c.ResultSize, 1, 512)));
  if (c.ResultType == T::Bcd) f.SetDecimals(info.ResultScale);
  f.SetByte(TFieldDescriptor::kComputedOffset, 1);
  return f;
}

TFieldDescriptor PlainColumnField(const TResultField& c, const TDataCursor& cursor) {
  TFieldDescriptor f = cursor.GetTableFieldDef(c.FieldNumber);
  // RecordHash is shown as the 16 bytes it is.
  if ((f.DataType() == T::Bytes || f.DataType() == T::VarBytes) && f.Size() == 0) f.SetSize(f.PhysicalSize());
  SetResultFieldOrigin(c, f);
  return f;
}

}  // namespace

void SetLiveFieldDefs(TDataQuery& q) {
  TSourceTable& source = *q.SourceTables.front();
  TDataCursor& cursor = *source.Cursor;
  const TSelectState& state = SelectState(q);
  std::vector<TFieldDescriptor> fields;
  fields.reserve(q.ResultColumns.size());
  bool computed = false;
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    const TResultField& c = *q.ResultColumns[i];
    const TResultColumnInfo& info = state.Columns[i];
    TFieldDescriptor f = c.Computed ? ComputedColumnField(c, info) : PlainColumnField(c, cursor);
    computed |= c.Computed;
    // Fields are addressed by their place in the result (RecordID too).
    f.SetFieldNo(static_cast<int16_t>(info.ResultNumber));
    f.SetName(c.Alias.substr(0, TFieldDescriptor::kNameMax));
    f.SetByte(TFieldDescriptor::kHiddenOffset, info.Hidden ? 1 : 0);
    fields.push_back(std::move(f));
  }
  cursor.SetFieldDefs(std::move(fields));
  if (!computed) return;
  source.ShownColumns = std::make_unique<TLiveComputedColumns>(q, source);
  cursor.SetComputedFieldEvaluator(source.ShownColumns.get());
}

}  // namespace tarn
