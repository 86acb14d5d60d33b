// The arithmetic operators + - * / MOD, concatenation, the unary operators, and
// the dispatch of binary operators.  Integer arithmetic wraps around in 32 bits
// (64 when a LargeInt takes part); BCD arithmetic runs on Currency values.
#include <cmath>
#include <cstring>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_functions.h"
#include "platform/rtl/float_exceptions.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {



// Reads a type other than SmallInt, Integer, Word and LargeInt as 0, because Int64ValueOfType
// falls to its default there.
std::int64_t IntOf(const TExpToken& n) { return Int64ValueOfType(n.DataType, n.Value.data()); }

// Wrapping integer arithmetic without undefined behaviour.
std::int64_t Wrap64(std::uint64_t v) { return static_cast<std::int64_t>(v); }
// Keeps the low 32 bits and reads them as signed: 2147483647 + 1 becomes -2147483648.
std::int32_t Wrap32(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Works on unsigned copies because signed overflow is undefined in C++, while unsigned results
// wrap. The low 32 bits of the 64-bit result are the same as those of a 32-bit calculation, so a
// caller with an Integer result may simply cut it with Wrap32.
std::uint64_t IntegerOp(TExpOperator op, std::int64_t a, std::int64_t b) {
  auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  switch (op) {
    case eoAdd: return ua + ub;
    case eoSubtract: return ua - ub;
    default: return ua * ub;
  }
}

// An operand as an extended float: BCD through its Currency, a Timestamp its
// milliseconds, a Date its midnight in milliseconds, a Time its milliseconds.
long double FloatOf(const TExpToken& n) {
  switch (n.DataType) {
    case kTimestamp: return n.Get<double>();
    case kDate: return n.Get<std::int32_t>() * static_cast<long double>(kMSecsPerDay);
    case kTime: return n.Get<std::int32_t>();
    default: return NumericValueAsFloat(n.DataType, n.Value.data());
  }
}

// The value times 10,000, the unit of Currency's raw field: 1.5 gives 15000. A BCD hands over its
// raw number directly, so it isn't divided and multiplied again on the way.
long double RawCurrencyOf(const TExpToken& n) {
  if (n.DataType == kBcd) return static_cast<long double>(BcdValueToCurrency(n.Value.data()).raw);
  return NumericValueAsFloat(n.DataType, n.Value.data()) * 10000.0L;
}

// The limit is the largest finite double, tested while the value is still extended, so that the
// callers' cast to double can't turn a finite result into infinity.
void CheckFloat(long double v) {
  if (std::isnan(v)) throw rtl::EInvalidOp("Invalid floating point operation");
  if (std::isinf(v) || std::fabs(v) > 1.7976931348623157e308L) throw rtl::EOverflow("Floating point overflow");
}

// Rounds to a whole raw unit, then checks the range before the cast, which would be undefined
// outside it. The upper bound is exclusive because 2^63 doesn't fit 64 signed bits, while -2^63
// does.
void StoreBcd(TExpToken& result, long double raw, int scale) {
  long double r = std::nearbyint(raw);
  if (!std::isfinite(r) || r < -9223372036854775808.0L || r >= 9223372036854775808.0L)
    throw rtl::EOverflow("BCD value out of range");
  StoreCurrencyAsBcd(result.Value.data(), rtl::Currency::FromRaw(static_cast<std::int64_t>(r)), scale);
}

// A NULL operand counts as empty text, so NULL + 'ab' gives 'ab', and the result is non-NULL even
// when both operands are NULL.
void Concatenate(TExpToken& l, TExpToken& r, TExpToken& result) {
  const std::string_view left = l.IsNull ? std::string_view() : l.TextValue();
  const std::string_view right = r.IsNull ? std::string_view() : r.TextValue();
  CheckValueSize(result, static_cast<std::int64_t>(left.size()) + static_cast<std::int64_t>(right.size()) + 1);
  std::string text(left);
  text += right;
  // Both declared sizes include a terminating zero, and one of the two is dropped: sizes 11 and 6
  // give 16, for 10 + 5 characters and one zero. The maximum makes room for a text longer than its
  // declared size.
  std::int64_t size = std::max<std::int64_t>(static_cast<std::int64_t>(l.Size) + r.Size - 1,
                                             static_cast<std::int64_t>(text.size()) + 1);
  result.SetValueSize(size);
  result.Scale = 0;
  // The copy below brings no terminator, so the bytes after the text are as this call leaves them.
  result.ClearValue();
  std::memcpy(result.Value.data(), text.data(), text.size());
  result.IsNull = false;
}

// Picks the calculation by result.DataType, which must be set before the call. Text comes first
// because concatenation accepts NULLs that would make other results NULL, and zero divisors are
// dealt with before the switch, so its branches can divide freely.
void Arithmetic(TExpOperator op, TExpToken& l, TExpToken& r, TExpToken& result) {
  if (op == eoAdd && (IsText(l.DataType) || IsText(r.DataType))) {
    Concatenate(l, r, result);
    return;
  }
  if (l.IsNull || r.IsNull || l.DataType == 0 || r.DataType == 0) {
    result.SetNull();
    return;
  }
  const std::uint8_t a = l.DataType, b = r.DataType;
  // Division by zero gives NULL instead of an exception. A BCD divisor is tested by its raw
  // Currency, the same number the kBcd branch divides by.
  if (op == eoDivide) {
    bool zero = b == kBcd ? BcdValueToCurrency(r.Value.data()).raw == 0 : NumericValueAsFloat(b, r.Value.data()) == 0;
    if (zero) {
      result.IsNull = true;
      return;
    }
  }
  if (op == eoMod) {
    std::int64_t x = IntOf(l), y = IntOf(r);
    if (y == 0) {
      result.IsNull = true;
      return;
    }
    // Dividing the lowest 64-bit value by -1 overflows, and the remainder for -1 is 0 anyway, so
    // that case skips the division. Otherwise the sign follows the left operand: -7 MOD 3 is -1.
    std::int64_t m = y == -1 ? 0 : x % y;
    if (result.DataType == kLargeInt) result.Set<std::int64_t>(m);
    else result.Set<std::int32_t>(Wrap32(static_cast<std::uint64_t>(m)));
    return;
  }
  switch (result.DataType) {
    case kDate:
    case kTime: {
      // A day number or milliseconds moved by an integer (a LargeInt by its low 32 bits).
      const TExpToken& base = (a == kDate || a == kTime) ? l : r;
      const TExpToken& n = (a == kDate || a == kTime) ? r : l;
      std::int32_t delta = IntegerValueOfType(n.DataType, n.Value.data());
      // Unsigned, so that a sum past the 32-bit limits wraps instead of being undefined.
      std::uint32_t v = static_cast<std::uint32_t>(base.Get<std::int32_t>());
      v = op == eoSubtract ? v - static_cast<std::uint32_t>(delta) : v + static_cast<std::uint32_t>(delta);
      result.Set<std::int32_t>(static_cast<std::int32_t>(v));
      return;
    }
    // The integer counts milliseconds here, whereas the same integer moves a Date by whole days.
    case kTimestamp: {
      const TExpToken& base = a == kTimestamp ? l : r;
      const TExpToken& n = a == kTimestamp ? r : l;
      long double v = op == eoSubtract ? FloatOf(base) - IntOf(n) : FloatOf(base) + IntOf(n);
      CheckFloat(v);
      result.Set<double>(static_cast<double>(v));
      return;
    }
    case kInteger:
      // IntOf would read 0 for a Date or a Time, so their stored 32-bit values are subtracted
      // directly, giving days or milliseconds.
      if ((a == kDate && b == kDate) || (a == kTime && b == kTime)) {
        result.Set<std::int32_t>(Wrap32(static_cast<std::uint64_t>(l.Get<std::int32_t>()) -
                                        static_cast<std::uint64_t>(r.Get<std::int32_t>())));
      } else {
        result.Set<std::int32_t>(Wrap32(IntegerOp(op, IntOf(l), IntOf(r))));
      }
      return;
    case kLargeInt:
      result.Set<std::int64_t>(Wrap64(IntegerOp(op, IntOf(l), IntOf(r))));
      return;
    case kFloat: {
      long double x = FloatOf(l), y = FloatOf(r);
      long double v = op == eoAdd ? x + y : op == eoSubtract ? x - y : op == eoMultiply ? x * y : x / y;
      CheckFloat(v);
      result.Set<double>(static_cast<double>(v));
      return;
    }
    case kBcd: {
      long double x = RawCurrencyOf(l), y = RawCurrencyOf(r);
      // The result takes the left operand's scale when that is a BCD, else the right one's.
      int scale = a == kBcd ? l.Scale : r.Scale;
      long double v;
      switch (op) {
        case eoAdd: v = x + y; break;
        case eoSubtract: v = x - y; break;
        // Two raw values carry the factor 10,000 twice, so one is divided out: 1.5 * 2 is 15000 *
        // 20000 / 10000 = 30000. Beside an integer the factor occurs once and needs no correction.
        case eoMultiply: v = (a == kBcd && b == kBcd) ? x * y / 10000.0L : (a == kBcd ? x * IntOf(r) : IntOf(l) * y); break;
        default:
          // Dividing two raw values cancels the factor, so it is put back: 3 / 2 is 30000 / 20000
          // * 10000 = 15000, that is 1.5. An integer over a BCD needs it twice: 3 / 1.5 is 3 /
          // 15000 * 100000000 = 20000, that is 2.
          if (a == kBcd && b == kBcd) v = x / y * 10000.0L;
          else if (a == kBcd) v = x / IntOf(r);
          else v = static_cast<long double>(IntOf(l)) / y * 100000000.0L;
          break;
      }
      StoreBcd(result, v, scale);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Both operands must have been evaluated already. Comparisons go to CompareValues and store 1 or
// 0; the rest goes to Arithmetic, which may throw on overflow.
void EvaluateBinaryOperator(TExpOperator op, TExpToken& left, TExpToken& right, TExpToken& result,
                            std::int32_t locale) {
  // Drops bit 7, so codes that differ only in that bit select the same operator.
  op = static_cast<TExpOperator>(op & 0x7F);
  // Relies on the comparison codes lying together between eoEqual and eoLessEqual.
  if (op >= eoEqual && op <= eoLessEqual) {
    result.Set<std::uint16_t>(CompareValues(op, left, right, locale) ? 1 : 0);
    return;
  }
  Arithmetic(op, left, right, result);
  if (result.DataType == kBoolean) result.Set<std::uint16_t>(NormalizeBooleanWord(result.Get<std::uint16_t>()));
}

// NOT is handled before the NULL test and gives a non-NULL result, so a NULL operand is judged by
// the word in its value. For the other operators NULL stays NULL, and whatever isn't eoNegate
// passes the value through.
void EvaluateUnaryOperator(TExpOperator op, TExpToken& operand, TExpToken& result) {
  if (op == eoNot) {
    result.Set<std::uint16_t>(operand.Get<std::uint16_t>() == 0 ? 1 : 0);
    result.IsNull = false;
    return;
  }
  if (operand.IsNull) {
    result.IsNull = true;
    return;
  }
  bool negate = op == eoNegate;
  switch (operand.DataType) {
    case kDate: case kInteger: case kTime: {
      // Negating as unsigned lets -2147483648 wrap to itself instead of overflowing.
      auto v = static_cast<std::uint32_t>(operand.Get<std::int32_t>());
      result.Set<std::int32_t>(static_cast<std::int32_t>(negate ? 0u - v : v));
      break;
    }
    case kSmallInt: case kWord: {
      // One branch serves both types because the bit pattern is the same: negating 1 gives 65535,
      // which a SmallInt reads as -1.
      auto v = operand.Get<std::uint16_t>();
      result.Set<std::uint16_t>(static_cast<std::uint16_t>(negate ? 0u - v : v));
      break;
    }
    case kFloat: case kTimestamp: {
      double v = operand.Get<double>();
      result.Set<double>(negate ? -v : v);
      break;
    }
    case kLargeInt: {
      auto v = static_cast<std::uint64_t>(operand.Get<std::int64_t>());
      result.Set<std::int64_t>(static_cast<std::int64_t>(negate ? 0ull - v : v));
      break;
    }
    case kBcd: {
      long double raw = static_cast<long double>(BcdValueToCurrency(operand.Value.data()).raw);
      // Negating the lowest Currency gives 2^63 raw units, which StoreBcd rejects with EOverflow.
      StoreBcd(result, negate ? -raw : raw, operand.Scale);
      break;
    }
    default:
      break;
  }
}

}  // namespace tarn
