#include "db/sql/sql_column_copy.h"

#include <algorithm>
#include <cstring>

#include "db/engine/field_descriptor.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {
// The bytes a value is passed in on the stack; a wider column is evaluated.
constexpr std::size_t kRoom = 256;
}  // namespace

TColumnCopies::TColumnCopies(const TDataQuery& insert, const TDataCursor& target, const TDataCursor* rows,
                             const TSourceTable* bound) {
  if (rows == nullptr) return;
  const std::size_t count = std::min(insert.UpdateFields.size(), insert.UpdateValues.size());
  copies_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TUpdateField& field = *insert.UpdateFields[i];
    const TExpToken* value = insert.UpdateValues[i]->Expression.get();
    if (value == nullptr || value->Kind != TExpNodeKind::Column || value->FieldNumber <= 0) continue;
    if (bound != nullptr && BoundSourceTable(*value) != bound) continue;
    if (value->FieldNumber > rows->GetTableFieldCount() || field.FieldNumber < 1 ||
        field.FieldNumber > target.GetFieldCount())
      continue;
    const TFieldDescriptor& source = rows->GetTableFieldDef(value->FieldNumber);
    if (source.DataType() != field.DataType || source.DataType() == TEngineDataType::Blob) continue;
    const std::size_t room =
        std::max<std::size_t>({source.PhysicalSize(), target.GetFieldDef(field.FieldNumber).PhysicalSize(),
                               static_cast<std::size_t>(std::max(field.Size, 0)), 8}) +
        1;
    if (room > kRoom) continue;
    copies_[i] = {&source, field.FieldNumber, static_cast<std::uint16_t>(room)};
  }
}

void TColumnCopies::Store(std::size_t i, const TDataCursor& target, const std::uint8_t* row,
                          std::uint8_t* record) const {
  const TCopy& copy = copies_[i];
  const std::uint8_t* p = row + copy.Source->Offset();
  if (p[0] == 0) {
    target.SetFieldValue(copy.Target, record, nullptr);
    return;
  }
  std::uint8_t work[kRoom];
  std::memset(work, 0, copy.Room);
  std::memcpy(work, p + 1, copy.Source->PhysicalSize());
  target.SetFieldValue(copy.Target, record, work);
}

}  // namespace tarn
