// Filter comparisons of a numeric column with constants, on record bytes.
#include "db/sql/sql_direct_compare.h"

#include <limits>

#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {

using namespace exptype;

// Limits the direct comparison to types that NumericValueAsFloat or Int64ValueOfType can read
// straight from the bytes.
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
  // Reset first, so that every early return below leaves no direct comparison from an earlier
  // condition.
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
  // The column has to be the left operand: a < 5 qualifies, 5 > a does not. Field numbers below 1,
  // such as -1 for RecordID, are turned away too.
  if (column == nullptr || column->Kind != TExpNodeKind::Column || column->FieldNumber < 1) return;
  if (!IsNumberConstant(low) || (high != nullptr && !IsNumberConstant(high))) return;
  const TFieldDescriptor& f = cursor.GetTableFieldDef(column->FieldNumber);
  if (!IsFixedNumber(f.DataType()) || f.Offset() < kRecordHeaderSize) return;
  op_ = op;
  between_ = high != nullptr;
  negated_ = between_ && condition.Operator == eoNotBetween;
  offset_ = f.Offset();
  type_ = f.DataType();
  // A NULL column: every comparison with a value fails but "<>".
  null_holds_ = between_ ? negated_ : op_ == eoNotEqual;
  // Noted before high is pointed at low, since after that a single comparison could not be told
  // from BETWEEN.
  const bool ranged = high != nullptr;
  if (high == nullptr) high = low;
  // As the evaluator compares: integers with integers as 64-bit integers,
  // anything else in extended precision.
  if (IsIntegral(type_) && IsIntegral(low->DataType) && IsIntegral(high->DataType)) {
    kind_ = TKind::Integers;
    int_low_ = Int64ValueOfType(low->DataType, low->Value.data());
    int_high_ = Int64ValueOfType(high->DataType, high->Value.data());
    // BETWEEN uses its two constants as inclusive bounds as they are; NOT BETWEEN keeps the same
    // bounds and accepts what lies outside.
    if (ranged) inside_holds_ = !negated_;
    else SetIntegerRange(int_low_);
  } else {
    kind_ = TKind::Floats;
    float_low_ = NumericValueAsFloat(low->DataType, low->Value.data());
    float_high_ = NumericValueAsFloat(high->DataType, high->Value.data());
  }
}

// Turns a single comparison into an inclusive range plus a flag telling which side passes. For
// example, a < 10 becomes kMin to 9, and a <> 5 becomes 5 to 5 with inside_holds_ false.
void TDirectCompare::SetIntegerRange(int64_t c) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  inside_holds_ = true;
  // Starting from the full range lets each one-sided operator narrow just one end.
  int_low_ = kMin;
  int_high_ = kMax;
  // An empty range: no value passes.
  auto none = [this] {
    int_low_ = 1;
    int_high_ = 0;
  };
  switch (op_) {
    case eoEqual: int_low_ = int_high_ = c; break;
    case eoNotEqual:
      int_low_ = int_high_ = c;
      inside_holds_ = false;
      break;
    case eoLess:
      // Nothing is smaller than kMin, and c - 1 would overflow there. The greater-than case guards
      // kMax in the same way.
      if (c == kMin) none();
      else int_high_ = c - 1;
      break;
    case eoLessEqual: int_high_ = c; break;
    case eoGreater:
      if (c == kMax) none();
      else int_low_ = c + 1;
      break;
    case eoGreaterEqual: int_low_ = c; break;
    default: none(); break;  // no value passes another operator
  }
}

bool TDirectCompare::TestFloat(const uint8_t* p) const {
  // The value starts one byte after p. That first byte is not examined here, so a NULL column has
  // to be settled beforehand through null_holds_.
  const long double v = NumericValueAsFloat(type_, p + 1);
  const int low = Sign(v, float_low_);
  const int high = Sign(v, float_high_);
  // For a single comparison both bounds hold the same constant, so the sign against the low one is
  // enough.
  if (!between_) return OperatorHolds(op_, low);
  // Both ends belong to the range: with BETWEEN 2 AND 5, the value 5 gives signs 1 and 0 and is
  // inside.
  const bool inside = low >= 0 && high <= 0;
  return negated_ ? !inside : inside;
}

}  // namespace tarn
