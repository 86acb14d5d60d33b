// Currency: a fixed-point number with four decimals, stored as a signed 64-bit
// count of ten-thousandths (1.5 is 15000).
//
// All arithmetic is exact or rounded to the nearest ten-thousandth with halves
// away from zero; a result outside the 64-bit range raises EOverflow "Currency
// value out of range", and division by zero raises EZeroDivide "Division by
// zero".  A double converts through its shortest exact decimal text, so 1.00005
// becomes 1.0001 as the text promises; NaN and infinities raise EOverflow.
#pragma once

#include <compare>
#include <cstdint>

namespace rtl {

struct Currency {
  std::int64_t raw = 0;  // value x 10,000

  static constexpr std::int64_t kScale = 10000;
  static constexpr Currency FromRaw(std::int64_t raw_value) { return Currency{raw_value}; }
  // Whole units; raises EOverflow beyond +-922,337,203,685,477.
  static Currency FromInt64(std::int64_t units);
  static Currency FromDouble(double value);
  static bool TryFromDouble(double value, Currency& result);
  // scaled (the value already multiplied by 10,000) rounded to a whole unit,
  // ties to even; false for NaN, infinities and values beyond the range.
  static bool TryFromScaledDouble(double scaled, Currency& result);
  static constexpr Currency MaxValue() { return Currency{INT64_MAX}; }
  static constexpr Currency MinValue() { return Currency{INT64_MIN}; }

  double ToDouble() const { return static_cast<double>(raw) / kScale; }
  // Whole units, truncated toward zero / rounded with halves away from zero.
  std::int64_t Trunc() const { return raw / kScale; }
  std::int64_t Round() const;

  friend constexpr bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.raw <=> b.raw; }

  Currency operator-() const;
  Currency& operator+=(Currency b);
  Currency& operator-=(Currency b);
  Currency& operator*=(Currency b);
  Currency& operator/=(Currency b);
};

Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);
Currency operator*(Currency a, Currency b);
Currency operator/(Currency a, Currency b);
Currency operator*(Currency a, std::int64_t b);
Currency operator/(Currency a, std::int64_t b);

}  // namespace rtl
