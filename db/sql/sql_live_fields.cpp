#include "db/sql/sql_live_fields.h"

#include <algorithm>
#include <memory>
#include <vector>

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

// Fills the computed columns of a live result from the record the cursor
// read or is changing: the record is the source table's current record
// while the columns' expressions are evaluated.
class TLiveComputedColumns : public TComputedFieldEvaluator {
 public:
  TLiveComputedColumns(TDataQuery& query, TSourceTable& source) : query_(query), source_(source) {}

  void ComputeFields(const TDataCursor& cursor, uint8_t* record) override {
    source_.Record.assign(record, record + cursor.GetRecordSize());
    for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
      TResultField& c = *query_.ResultColumns[i];
      if (!c.Computed || !c.Expression) continue;
      EvaluateOnSources(query_, *c.Expression);
      StoreColumnValue(query_, i, *c.Expression, record);
    }
  }

  // The server computes the columns into every record it sends, so a
  // client has no expression to evaluate.
  std::vector<uint8_t> SerializedExpression(int, int32_t) const override { return {}; }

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
