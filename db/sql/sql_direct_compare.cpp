// Filter comparisons of a numeric column with constants, on record bytes.
#include "db/sql/sql_direct_compare.h"

#include "db/engine/field_descriptor.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {

using namespace exptype;

bool IsFixedNumber(uint8_t type) { return IsIntegral(type) || type == kFloat; }

// A constant the evaluator compares as a number (not NULL, of a type).
bool IsNumberConstant(const TExpToken* node) {
  return node != nullptr && node->Kind == TExpNodeKind::Constant && !node->IsNull && IsFixedNumber(node->DataType);
}

template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

void TDirectCompare::Prepare(const TDataCursor& cursor, const TExpToken& condition) {
  kind_ = TKind::None;
  const TExpToken* column = nullptr;
  const TExpToken* low = nullptr;
  const TExpToken* high = nullptr;
  const auto op = static_cast<TExpOperator>(condition.Operator & 0x7F);
  if ((condition.Kind == TExpNodeKind::Compare || condition.Kind == TExpNodeKind::Binary) && IsComparisonCode(op)) {
    column = condition.Left.get();
    low = condition.Right.get();
  } else if (condition.Kind == TExpNodeKind::Extended &&
             (condition.Operator == eoBetween || condition.Operator == eoNotBetween) &&
             condition.Arguments.size() == 3) {
    column = condition.Arguments[0].get();
    low = condition.Arguments[1].get();
    high = condition.Arguments[2].get();
  } else {
    return;
  }
  if (column == nullptr || column->Kind != TExpNodeKind::Column || column->FieldNumber < 1) return;
  if (!IsNumberConstant(low) || (high != nullptr && !IsNumberConstant(high))) return;
  const TFieldDescriptor& f = cursor.GetTableFieldDef(column->FieldNumber);
  if (!IsFixedNumber(f.DataType()) || f.Offset() < kRecordHeaderSize) return;
  op_ = op;
  between_ = high != nullptr;
  negated_ = between_ && condition.Operator == eoNotBetween;
  offset_ = f.Offset();
  type_ = f.DataType();
  if (high == nullptr) high = low;
  // As the evaluator compares: integers with integers as 64-bit integers,
  // anything else in extended precision.
  if (IsIntegral(type_) && IsIntegral(low->DataType) && IsIntegral(high->DataType)) {
    kind_ = TKind::Integers;
    int_low_ = Int64ValueOfType(low->DataType, low->Value.data());
    int_high_ = Int64ValueOfType(high->DataType, high->Value.data());
  } else {
    kind_ = TKind::Floats;
    float_low_ = NumericValueAsFloat(low->DataType, low->Value.data());
    float_high_ = NumericValueAsFloat(high->DataType, high->Value.data());
  }
}

bool TDirectCompare::Test(const uint8_t* record) const {
  const uint8_t* p = record + offset_;
  // A NULL column: every comparison with a value fails but "<>".
  if (p[0] == 0) return between_ ? negated_ : op_ == eoNotEqual;
  int low = 0, high = 0;
  if (kind_ == TKind::Integers) {
    const int64_t v = Int64ValueOfType(type_, p + 1);
    low = Sign(v, int_low_);
    high = Sign(v, int_high_);
  } else {
    const long double v = NumericValueAsFloat(type_, p + 1);
    low = Sign(v, float_low_);
    high = Sign(v, float_high_);
  }
  if (!between_) return OperatorHolds(op_, low);
  const bool inside = low >= 0 && high <= 0;
  return negated_ ? !inside : inside;
}

}  // namespace tarn
