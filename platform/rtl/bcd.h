// TBcd: the 34-byte packed decimal value.
//
// Layout: Precision (number of digits, 1..64; 0 means no value), then
// SignSpecialPlaces (bit 7 the sign, bits 0..5 the number of decimal places),
// then 32 bytes holding up to 64 digits as nibbles, most significant first
// (high nibble of Fraction[0]).  The last Places of the Precision digits are the
// decimals; nibbles past Precision are zero.  A value read from a file is
// checked (IsValidBcd) before any routine here trusts it: a precision above 64,
// more places than digits or a nibble above 9 is refused.
//
// Text uses the decimal separator of the format settings and no exponent.
// Rounding to fewer places takes halves away from zero.  Conversions that
// cannot hold the value return false (Try forms and the Boolean ones) or raise
// EBcdException "'%s' is not a valid BCD value" / "BCD overflow".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

struct TBcd {
  std::uint8_t Precision = 0;
  std::uint8_t SignSpecialPlaces = 0;
  std::uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is stored as 34 bytes");

inline constexpr int kMaxBcdDigits = 64;

bool IsValidBcd(const TBcd& bcd);
bool IsBcdNegative(const TBcd& bcd);
// Decimal places (bits 0..5 of SignSpecialPlaces).
int BcdScale(const TBcd& bcd);
// Significant digits: integer digits without leading zeros plus the places.
int BcdPrecision(const TBcd& bcd);

// "-123.45": no leading zeros, no trailing fraction zeros; "0" for zero.
std::string BcdToStr(const TBcd& bcd, const TFormatSettings& fs = DefaultFormatSettings());
// Precision = the digits given (leading integer zeros dropped), places = the
// digits after the separator.
TBcd StrToBcd(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToBcd(std::string_view s, TBcd& bcd, const TFormatSettings& fs = DefaultFormatSettings());

double BcdToDouble(const TBcd& bcd);
// The 15-significant-digit value of FloatToStr; raises EBcdException "BCD
// overflow" for NaN, infinities and values beyond 64 digits.
TBcd DoubleToBcd(double value);
bool TryDoubleToBcd(double value, TBcd& bcd);

// precision digits with decimals places (decimals <= 4 rounds; more pads zeros).
bool CurrToBcd(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// Rounds beyond four places; false when the value exceeds the Currency range.
// A precision of 0 (no value) gives 0.
bool BcdToCurr(const TBcd& bcd, Currency& value);

// -1, 0 or 1 by numeric value (2.50 equals 2.5).
int BcdCompare(const TBcd& a, const TBcd& b);
// out := in with exactly places decimals in precision digits; false (out
// untouched) when the integer digits do not fit.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places);

}  // namespace rtl
