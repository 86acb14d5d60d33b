// DecimalRec: a number as sign, decimal digits and decimal exponent, the common
// ground of the float and currency text routines (internal to the runtime).
//
// value = 0.d1d2d3... x 10^exponent; digits carry no leading or trailing zeros,
// and an empty digit string is zero.  A double yields its shortest round-trip
// digits (at most 17); rounding to fewer digits takes halves away from zero on
// those digits, so 1.005 rounds to 1.01 as its text suggests.
#pragma once

#include <string>

#include "platform/rtl/currency.h"

namespace rtl::detail {

struct DecimalRec {
  bool negative = false;
  int exponent = 0;
  std::string digits;
  bool IsZero() const { return digits.empty(); }
};

// value must be finite.
DecimalRec DecimalFromDouble(double value);
DecimalRec DecimalFromCurrency(Currency value);
// Keeps at most max_significant digits and at most max_decimals digits after the
// decimal point, rounding halves away from zero.
void RoundDecimal(DecimalRec& rec, int max_significant, int max_decimals);

}  // namespace rtl::detail
