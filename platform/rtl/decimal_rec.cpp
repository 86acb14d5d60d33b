/*
 * Turns doubles and Currency values into sign, digits and exponent, and rounds that form. Both
 * conversions strip trailing zeros through Trim and clear the sign of zero. RoundDecimal works on
 * the digit text alone and leaves the sign as it is.
 */
#include "platform/rtl/decimal_rec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace rtl::detail {

namespace {

void Trim(DecimalRec& rec) {
  size_t end = rec.digits.find_last_not_of('0');
  if (end == std::string::npos) {
    rec.digits.clear();
    rec.exponent = 0;
  } else {
    rec.digits.resize(end + 1);
  }
}

}  // namespace

DecimalRec DecimalFromDouble(double value) {
  DecimalRec rec;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    rec.negative = true;
    ++p;
  }
  const char* e = std::find(p, static_cast<const char*>(r.ptr), 'e');
  for (const char* q = p; q < e; ++q) {
    if (*q != '.') rec.digits += *q;
  }
  int exp10 = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exp10);
  // Scientific text has one digit before the point, the record none: 1.5e+02 gives digits 15 and
  // exponent 3.
  rec.exponent = exp10 + 1;
  Trim(rec);
  if (rec.IsZero()) rec.negative = false;
  return rec;
}

DecimalRec DecimalFromCurrency(Currency value) {
  DecimalRec rec;
  rec.negative = value.raw < 0;
  unsigned long long magnitude =
      rec.negative ? 0ULL - static_cast<unsigned long long>(value.raw) : static_cast<unsigned long long>(value.raw);
  rec.digits = std::to_string(magnitude);
  // raw counts ten-thousandths: 12345 has five digits, so the exponent is 1 and the value 1.2345.
  rec.exponent = static_cast<int>(rec.digits.size()) - 4;
  Trim(rec);
  if (rec.IsZero()) rec.negative = false;
  return rec;
}

void RoundDecimal(DecimalRec& rec, int max_significant, int max_decimals) {
  if (rec.IsZero()) return;
  long long keep = std::min<long long>(max_significant, static_cast<long long>(rec.exponent) + max_decimals);
  if (keep >= static_cast<long long>(rec.digits.size())) return;
  if (keep < 0) {
    rec.digits.clear();
    rec.exponent = 0;
    return;
  }
  // keep may be 0 here: 0.6 to no decimals drops its only digit, finds no digit to raise and
  // becomes 1.
  bool up = rec.digits[static_cast<size_t>(keep)] >= '5';
  rec.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = static_cast<int>(keep) - 1;
    while (i >= 0 && rec.digits[static_cast<size_t>(i)] == '9') {
      rec.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++rec.digits[static_cast<size_t>(i)];
    } else {
      // No kept digit could take the carry: 9.996 to two decimals goes 999, 000, 1000 with
      // exponent 2, which Trim cuts to 1, meaning 10.
      rec.digits.insert(rec.digits.begin(), '1');
      ++rec.exponent;
    }
  }
  Trim(rec);
}

}  // namespace rtl::detail
