/*
 * Turns integers, doubles and Currency values into text. Doubles and Currency first become a
 * DecimalRec, read here as 0.digits times ten to the exponent, so "12345" with exponent 4 is
 * 1234.5. FormatDecimalRec rounds that record once and then only arranges its digits, through
 * ExponentText for scientific notation or SplitFixed for plain notation. The sign is settled after
 * rounding and added last, so grouping and currency patterns see the magnitude alone. Integers
 * bypass the record, and separators come solely from the settings passed in.
 */
#include "platform/rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/rtl/decimal_rec.h"

namespace rtl {

using detail::DecimalRec;

namespace {

// Stands in for the decimals limit when only significant digits matter; it lies far beyond the
// last decimal place of any double.
constexpr int kNoLimit = 100000;

// "ddd" padded with zeros to at least width characters.
std::string PadNumber(int value, int width) {
  std::string s = std::to_string(value);
  // A number already wide enough is never cut: width 2 turns 3 into "03" but leaves 308 as it is.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width - static_cast<int>(s.size())), '0');
  return s;
}

// Mantissa d.ddd then "E", the exponent sign and digits.
std::string ExponentText(const DecimalRec& rec, int mantissa_digits, bool always_sign, int exp_digits,
                         const TFormatSettings& fs) {
  std::string digits = rec.digits;
  // digits[0] is read below, so an empty digit string must become "0" first.
  if (digits.empty()) digits.assign(1, '0');
  if (static_cast<int>(digits.size()) < mantissa_digits) digits.resize(static_cast<size_t>(mantissa_digits), '0');
  // The record's exponent counts the digits before the point, while the mantissa keeps one there:
  // 1234.5 has exponent 4 and prints E+03.
  int exp = rec.IsZero() ? 0 : rec.exponent - 1;
  std::string out;
  out += digits[0];
  if (digits.size() > 1) {
    out += fs.DecimalSeparator;
    out.append(digits, 1, std::string::npos);
  }
  out += 'E';
  if (exp < 0) {
    out += '-';
  } else if (always_sign) {
    out += '+';
  }
  out += PadNumber(std::abs(exp), exp_digits);
  return out;
}

// The integer digits of rec ("0" when none) and its fraction cut or padded to decimals.
void SplitFixed(const DecimalRec& rec, int decimals, std::string& integer, std::string& fraction) {
  integer.clear();
  fraction.clear();
  if (rec.exponent > 0) {
    integer = rec.digits.substr(0, std::min<size_t>(rec.digits.size(), static_cast<size_t>(rec.exponent)));
    // Digits "12" with exponent 4 stand for 1200, so the missing places are filled with zeros.
    integer.resize(static_cast<size_t>(rec.exponent), '0');
  }
  if (integer.empty()) integer.assign(1, '0');
  // A negative exponent means zeros right after the point: "5" with exponent -2 gives the fraction
  // "005".
  if (rec.exponent < 0) fraction.assign(static_cast<size_t>(-rec.exponent), '0');
  if (static_cast<int>(rec.digits.size()) > std::max(rec.exponent, 0)) {
    fraction.append(rec.digits, static_cast<size_t>(std::max(rec.exponent, 0)), std::string::npos);
  }
  // This cuts without rounding, so the caller must have rounded rec to decimals already.
  fraction.resize(static_cast<size_t>(decimals), '0');
}

std::string GroupThousands(const std::string& integer, char separator) {
  if (separator == '\0') return integer;
  std::string out;
  size_t n = integer.size();
  for (size_t i = 0; i < n; ++i) {
    out += integer[i];
    size_t left = n - i - 1;
    // A separator follows a digit when a multiple of three digits remains: in "1234567" that is
    // after 1 (six left) and after 4 (three left).
    if (left > 0 && left % 3 == 0) out += separator;
  }
  return out;
}

// Lays out amount by a pattern in which 'C' stands for the currency string and
// '1' for the amount.
std::string CurrencyText(const std::string& amount, bool negative, const TFormatSettings& fs) {
  static const char* const kPositive[4] = {"C1", "1C", "C 1", "1 C"};
  static const char* const kNegative[16] = {"(C1)", "-C1",  "C-1",  "C1-",  "(1C)", "-1C",  "1-C",   "1C-",
                                            "-1 C", "-C 1", "1 C-", "C 1-", "C -1", "1- C", "(C 1)", "(1 C)"};
  // A format number outside its table falls back to entry 0.
  const char* pattern = negative ? kNegative[fs.NegCurrFormat < 16 ? fs.NegCurrFormat : 0]
                                 : kPositive[fs.CurrencyFormat < 4 ? fs.CurrencyFormat : 0];
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (*p == 'C') {
      // Copied whole, so a 'C' or '1' inside the currency string is not taken for a placeholder.
      out += fs.CurrencyString;
    } else if (*p == '1') {
      out += amount;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string Negated(std::string text) {
  text.insert(text.begin(), '-');
  return text;
}

}  // namespace

namespace detail {

// Formats rec (exact digits) in one of the five forms.
std::string FormatDecimalRec(DecimalRec rec, TFloatFormat format, int precision, int digits,
                             const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, 19);
  switch (format) {
    case ffExponent: {
      RoundDecimal(rec, precision, kNoLimit);
      std::string text = ExponentText(rec, precision, true, std::clamp(digits, 0, 4), fs);
      return rec.negative && !rec.IsZero() ? Negated(std::move(text)) : text;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      // Digits meant decimals here but would mean exponent digits in the general form, hence the
      // 0. The general case never calls back, so this recursion is one level deep.
      if (rec.exponent > precision) return FormatDecimalRec(rec, ffGeneral, precision, 0, fs);
      RoundDecimal(rec, precision, digits);
      std::string integer, fraction;
      SplitFixed(rec, digits, integer, fraction);
      if (format != ffFixed) integer = GroupThousands(integer, fs.ThousandSeparator);
      std::string amount = integer;
      if (digits > 0) amount += fs.DecimalSeparator + fraction;
      // Tested after rounding, so -0.001 with two decimals gives "0.00" without a minus.
      bool negative = rec.negative && !rec.IsZero();
      if (format == ffCurrency) return CurrencyText(amount, negative, fs);
      return negative ? Negated(std::move(amount)) : amount;
    }
    case ffGeneral:
    default: {
      RoundDecimal(rec, precision, kNoLimit);
      if (rec.IsZero()) return "0";
      std::string text;
      // Uses the rounded exponent: 999999999999999.9 at 15 digits has become 1E15. Exponent -3
      // (0.0001) is still plain, -4 is not.
      if (rec.exponent > precision || rec.exponent < -3) {
        text = ExponentText(rec, 1, false, std::clamp(digits, 0, 4), fs);
      } else {
        std::string integer, fraction;
        // The digits left of the point are taken off the total: "12345" with exponent 4 leaves one
        // decimal, "12" with exponent 4 leaves none.
        int decimals = std::max(0, static_cast<int>(rec.digits.size()) - rec.exponent);
        SplitFixed(rec, decimals, integer, fraction);
        text = integer;
        if (!fraction.empty()) text += fs.DecimalSeparator + fraction;
      }
      return rec.negative ? Negated(std::move(text)) : text;
    }
  }
}

std::string NonFiniteText(double value) {
  // NaN must be tested first: its comparison with 0 is false, so it would come out as "INF".
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace detail

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

static std::string Hex(std::uint64_t value, int digits) {
  char buf[32];
  // to_chars writes no terminator, so the text ends at r.ptr; 64 bits need at most 16 of the 32
  // characters.
  auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string s(buf, r.ptr);
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  // Padding stops at 64 characters in total. The value has at most 16 digits, so the subtraction
  // cannot wrap.
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(std::min(digits, 64)) - s.size(), '0');
  return s;
}

// Going through the 32-bit unsigned type keeps -1 at eight F digits; widening it directly would
// give sixteen.
std::string IntToHex(std::int32_t value, int digits) { return Hex(static_cast<std::uint32_t>(value), digits); }
std::string IntToHex(std::int64_t value, int digits) { return Hex(static_cast<std::uint64_t>(value), digits); }

std::string FloatToStr(double value, const TFormatSettings& fs) { return FloatToStrF(value, ffGeneral, 15, 0, fs); }

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return detail::NonFiniteText(value);
  return detail::FormatDecimalRec(detail::DecimalFromDouble(value), format, precision, digits, fs);
}

std::string CurrToStr(Currency value, const TFormatSettings& fs) {
  // A raw 64-bit amount has at most 19 digits, so this precision loses none of them.
  return detail::FormatDecimalRec(detail::DecimalFromCurrency(value), ffGeneral, 19, 0, fs);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
  return detail::FormatDecimalRec(detail::DecimalFromCurrency(value), format, 19, digits, fs);
}

}  // namespace rtl
