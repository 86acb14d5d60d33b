/*
 * Rounds and converts numbers along two paths. Floating-point values are scaled, cut toward zero
 * by IntegerPart and scaled back, while currency values are handled as whole numbers of
 * ten-thousandths in raw, where cutting decimals is integer division. The text checks run the real
 * parser and drop its result. Where the parser reports failure by exception, Converts turns that
 * into false.
 */
#include "db/engine/text/typed_values.h"

#include <cmath>
#include <limits>
#include <string>

#include "db/engine/text/canonical_text.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/number_text.h"

namespace tarn {
namespace {

// Indexed by 4 - n: raw holds four decimals, so keeping 2 of them means working in units of 100.
constexpr std::int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// Whole part toward zero, through int64 when the value fits.
long double IntegerPart(long double x) {
  // The limit lies just below 2^63, about 9.223e18, because casting a value outside int64 is
  // undefined. A NaN fails the comparison and goes to trunc.
  if (std::fabs(x) < 9.2e18L) return static_cast<long double>(static_cast<std::int64_t>(x));
  return std::trunc(x);
}

long double TenPower(int n) {
  long double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

template <typename F>
bool Converts(F f) {
  try {
    f();
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

bool InRange(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t v;
  // Reads as 64 bits first, so that "65536" is parsed and then refused by the bounds. v is looked
  // at only after a successful parse.
  return rtl::TryStrToInt64(text, v) && v >= low && v <= high;
}

}  // namespace

long double IntegerPower(std::uint8_t exponent, long double x) {
  long double result = 1;
  for (int i = 0; i < exponent; ++i) result *= x;
  return result;
}

long double TruncateToDecimals(int n, long double x) {
  // Also true for -0.0, which comes back as plain 0.
  if (x == 0) return 0;
  if (n > 20) n = 20;
  if (n <= 0) return IntegerPart(x);
  const long double scale = TenPower(n);
  // 1.2345 with n = 2 becomes 123.45, is cut to 123 and gives 1.23; negative values are cut toward
  // zero too.
  return IntegerPart(x * scale) / scale;
}

long double RoundToDecimals(int n, long double x) {
  if (x == 0) return 0;
  if (n > 20) n = 20;
  // The half takes the sign of x because IntegerPart cuts toward zero: -2.5 - 0.5 = -3, whereas
  // adding 0.5 would give -2.
  const long double half = x > 0 ? 0.5L : -0.5L;
  if (n <= 0) return IntegerPart(x + half);
  const long double step = IntegerPower(static_cast<std::uint8_t>(n), 0.1L);
  // For x = -1.2355 and n = 2: about -123.55 - 0.5 = -124.05, cut to -124, times 0.01 is -1.24.
  return IntegerPart(x / step + half) * step;
}

rtl::Currency CurrencyPower(int exponent, rtl::Currency c) {
  // Tested before the zero value, so 0 to the power 0 is 1.
  if (exponent == 0) return rtl::Currency::FromRaw(rtl::Currency::kScale);
  if (c.raw == 0) return c;
  rtl::Currency result = c;
  for (int i = 1; i < exponent; ++i) result = result * c;
  return result;
}

rtl::Currency TruncateCurrency(int n, rtl::Currency c) {
  if (c.raw == 0) return c;
  if (n > 4) n = 4;
  if (n < 0) n = 0;
  const std::int64_t unit = kPowersOfTen[4 - n];
  // Integer division drops the digits toward zero: raw -10090 with unit 100 gives -100 and then
  // -10000, which is -1.00.
  return rtl::Currency::FromRaw(c.raw / unit * unit);
}

rtl::Currency RoundCurrency(int n, rtl::Currency c) {
  if (c.raw == 0) return c;
  if (n > 4) n = 4;
  if (n < 0) n = 0;
  const std::int64_t unit = kPowersOfTen[4 - n];
  if (unit == 1) return c;
  // In 128 bits so that values next to the range ends cannot overflow.
  __int128 v = c.raw;
  v += c.raw > 0 ? unit / 2 : -(unit / 2);
  v = v / unit * unit;
  // Rounding up can leave the range by less than one unit, so one unit back is enough. The largest
  // raw value, 9223372036854775807, rounds at n = 0 to 9223372036854780000 and returns to
  // 9223372036854770000.
  if (v > std::numeric_limits<std::int64_t>::max()) v -= unit;
  if (v < std::numeric_limits<std::int64_t>::min()) v += unit;
  return rtl::Currency::FromRaw(static_cast<std::int64_t>(v));
}

rtl::Currency IntCurrency(rtl::Currency c) { return TruncateCurrency(0, c); }

rtl::TBcd CurrencyToBcd(int decimals, rtl::Currency c) {
  rtl::TBcd bcd;
  rtl::CurrToBcd(c, bcd, 32, decimals);
  return bcd;
}

rtl::Currency BcdToCurrency(const rtl::TBcd& bcd) {
  if (bcd.Precision == 0 || !rtl::IsValidBcd(bcd)) return rtl::Currency{};
  rtl::Currency value;
  if (rtl::BcdToCurr(bcd, value)) return value;
  // The BCD has passed the validity check, so a failed conversion is taken as out of range and the
  // sign picks the bound.
  return rtl::IsBcdNegative(bcd) ? rtl::Currency::MinValue() : rtl::Currency::MaxValue();
}

rtl::Currency ScaledInt64ToCurrency(std::int64_t v) {
  // Works on the digits as text, so the lowest int64 needs no negation, which would overflow.
  std::string digits = std::to_string(v);
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.erase(0, 1);
  }
  const std::size_t places = static_cast<std::size_t>(digits.back() - '0');
  digits.pop_back();
  // Pads until there are as many digits as decimal places: 12345 has 5 places and digits "1234",
  // which become "01234" and then the text "0.01234".
  if (digits.size() < places) digits.insert(0, places - digits.size(), '0');
  if (digits.empty() && places == 0) return rtl::Currency{};
  std::string text;
  if (negative) text.push_back('-');
  const std::size_t whole = digits.size() - places;
  text.append(digits, 0, whole);
  if (places > 0) {
    if (whole == 0) text.push_back('0');
    text.push_back('.');
    text.append(digits, whole, places);
  }
  // Fixes the point as separator whatever the process settings say, since the text above is built
  // with '.'. Set up once, on the first call.
  static const rtl::TFormatSettings point = [] {
    rtl::TFormatSettings fs;
    fs.DecimalSeparator = '.';
    return fs;
  }();
  rtl::Currency result;
  // A text that the converter refuses yields 0, which the caller cannot tell from a stored 0.
  if (!rtl::TryStrToCurr(text, result, point)) return rtl::Currency{};
  return result;
}

std::int32_t MaxOfIntegers(std::int32_t a, std::int32_t b) { return a >= b ? a : b; }
std::int32_t MinOfIntegers(std::int32_t a, std::int32_t b) { return a <= b ? a : b; }
std::int64_t MaxOfLargeInts(std::int64_t a, std::int64_t b) { return a >= b ? a : b; }
std::int64_t MinOfLargeInts(std::int64_t a, std::int64_t b) { return a <= b ? a : b; }
std::uint16_t MaxOfWords(std::uint16_t a, std::uint16_t b) { return a >= b ? a : b; }
std::uint16_t MinOfWords(std::uint16_t a, std::uint16_t b) { return a <= b ? a : b; }
std::int16_t MaxOfSmallInts(std::int16_t a, std::int16_t b) { return a >= b ? a : b; }
std::int16_t MinOfSmallInts(std::int16_t a, std::int16_t b) { return a <= b ? a : b; }
rtl::Currency MaxOfCurrencies(rtl::Currency a, rtl::Currency b) { return a.raw >= b.raw ? a : b; }
rtl::Currency MinOfCurrencies(rtl::Currency a, rtl::Currency b) { return a.raw <= b.raw ? a : b; }
// If either argument is NaN the comparison is false and b is returned; the same holds for
// MinOfFloats.
long double MaxOfFloats(long double a, long double b) { return a >= b ? a : b; }
long double MinOfFloats(long double a, long double b) { return a <= b ? a : b; }
std::uint8_t MaxOfBytes(std::uint8_t a, std::uint8_t b) { return a >= b ? a : b; }

bool IsValidWordText(std::string_view text) { return InRange(text, 0, 65535); }
bool IsValidSmallIntText(std::string_view text) { return InRange(text, -32768, 32767); }
bool IsValidIntegerText(std::string_view text) {
  std::int32_t v;
  return rtl::TryStrToInt(text, v);
}
bool IsValidLargeIntText(std::string_view text) {
  std::int64_t v;
  return rtl::TryStrToInt64(text, v);
}
// The canonical converters report bad text by raising, so these checks go through Converts instead
// of a Try function.
bool IsValidCanonicalBoolean(std::string_view text) { return Converts([&] { CanonicalTextToBoolean(text); }); }
bool IsValidCanonicalFloat(std::string_view text) { return Converts([&] { CanonicalTextToFloat(text); }); }
bool IsValidCanonicalCurrency(std::string_view text) { return Converts([&] { CanonicalTextToCurrency(text); }); }
bool IsValidCanonicalDate(std::string_view text) { return Converts([&] { CanonicalTextToDate(text); }); }
bool IsValidCanonicalDateTime(std::string_view text) { return Converts([&] { CanonicalTextToDateTime(text); }); }
bool IsValidCanonicalTime(std::string_view text) { return Converts([&] { CanonicalTextToTime(text); }); }
bool IsValidLocalDateText(std::string_view text) {
  rtl::TDateTime v;
  return rtl::TryStrToDate(text, v);
}
bool IsValidLocalDateTimeText(std::string_view text) {
  rtl::TDateTime v;
  return rtl::TryStrToDateTime(text, v);
}
bool IsValidLocalTimeText(std::string_view text) {
  rtl::TDateTime v;
  return rtl::TryStrToTime(text, v);
}

}  // namespace tarn
