/*
 * Stores values of an INSERT ... SELECT straight from a source row's field bytes. The constructor
 * decides for each value whether it can be copied and by which way, and records offsets and
 * widths, so that Store and StoreAll need not look these up again for a row. A value without a
 * Source is left to the caller, which must ask Copies or CopiesAll first. The source descriptors
 * are held by pointer and must outlive this object.
 */
#include "db/sql/sql_column_copy.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {
// The bytes a value is passed in on the stack; a wider column is evaluated.
constexpr std::size_t kRoom = 256;
}  // namespace

TColumnCopies::TColumnCopies(const TDataQuery& insert, const TDataCursor& target, const TDataCursor* rows,
                             const TSourceTable* bound) {
  // Without rows the list stays empty and all_ stays false, so both queries answer no.
  if (rows == nullptr) return;
  const std::size_t count = std::min(insert.UpdateFields.size(), insert.UpdateValues.size());
  // Each value gets an entry, so value i and copies_[i] stay in step; a value skipped by a
  // continue before Source is set keeps its null Source.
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
    // The widest reader decides, plus one zero byte: widths 20 and 30 with a field size of 30 give
    // 31. A width of 255 just fits kRoom, while 256 needs 257 and is left to the evaluator.
    const std::size_t room =
        std::max<std::size_t>({source.PhysicalSize(), target.GetFieldDef(field.FieldNumber).PhysicalSize(),
                               static_cast<std::size_t>(std::max(field.Size, 0)), 8}) +
        1;
    if (room > kRoom) continue;
    TCopy& copy = copies_[i];
    copy = {&source, field.FieldNumber, static_cast<std::uint16_t>(room)};
    const TFieldDescriptor& to = target.GetFieldDef(field.FieldNumber);
    copy.SourceOffset = source.Offset();
    copy.SourceSize = source.PhysicalSize();
    copy.TargetOffset = to.Offset();
    copy.TargetSize = to.PhysicalSize();
    copy.KeepsBlanks = to.SubType() == TEngineDataType::SubTypeFixedChar;
    const std::uint8_t casing = to.GetByte(TFieldDescriptor::kCharCaseOffset);
    // By now the value counts as a copy, so leaving here still stores it, by way of SetFieldValue.
    if (to.Offset() < kRecordHeaderSize || to.DataType() != source.DataType()) continue;
    if (to.DataType() == TEngineDataType::String) {
      if (casing != 1 && casing != 2) copy.Way = TWay::Text;
    } else if (to.DataType() != TEngineDataType::Boolean) {
      copy.Way = TWay::Bytes;
    }
  }
  // The count test is needed because all_of is true for an empty list.
  all_ = count > 0 && std::all_of(copies_.begin(), copies_.end(), [](const TCopy& c) { return c.Source != nullptr; });
}

void TColumnCopies::Store(std::size_t i, const TDataCursor& target, const std::uint8_t* row,
                          std::uint8_t* record) const {
  StoreCopy(copies_[i], target.HasComputedFields(), target, row, record);
}

// Each value's store is inlined into the loop: a call per column of every
// row otherwise.
[[gnu::flatten]] void TColumnCopies::StoreAll(const TDataCursor& target, const std::uint8_t* row, std::uint8_t* record) const {
  const bool through = target.HasComputedFields();
  for (const TCopy& copy : copies_) StoreCopy(copy, through, target, row, record);
}

void TColumnCopies::StoreCopy(const TCopy& copy, bool through, const TDataCursor& target, const std::uint8_t* row,
                              std::uint8_t* record) const {
  const std::uint8_t* from = row + copy.SourceOffset;
  if (copy.Way == TWay::Through || through) {
    StoreThrough(copy, target, from, record);
    return;
  }
  // The field as SetFieldValue leaves it: the null flag, then the value in
  // bytes zeroed past it.
  std::uint8_t* to = record + copy.TargetOffset;
  const std::size_t size = copy.TargetSize;
  // A field is a flag byte followed by its value, so it takes size + 1 bytes. A null clears the
  // value as well, leaving no old bytes in the record.
  if (from[0] == 0) {
    to[0] = 0;
    std::memset(to + 1, 0, size);
    return;
  }
  if (copy.Way == TWay::Bytes) {
    to[0] = 1;
    // Most columns are numbers of the same width on both sides.
    if (copy.SourceSize == size) {
      // With a constant length the compiler can turn the copy into a single load and store.
      switch (size) {
        case 4: std::memcpy(to + 1, from + 1, 4); return;
        case 8: std::memcpy(to + 1, from + 1, 8); return;
        default: std::memcpy(to + 1, from + 1, size); return;
      }
    }
    // Unequal widths: from 4 to 8 bytes, four are copied and four zeroed; from 8 to 4, the first
    // four are copied and none zeroed.
    const std::size_t length = std::min<std::size_t>(copy.SourceSize, size);
    std::memcpy(to + 1, from + 1, length);
    std::memset(to + 1 + length, 0, size - length);
    return;
  }
  // One byte of the target stays free for the terminator: a source of 31 and a target of 21 give
  // at most 20 characters. The limit also ends the scan when the source has no zero byte.
  std::size_t length = strnlen(reinterpret_cast<const char*>(from + 1),
                               std::min<std::size_t>(copy.SourceSize, size > 0 ? size - 1 : 0));
  // The text starts at from + 1, so from[length] is its last character; "ab" with two blanks goes
  // from length 4 to 2.
  if (!copy.KeepsBlanks)
    while (length > 0 && from[length] == ' ') --length;
  std::memcpy(to + 1, from + 1, length);
  std::memset(to + 1 + length, 0, size - length);
  // A text with nothing left, whether empty or cut down from blanks, is stored as null.
  to[0] = length > 0 ? 1 : 0;
}

void TColumnCopies::StoreThrough(const TCopy& copy, const TDataCursor& target, const std::uint8_t* from,
                                 std::uint8_t* record) const {
  if (from[0] == 0) {
    target.SetFieldValue(copy.Target, record, nullptr);
    return;
  }
  std::uint8_t work[kRoom];
  // Only the first Room bytes are cleared. Room exceeds the source width by at least one, so a
  // zero byte follows the value even at full width.
  std::memset(work, 0, copy.Room);
  std::memcpy(work, from + 1, copy.Source->PhysicalSize());
  target.SetFieldValue(copy.Target, record, work);
}

}  // namespace tarn
