// The comparison operators =, <>, >, <, >=, <= on evaluated operands, and the
// string compare of folded filter trees.
#include <algorithm>
#include <cstring>

#include "db/engine/text/locale_text.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {



// Three-way result, or 2 when the pair has no comparison.
constexpr int kUnordered = 2;

// Uses only <, so a NaN on either side comes out as 0.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Expects two non-NULL operands, neither of them text; CompareValues has dealt with those. Where
// only equality is supported, 1 means different and says nothing about order.
int CompareNonNull(const TExpToken& l, const TExpToken& r, bool equality_only) {
  const std::uint8_t a = l.DataType, b = r.DataType;
  if ((a == kDate || a == kTimestamp) && (b == kDate || b == kTimestamp)) {
    if (a == kDate && b == kDate) return Sign(l.Get<std::int32_t>(), r.Get<std::int32_t>());
    // A Date beside a Timestamp counts as its midnight, in milliseconds.
    double x = a == kDate ? l.Get<std::int32_t>() * kMSecsPerDay : l.Get<double>();
    double y = b == kDate ? r.Get<std::int32_t>() * kMSecsPerDay : r.Get<double>();
    return Sign(x, y);
  }
  if (a == kTime && b == kTime) return Sign(l.Get<std::int32_t>(), r.Get<std::int32_t>());
  // Booleans have equality but no order. Beside an integer, any nonzero number counts as true, so
  // True = 5 holds.
  if (a == kBoolean || b == kBoolean) {
    if (!equality_only) return kUnordered;
    bool ok_a = a == kBoolean || IsIntegral(a);
    bool ok_b = b == kBoolean || IsIntegral(b);
    if (!ok_a || !ok_b) return kUnordered;
    bool x = a == kBoolean ? l.Get<std::uint16_t>() != 0 : Int64ValueOfType(a, l.Value.data()) != 0;
    bool y = b == kBoolean ? r.Get<std::uint16_t>() != 0 : Int64ValueOfType(b, r.Value.data()) != 0;
    return x == y ? 0 : 1;
  }
  // Integers are compared in 64 bits and not as floats, which keeps large values exact.
  if (IsIntegral(a) && IsIntegral(b))
    return Sign(Int64ValueOfType(a, l.Value.data()), Int64ValueOfType(b, r.Value.data()));
  bool num_a = IsIntegral(a) || a == kFloat || a == kBcd;
  bool num_b = IsIntegral(b) || b == kFloat || b == kBcd;
  if (num_a && num_b) {
    // Two BCDs are compared as Currency, so only four decimals count.
    if (a == kBcd && b == kBcd) return Sign(BcdValueToCurrency(l.Value.data()).raw, BcdValueToCurrency(r.Value.data()).raw);
    if (a == kBcd || b == kBcd) {
      // The BCD's Currency against the other value x 10,000, in extended precision.
      long double x = a == kBcd ? static_cast<long double>(BcdValueToCurrency(l.Value.data()).raw)
                                : NumericValueAsFloat(a, l.Value.data()) * 10000.0L;
      long double y = b == kBcd ? static_cast<long double>(BcdValueToCurrency(r.Value.data()).raw)
                                : NumericValueAsFloat(b, r.Value.data()) * 10000.0L;
      return Sign(x, y);
    }
    return Sign(NumericValueAsFloat(a, l.Value.data()), NumericValueAsFloat(b, r.Value.data()));
  }
  if (IsBytes(a) && IsBytes(b)) {
    if (!equality_only) return kUnordered;
    // The left size says how many bytes count, cut to what both buffers hold so that memcmp stays
    // inside them.
    std::size_t n = static_cast<std::size_t>(std::max(0, l.Size));
    n = std::min({n, l.Value.size(), r.Value.size()});
    return std::memcmp(l.Value.data(), r.Value.data(), n) == 0 ? 0 : 1;
  }
  return kUnordered;
}

bool Holds(TExpOperator op, int c) {
  // Has to come before OperatorHolds, which would take the value 2 for "greater". A pair without a
  // comparison satisfies <> only.
  if (c == kUnordered) return op == eoNotEqual;
  return OperatorHolds(op, c);
}

void SetBoolean(TExpToken& result, bool value) {
  result.Set<std::uint16_t>(value ? 1 : 0);
}

}  // namespace

// Only the sign of c matters. An operator that isn't a comparison gives false.
bool OperatorHolds(TExpOperator op, int c) {
  switch (op) {
    case eoEqual: return c == 0;
    case eoNotEqual: return c != 0;
    case eoGreater: return c > 0;
    case eoLess: return c < 0;
    case eoGreaterEqual: return c >= 0;
    case eoLessEqual: return c <= 0;
    default: return false;
  }
}

// Gives plain true or false even for NULLs. Texts are tried first, then NULLs and untyped
// operands, then a text beside another type, so that CompareNonNull sees only typed, non-text
// values.
bool CompareValues(TExpOperator op, TExpToken& l, TExpToken& r, std::int32_t locale) {
  const bool ordering = op != eoEqual && op != eoNotEqual;
  const bool l_text = IsText(l.DataType);
  // For >= and <= an untyped NULL on the right is let in as empty text, so 'a' >= NULL is decided
  // by comparing 'a' with ''.
  if (l_text && (IsText(r.DataType) ||
                 ((op == eoGreaterEqual || op == eoLessEqual) && r.DataType == 0 && r.IsNull) ||
                 !ordering)) {
    // Equality tells NULL from empty text: NULL = '' is false and NULL = NULL is true. The
    // ordering operators below read a NULL text as ''.
    if (!ordering && (l.IsNull || r.IsNull)) {
      bool both = l.IsNull && r.IsNull;
      return op == eoEqual ? both : !both;
    }
    if (IsText(r.DataType) || ordering) {
      int c = LocaleCompareText(locale, l.IsNull ? std::string_view() : l.TextValue(),
                                r.IsNull ? std::string_view() : r.TextValue(), false);
      return Holds(op, c);
    }
  }
  // An untyped operand counts as NULL. Two NULLs satisfy =, >= and <=, while a NULL beside a value
  // satisfies only <>.
  if (l.IsNull || r.IsNull || l.DataType == 0 || r.DataType == 0) {
    bool both = (l.IsNull || l.DataType == 0) && (r.IsNull || r.DataType == 0);
    switch (op) {
      case eoEqual: return both;
      case eoNotEqual: return !both;
      case eoGreaterEqual: case eoLessEqual: return both;
      default: return false;
    }
  }
  if (IsText(l.DataType) || IsText(r.DataType)) {
    // A text with something else: only the texts' own comparison above applies.
    return op == eoNotEqual;
  }
  return Holds(op, CompareNonNull(l, r, !ordering));
}

// Tests equality only: eoNotEqual inverts the answer, and every other operator is treated as =.
// Two NULLs are equal, and a NULL never equals a value.
void EvaluateFilterStringCompare(TExpOperator op, std::int32_t partial_length, bool case_insensitive,
                                 TExpToken& l, TExpToken& r, TExpToken& result, std::int32_t locale) {
  bool equal;
  if (l.IsNull || r.IsNull) {
    equal = l.IsNull && r.IsNull;
  } else if (l.DataType == 0 || r.DataType == 0) {
    equal = false;
  } else {
    std::string_view a = l.TextValue();
    std::string_view b = r.TextValue();
    // Cuts both texts to that many bytes, not characters: with 3, 'Smithy' and 'Smile' both become
    // 'Smi' and are equal. Zero or less compares them whole.
    if (partial_length > 0) {
      a = a.substr(0, static_cast<std::size_t>(partial_length));
      b = b.substr(0, static_cast<std::size_t>(partial_length));
    }
    equal = LocaleCompareText(locale, a, b, case_insensitive) == 0;
  }
  SetBoolean(result, op == eoNotEqual ? !equal : equal);
}

}  // namespace tarn
