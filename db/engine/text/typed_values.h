// Rounding, truncation and powers of floating-point and currency values, the
// currency / packed-BCD conversions, typed minimum and maximum, and the checks
// whether a text converts to a value of a type.
//
// Extended values are long double.  Rounding takes halves away from zero;
// decimals above 20 (floats) or 4 (currency) count as that limit.  Currency
// arithmetic rounds each product to four decimals.  A BCD that holds no value
// (precision 0) or is damaged converts to 0; one beyond the Currency range
// converts to the nearest Currency bound, so keys of huge values still sort.
// The text checks never raise.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"

namespace tarn {

long double IntegerPower(std::uint8_t exponent, long double x);
long double TruncateToDecimals(int n, long double x);
long double RoundToDecimals(int n, long double x);

rtl::Currency CurrencyPower(int exponent, rtl::Currency c);
rtl::Currency TruncateCurrency(int n, rtl::Currency c);
rtl::Currency RoundCurrency(int n, rtl::Currency c);
rtl::Currency IntCurrency(rtl::Currency c);

rtl::TBcd CurrencyToBcd(int decimals, rtl::Currency c);
rtl::Currency BcdToCurrency(const rtl::TBcd& bcd);
// The decimal value of tables of older versions: the decimal digits of v whose
// last digit is the number of decimal places (1232 is 1.23).
rtl::Currency ScaledInt64ToCurrency(std::int64_t v);

std::int32_t MaxOfIntegers(std::int32_t a, std::int32_t b);
std::int32_t MinOfIntegers(std::int32_t a, std::int32_t b);
std::int64_t MaxOfLargeInts(std::int64_t a, std::int64_t b);
std::int64_t MinOfLargeInts(std::int64_t a, std::int64_t b);
std::uint16_t MaxOfWords(std::uint16_t a, std::uint16_t b);
std::uint16_t MinOfWords(std::uint16_t a, std::uint16_t b);
std::int16_t MaxOfSmallInts(std::int16_t a, std::int16_t b);
std::int16_t MinOfSmallInts(std::int16_t a, std::int16_t b);
// On equality both return the first.
rtl::Currency MaxOfCurrencies(rtl::Currency a, rtl::Currency b);
rtl::Currency MinOfCurrencies(rtl::Currency a, rtl::Currency b);
long double MaxOfFloats(long double a, long double b);
long double MinOfFloats(long double a, long double b);
std::uint8_t MaxOfBytes(std::uint8_t a, std::uint8_t b);

bool IsValidWordText(std::string_view text);
bool IsValidSmallIntText(std::string_view text);
bool IsValidIntegerText(std::string_view text);
bool IsValidLargeIntText(std::string_view text);
bool IsValidCanonicalBoolean(std::string_view text);
bool IsValidCanonicalFloat(std::string_view text);
bool IsValidCanonicalCurrency(std::string_view text);
bool IsValidCanonicalDate(std::string_view text);
bool IsValidCanonicalDateTime(std::string_view text);
bool IsValidCanonicalTime(std::string_view text);
// With the process's format settings (the user's locale).
bool IsValidLocalDateText(std::string_view text);
bool IsValidLocalDateTimeText(std::string_view text);
bool IsValidLocalTimeText(std::string_view text);

}  // namespace tarn
