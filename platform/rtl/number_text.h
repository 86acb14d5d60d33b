// Numbers as text: integers, floating-point values and Currency, formatted and
// parsed with a TFormatSettings (by default the process-wide set).
//
// Formatting works on the shortest decimal digits that read back as the same
// double, rounding halves away from zero.  FloatToStr is the general form with
// 15 significant digits: plain notation while the number has at most 15 integer
// digits and is at least 0.0001, else "1.5E20" / "1E-5".  NaN and infinities
// are written "NAN", "INF" and "-INF" by every float routine.
//
// Parsing accepts leading and trailing blanks, a sign, digits with the
// settings' decimal separator, and an exponent; anything else raises
// EConvertError "'%s' is not a valid floating point value" (float and
// currency) or "'%s' is not a valid integer value" (integers, which also take
// hexadecimal with "$" or "0x").  The Try forms return false instead and leave
// the result untouched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

std::string IntToStr(std::int64_t value);
// Upper-case hexadecimal, at least digits digits; a negative value shows its
// two's complement in 32 (int) or 64 bits.
std::string IntToHex(std::int32_t value, int digits);
std::string IntToHex(std::int64_t value, int digits);

std::int32_t StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, std::int32_t& value);
std::int32_t StrToIntDef(std::string_view s, std::int32_t def);
std::int64_t StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, std::int64_t& value);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t def);

std::string FloatToStr(double value, const TFormatSettings& fs = DefaultFormatSettings());
// ffGeneral: shortest of plain and exponent form with precision significant
//   digits (digits = least exponent digits).
// ffExponent: "d.dddE+xx" with precision digits, exponent of at least digits (0-4) digits.
// ffFixed: "-ddd.dd" with digits decimals; ffNumber adds thousand separators;
// ffCurrency adds the currency string by CurrencyFormat / NegCurrFormat.
// Fixed forms fall back to the general form beyond precision integer digits.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = DefaultFormatSettings());
// Picture formats: "0" digit or zero, "#" optional digit, "." decimal point,
// "," thousand separators, "E+" "E-" "e+" "e-" exponent, '…' and "…" literal
// text, up to three sections "positive;negative;zero".
std::string FormatFloat(std::string_view format, double value,
                        const TFormatSettings& fs = DefaultFormatSettings());
std::string FormatCurr(std::string_view format, Currency value,
                       const TFormatSettings& fs = DefaultFormatSettings());

// All four decimals when needed, none when the value is whole: "1234.5".
std::string CurrToStr(Currency value, const TFormatSettings& fs = DefaultFormatSettings());
std::string CurrToStrF(Currency value, TFloatFormat format, int digits,
                       const TFormatSettings& fs = DefaultFormatSettings());

double StrToFloat(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs = DefaultFormatSettings());
// Reads the decimal text exactly (no detour through double), rounding to four
// decimals with halves away from zero; out of range is invalid.
Currency StrToCurr(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace rtl
