/*
 * Turns text into integers, doubles and Currency values. Integers go through ScanInteger; doubles
 * and Currency share ScanDecimal, which reduces the text to a sign, digits and a power of ten. The
 * Try functions report failure by returning false and leave the caller's value untouched. The
 * plain versions turn that failure into EConvertError, and the Def versions into the given
 * default.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number: value = 0.digits x 10^exponent, digits without leading or
// trailing zeros (empty for zero).
struct ScannedNumber {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

// Accepts blanks around the number, a sign, digits with an optional separator, and an exponent.
// Thousand separators are not accepted. out is written only on success.
bool ScanDecimal(std::string_view s, char decimal_separator, ScannedNumber& out) {
  s = TrimBlanks(s);
  size_t p = 0, n = s.size();
  ScannedNumber r;
  if (p < n && (s[p] == '+' || s[p] == '-')) r.negative = s[p++] == '-';
  std::string all;
  long long int_digits = 0;
  bool any = false;
  while (p < n && s[p] >= '0' && s[p] <= '9') {
    all += s[p++];
    ++int_digits;
    any = true;
  }
  if (p < n && s[p] == decimal_separator) {
    ++p;
    while (p < n && s[p] >= '0' && s[p] <= '9') {
      all += s[p++];
      any = true;
    }
  }
  // At least one digit is needed on either side: ".5" and "5." pass, "." and "-" do not.
  if (!any) return false;
  long long exp = 0;
  if (p < n && (s[p] == 'E' || s[p] == 'e')) {
    ++p;
    bool exp_negative = false;
    if (p < n && (s[p] == '+' || s[p] == '-')) exp_negative = s[p++] == '-';
    if (p >= n || s[p] < '0' || s[p] > '9') return false;
    while (p < n && s[p] >= '0' && s[p] <= '9') {
      if (exp < 1000000000) exp = exp * 10 + (s[p] - '0');  // saturates: far beyond any double
      ++p;
    }
    if (exp_negative) exp = -exp;
  }
  if (p != n) return false;
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    r.digits.clear();
    r.exponent = 0;
  } else {
    size_t last = all.find_last_not_of('0');
    r.digits = all.substr(first, last - first + 1);
    // "0012.50e1" collects "001250" with int_digits 4 and first 2, so the digits are "125" and the
    // exponent is 4 - 2 + 1 = 3, which is 125. For "0.005" it is 1 - 3 = -2.
    r.exponent = int_digits - static_cast<long long>(first) + exp;
  }
  out = std::move(r);
  return true;
}

bool ScanSpecial(std::string_view s, double& value) {
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (SameText(s, "INF")) {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (SameText(s, "NAN")) {
    // A sign before NAN is accepted and has no effect.
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// Reads an optional sign, then decimal digits, or hexadecimal ones after "$" or "0x". wide selects
// the 64-bit range instead of the 32-bit one.
bool ScanInteger(std::string_view s, std::int64_t& value, bool wide) {
  // Leading blanks are allowed, trailing ones are not.
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // Catches a bare sign or prefix, such as "-" or "0x".
  if (s.empty()) return false;
  std::uint64_t magnitude = 0;
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, magnitude, base);
  // The whole text must be used, so trailing blanks fail here. An unsigned from_chars takes no
  // sign, so "--5" fails too.
  if (r.ec != std::errc() || r.ptr != end) return false;
  std::int64_t result;
  if (base == 16) {
    // Hexadecimal gives a bit pattern of 32 or 64 bits.
    if (!wide) {
      if (magnitude > 0xFFFFFFFFull) return false;
      // The 32-bit pattern is sign-extended: "$FFFFFFFF" is -1.
      result = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    } else {
      result = static_cast<std::int64_t>(magnitude);
    }
    if (negative) {
      // The lowest 64-bit value has no positive counterpart, so negating it would overflow.
      if (result == std::numeric_limits<std::int64_t>::min()) return false;
      result = -result;
    }
    // Only negation can leave the range here: "-$80000000" becomes 2147483648 and is refused.
    if (!wide && (result < INT32_MIN || result > INT32_MAX)) return false;
  } else {
    // The negative limit is one larger, so that the lowest value of each width can be read.
    std::uint64_t limit = negative ? (wide ? 9223372036854775808ull : 2147483648ull)
                                   : (wide ? 9223372036854775807ull : 2147483647ull);
    if (magnitude > limit) return false;
    // Subtracting in unsigned arithmetic lets 9223372036854775808 become the lowest value without
    // signed overflow.
    result = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
  value = result;
  return true;
}

[[noreturn]] void InvalidInteger(std::string_view s) {
  // The copy supplies the terminating null that %s needs and a string_view does not promise.
  throw EConvertError(Format("'%s' is not a valid integer value", std::string(s).c_str()));
}

[[noreturn]] void InvalidFloat(std::string_view s) {
  throw EConvertError(Format("'%s' is not a valid floating point value", std::string(s).c_str()));
}

}  // namespace

bool TryStrToInt64(std::string_view s, std::int64_t& value) { return ScanInteger(s, value, true); }

bool TryStrToInt(std::string_view s, std::int32_t& value) {
  std::int64_t v;
  if (!ScanInteger(s, v, false)) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t StrToInt(std::string_view s) {
  std::int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) {
  std::int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) {
  std::int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  if (ScanSpecial(s, value)) return true;
  ScannedNumber num;
  if (!ScanDecimal(s, fs.DecimalSeparator, num)) return false;
  if (num.digits.empty()) {
    // The sign of zero is kept: "-0" gives -0.0.
    value = num.negative ? -0.0 : 0.0;
    return true;
  }
  // The first digit is not zero, so the exponent alone shows that the number is beyond a double,
  // or below the smallest one in the next test.
  if (num.exponent > 400) return false;
  if (num.exponent < -400) {
    value = num.negative ? -0.0 : 0.0;
    return true;
  }
  // Rebuilt with "." because from_chars expects it, whatever fs.DecimalSeparator is.
  std::string text = "0." + num.digits + "e" + std::to_string(num.exponent);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code, so the sign of the exponent
    // tells them apart.
    if (num.exponent > 0) return false;  // overflow
    v = 0;                               // underflow
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = num.negative ? -v : v;
  return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) InvalidFloat(s);
  return v;
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : def;
}

// Works on the decimal digits and never goes through a double, so no binary rounding enters. INF
// and NAN are refused, as ScanSpecial is not called.
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs) {
  ScannedNumber num;
  if (!ScanDecimal(s, fs.DecimalSeparator, num)) return false;
  if (num.digits.empty()) {
    value = Currency{};
    return true;
  }
  // Raw units = round(0.digits x 10^(exponent + 4)).
  long long keep = num.exponent + 4;
  // keep is the number of digits in the raw value; 20 or more cannot fit in 64 bits.
  if (keep > 19) return false;
  // 19 digits can exceed the 64-bit range, so the sum is built wider and checked at the end.
  __int128 raw = 0;
  long long count = static_cast<long long>(num.digits.size());
  for (long long i = 0; i < keep; ++i) raw = raw * 10 + (i < count ? num.digits[static_cast<size_t>(i)] - '0' : 0);
  // Rounds halves away from zero, as the sign is applied afterwards. "12.34567" has keep 6: raw is
  // 123456, the next digit 7 makes it 123457, which is 12.3457. A negative keep leaves zero.
  if (keep >= 0 && keep < count && num.digits[static_cast<size_t>(keep)] >= '5') ++raw;
  if (num.negative) raw = -raw;
  if (raw > INT64_MAX || raw < INT64_MIN) return false;
  value = Currency::FromRaw(static_cast<std::int64_t>(raw));
  return true;
}

Currency StrToCurr(std::string_view s, const TFormatSettings& fs) {
  Currency v;
  // A bad currency text raises the floating-point message.
  if (!TryStrToCurr(s, v, fs)) InvalidFloat(s);
  return v;
}

}  // namespace rtl
