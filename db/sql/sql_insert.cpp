// INSERT execution: one record from a VALUES list, and the storing of one
// value into a column of a record buffer that INSERT and UPDATE share.
#include "db/sql/sql_insert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_evaluate.h"
#include "db/sql/sql_blob_values.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

void StoreColumnValue(TDataQuery& query, TDataCursor& cursor, std::uint8_t* record, const TUpdateField& field,
                      const TUpdateValue& value, std::string_view statement, bool empty_blob) {
  const TExpToken& v = *value.Expression;
  const bool blob = field.DataType == TEngineDataType::Blob;
  if (v.IsNull) {
    // A BLOB column is emptied, which leaves it without a value.
    if (blob && empty_blob) EmptyBlobValue(query, cursor, record, field.FieldNumber);
    else cursor.SetFieldValue(field.FieldNumber, record, nullptr);
    return;
  }
  if (blob) {
    WriteBlobValue(query, cursor, record, field.FieldNumber, v, empty_blob);
    return;
  }
  // The work buffer holds the value, the converted value and one more zero
  // byte, so a text is always terminated however long it is.  A short one
  // lives on the stack: a statement stores a value per column per row.
  const std::size_t source = std::min<std::size_t>(static_cast<std::size_t>(std::max(v.Size, 0)), v.Value.size());
  const std::size_t room =
      std::max<std::size_t>({source, static_cast<std::size_t>(std::max(field.Size, 0)), 64}) + 1;
  constexpr std::size_t kShortRoom = 256;
  std::uint8_t short_work[kShortRoom];
  std::vector<std::uint8_t> long_work;
  std::uint8_t* work = short_work;
  if (room > kShortRoom) {
    long_work.assign(room, 0);
    work = long_work.data();
  } else {
    std::memset(short_work, 0, room);
  }
  if (source > 0) std::memcpy(work, v.Value.data(), source);
  if (v.DataType != field.DataType &&
      !ConvertFieldValue(v.DataType, static_cast<std::uint16_t>(std::min<std::size_t>(source, UINT16_MAX)), v.Scale,
                         work, field.Scale, static_cast<std::uint16_t>(field.Size), field.DataType))
    RaiseExecError(query, "Internal error: type mismatch between column " + field.Name + " and constant value " +
                         value.Text + std::string(statement));
  cursor.SetFieldValue(field.FieldNumber, record, work);
}

void TDataQuery::ExecuteInsertValues() {
  RowsAffected = 0;
  TDataCursor& cursor = *FirstSourceTable()->Cursor;
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.InitNewRecord(record.data());
  const TExpEvalContext context{.Locale = LocaleID};
  rtl::TScopeFail release([&cursor, &record] { ReleaseRecordBlobs(cursor, record.data()); });
  for (std::size_t i = 0; i < UpdateFields.size() && i < UpdateValues.size(); ++i) {
    EvaluateExpression(*UpdateValues[i]->Expression, context);
    StoreColumnValue(*this, cursor, record.data(), *UpdateFields[i], *UpdateValues[i], " in INSERT statement");
  }
  // Nothing reads the target's position: the statement's cursor only
  // appends, so the append does not land on the new record (a landing
  // counted the index entries before it and copied its leaf per row).
  TDataCursor::TAppendOptions append;
  append.PositionOnNew = false;
  cursor.AppendRecord(record.data(), append);
  RowsAffected = 1;
}

}  // namespace tarn
