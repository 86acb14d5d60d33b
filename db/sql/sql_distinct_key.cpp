#include "db/sql/sql_distinct_key.h"

#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// Whether a result column holds the bytes of source field `field` of table
// t as they lie in its records: a plain column of the same type and size
// (the row writer copies such a column's bytes, NULL or not).
bool ColumnCopiesField(TDataQuery& q, const TSourceTable& t, int16_t field) {
  TSelectState& st = SelectState(q);
  const TFieldDescriptor& from = t.Cursor->GetTableFieldDef(field);
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    const TResultField& c = *q.ResultColumns[i];
    if (c.SourceTable != &t || c.Computed || c.AggregateKind != TAggregateKind::None || c.FieldNumber != field ||
        st.Columns[i].CountAll)
      continue;
    const TFieldDescriptor& to = q.ResultCursor->GetFieldDef(st.Columns[i].ResultNumber);
    if (from.DataType() == to.DataType() && from.PhysicalSize() == to.PhysicalSize() &&
        from.DataType() != TEngineDataType::Blob)
      return true;
  }
  return false;
}

}  // namespace

bool DistinctRowsShowUniqueKey(TDataQuery& q) {
  if (!q.Distinct || q.SourceTables.size() != 1 || q.ResultCursor == nullptr) return false;
  const TSourceTable& t = *q.SourceTables.front();
  if (t.Cursor == nullptr || t.Cursor->Table() == nullptr) return false;
  TDataTable& table = *t.Cursor->Table();
  for (int i = 0; i <= table.GetIndexCount(); ++i) {
    const TIndexDescriptor index(table.GetIndexDef(i));
    if (!index.Unique() || index.FieldCount() == 0) continue;
    bool shown = true;
    for (int k = 1; k <= index.FieldCount() && shown; ++k)
      shown = index.FieldNumber(k) >= 1 && ColumnCopiesField(q, t, index.FieldNumber(k));
    if (shown) return true;
  }
  return false;
}

}  // namespace tarn
