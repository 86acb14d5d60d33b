/*
 * Recognises an UPDATE assignment that adds an integer constant to a column or subtracts one from
 * it, then applies it to each record by reading and writing raw bytes. Of does the checks on
 * types, table and layout; Store repeats none of them, so its record must have the layout of the
 * target cursor Of examined. The step points at the constant's node rather than copying it, so the
 * expression tree must outlive the step.
 */
#include "db/sql/sql_integer_step.h"

#include <cstring>

#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_token.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {

namespace T = TEngineDataType;

// The integer types whose sum with an INTEGER stays INTEGER.
bool IsShortInteger(std::uint8_t type) { return type == T::Integer || type == T::SmallInt || type == T::Word; }

}  // namespace

std::optional<TIntegerStep> TIntegerStep::Of(const TUpdateField& field, const TExpToken& value,
                                             const TSourceTable& target) {
  if (field.DataType != T::Integer || field.FieldNumber < 1 || value.Kind != TExpNodeKind::Binary ||
      (value.Operator != eoAdd && value.Operator != eoSubtract) || value.DataType != T::Integer || !value.Left ||
      !value.Right)
    return std::nullopt;
  const bool subtract = value.Operator == eoSubtract;
  const TExpToken* column = value.Left.get();
  const TExpToken* constant = value.Right.get();
  // Addition commutes, so 1 + qty becomes qty and 1. For 1 - qty nothing is swapped, and the
  // constant left in the column's place fails the next test.
  if (!subtract && column->Kind == TExpNodeKind::Constant) std::swap(column, constant);
  if (column->Kind != TExpNodeKind::Column || constant->Kind != TExpNodeKind::Constant || constant->IsNull ||
      !IsShortInteger(constant->DataType) || column->FieldNumber < 1 || BoundSourceTable(*column) != &target ||
      target.Cursor == nullptr)
    return std::nullopt;
  const TFieldDescriptor& f = target.Cursor->GetTableFieldDef(column->FieldNumber);
  if (f.DataType() != T::Integer || f.PhysicalSize() != 4) return std::nullopt;
  // The written field as storing a value finds it: a 4-byte INTEGER past the
  // record header, with no computed field to make anew afterwards.
  const TFieldDescriptor& written = target.Cursor->GetFieldDef(field.FieldNumber);
  // An accepted offset lies past the header, which leaves 0 free to mean that Store goes through
  // SetFieldValue.
  const bool direct = written.DataType() == T::Integer && written.PhysicalSize() == 4 &&
                      written.Offset() >= kRecordHeaderSize && !target.Cursor->HasComputedFields();
  return TIntegerStep(field.FieldNumber, direct ? written.Offset() : 0, f.Offset(), *constant, subtract);
}

void TIntegerStep::Store(TDataCursor& cursor, std::uint8_t* record) const {
  const std::uint8_t* p = record + source_offset_;
  // A constant that became NULL (a parameter) takes the general path's
  // answer too: the sum is NULL.
  std::uint8_t* target = target_offset_ != 0 ? record + target_offset_ : nullptr;
  if (p[0] == 0 || constant_->IsNull) {
    if (target == nullptr) {
      cursor.SetFieldValue(target_field_, record, nullptr);
      return;
    }
    target[0] = 0;
    std::memset(target + 1, 0, 4);
    return;
  }
  std::int32_t stored;
  std::memcpy(&stored, p + 1, 4);
  // Unsigned arithmetic wraps without undefined behaviour, and the low 32 bits are kept:
  // 2147483647 + 1 gives -2147483648.
  const auto a = static_cast<std::uint64_t>(static_cast<std::int64_t>(stored));
  const auto b = static_cast<std::uint64_t>(Int64ValueOfType(constant_->DataType, constant_->Value.data()));
  const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(subtract_ ? a - b : a + b));
  if (target == nullptr) {
    cursor.SetFieldValue(target_field_, record, &sum);
    return;
  }
  std::memcpy(target + 1, &sum, 4);
  // The target may have been NULL before, so its flag must be set along with the value.
  target[0] = 1;
}

}  // namespace tarn
