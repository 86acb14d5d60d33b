/*
 * Computes on raw counts of ten-thousandths by widening to 128 bits, rounding divisions through
 * DivRound and narrowing through Checked, which throws when the count does not fit 64 bits. The
 * arithmetic operators never pass through a double, so no floating-point error enters there.
 * Doubles come in by two paths: TryFromDouble rounds decimal digits, TryFromScaledDouble rounds
 * the binary value. Both return false on failure and leave result untouched.
 */
#include "platform/rtl/currency.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/rtl/exception.h"

namespace rtl {

namespace {

using Int128 = __int128;

[[noreturn]] void Overflow() { throw EOverflow("Currency value out of range"); }

// The caller must widen before it computes; a 64-bit sum would have overflowed before this test
// could see it.
std::int64_t Checked(Int128 v) {
  if (v > INT64_MAX || v < INT64_MIN) Overflow();
  return static_cast<std::int64_t>(v);
}

// n / d rounded to the nearest integer, halves away from zero (d != 0).
Int128 DivRound(Int128 n, Int128 d) {
  // The sign is set aside and the magnitudes are rounded, so both signs move away from zero:
  // -25000 / 10000 gives quotient 2 and remainder 5000, hence 3, then -3.
  bool negative = (n < 0) != (d < 0);
  Int128 an = n < 0 ? -n : n;
  Int128 ad = d < 0 ? -d : d;
  Int128 q = an / ad;
  if ((an % ad) * 2 >= ad) ++q;
  return negative ? -q : q;
}

}  // namespace

Currency Currency::FromInt64(std::int64_t units) { return Currency{Checked(Int128{units} * kScale)}; }

bool Currency::TryFromDouble(double value, Currency& result) {
  if (!std::isfinite(value)) return false;
  if (std::fabs(value) > 1e15) return false;  // far beyond the range: no text needed
  // The shortest decimal text that reads back as value: digits and an exponent.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string text(buf, r.ptr);
  bool negative = false;
  size_t p = 0;
  if (text[p] == '-') {
    negative = true;
    ++p;
  }
  std::string digits;
  size_t e = text.find('e');
  for (size_t i = p; i < e; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  // Dropping the point makes the digits a whole number, so the exponent falls by one for each
  // digit after the first: 1.00005e+00 becomes 100005 with exponent -5.
  int exponent = std::stoi(text.substr(e + 1)) - static_cast<int>(digits.size()) + 1;
  // value = digits x 10^exponent; wanted: round(digits x 10^(exponent + 4)).
  int shift = exponent + 4;
  Int128 v = 0;
  if (shift >= 0) {
    for (char c : digits) v = v * 10 + (c - '0');
    for (int i = 0; i < shift; ++i) {
      v *= 10;
      if (v > INT64_MAX) return false;
    }
  } else {
    // keep counts the digits that survive, and the next digit alone decides the rounding. For
    // 1.00005, keep is 5 and 10000 becomes 10001. For 0.00005, keep is 0 and the lone 5 gives 1. A
    // negative keep leaves 0.
    int keep = static_cast<int>(digits.size()) + shift;
    for (int i = 0; i < keep; ++i) v = v * 10 + (digits[static_cast<size_t>(i)] - '0');
    if (keep >= 0 && keep < static_cast<int>(digits.size()) && digits[static_cast<size_t>(keep)] >= '5') ++v;
  }
  if (negative) v = -v;
  if (v > INT64_MAX || v < INT64_MIN) return false;
  result.raw = static_cast<std::int64_t>(v);
  return true;
}

bool Currency::TryFromScaledDouble(double scaled, Currency& result) {
  if (!std::isfinite(scaled)) return false;
  double r = std::nearbyint(scaled);  // the default rounding mode: ties to even
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
  result.raw = static_cast<std::int64_t>(r);
  return true;
}

Currency Currency::FromDouble(double value) {
  Currency c;
  if (!TryFromDouble(value, c)) Overflow();
  return c;
}

std::int64_t Currency::Round() const { return static_cast<std::int64_t>(DivRound(raw, kScale)); }

// Negating MinValue gives 2^63, which exists only in the wide type, so Checked can refuse it.
Currency Currency::operator-() const { return Currency{Checked(-Int128{raw})}; }

Currency operator+(Currency a, Currency b) { return Currency{Checked(Int128{a.raw} + b.raw)}; }
Currency operator-(Currency a, Currency b) { return Currency{Checked(Int128{a.raw} - b.raw)}; }

Currency operator*(Currency a, Currency b) {
  return Currency{Checked(DivRound(Int128{a.raw} * b.raw, Currency::kScale))};
}

Currency operator/(Currency a, Currency b) {
  if (b.raw == 0) throw EZeroDivide("Division by zero");
  // Scaling the dividend first keeps the four decimals: 1 / 3 is 10000 * 10000 / 30000, or 3333.
  return Currency{Checked(DivRound(Int128{a.raw} * Currency::kScale, b.raw))};
}

Currency operator*(Currency a, std::int64_t b) { return Currency{Checked(Int128{a.raw} * b)}; }

Currency operator/(Currency a, std::int64_t b) {
  if (b == 0) throw EZeroDivide("Division by zero");
  // The quotient can still overflow: MinValue / -1 is 2^63.
  return Currency{Checked(DivRound(a.raw, b))};
}

// The assignment runs only after the operator has returned, so a throw leaves the left operand
// unchanged.
Currency& Currency::operator+=(Currency b) { return *this = *this + b; }
Currency& Currency::operator-=(Currency b) { return *this = *this - b; }
Currency& Currency::operator*=(Currency b) { return *this = *this * b; }
Currency& Currency::operator/=(Currency b) { return *this = *this / b; }

}  // namespace rtl
