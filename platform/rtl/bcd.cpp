/*
 * Converts packed decimal numbers to and from text, double and Currency, and compares and rescales
 * them. Nearly all of it passes through Decimal: Unpack or a parser fills one with digit strings,
 * Rescale rounds or pads the fraction, and Pack writes the digits back. Working on digits keeps
 * the conversions other than those with double free of binary rounding. Functions that return bool
 * report values that do not fit, while Unpack, StrToBcd and DoubleToBcd throw EBcdException.
 */
#include "platform/rtl/bcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/rtl/decimal_rec.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

namespace {

// A decimal as sign, integer digits (no leading zeros) and fraction digits.
struct Decimal {
  bool negative = false;
  std::string integer;
  std::string fraction;
  bool IsZero() const {
    return integer.find_first_not_of('0') == std::string::npos &&
           fraction.find_first_not_of('0') == std::string::npos;
  }
};

int Nibble(const TBcd& bcd, int i) {
  // Each byte holds two digits, the even-numbered one in the high half: 0x12 is digit 0 = 1 and
  // digit 1 = 2.
  std::uint8_t b = bcd.Fraction[i / 2];
  return i % 2 == 0 ? b >> 4 : b & 0x0F;
}

void SetNibble(TBcd& bcd, int i, int v) {
  std::uint8_t& b = bcd.Fraction[i / 2];
  // The other half of the byte is masked and kept, so digits can be set in any order.
  b = i % 2 == 0 ? static_cast<std::uint8_t>((b & 0x0F) | (v << 4)) : static_cast<std::uint8_t>((b & 0xF0) | v);
}

void StripLeadingZeros(std::string& s) {
  size_t first = s.find_first_not_of('0');
  s.erase(0, first == std::string::npos ? s.size() : first);
}

[[noreturn]] void Invalid() { throw EBcdException("Invalid BCD value"); }

Decimal Unpack(const TBcd& bcd) {
  if (!IsValidBcd(bcd)) Invalid();
  Decimal d;
  int precision = bcd.Precision, places = BcdScale(bcd);
  for (int i = 0; i < precision; ++i) {
    char c = static_cast<char>('0' + Nibble(bcd, i));
    // The last places digits are the fraction: with precision 5 and 2 places, 12345 gives "123"
    // and "45".
    if (i < precision - places) {
      d.integer += c;
    } else {
      d.fraction += c;
    }
  }
  StripLeadingZeros(d.integer);
  // A zero never counts as negative, so a stored minus zero compares equal to zero and prints
  // without a sign.
  d.negative = (bcd.SignSpecialPlaces & 0x80) != 0 && !d.IsZero();
  return d;
}

// Rounds the fraction to places digits (halves away from zero) or pads it.
void Rescale(Decimal& d, int places) {
  if (static_cast<int>(d.fraction.size()) <= places) {
    d.fraction.resize(static_cast<size_t>(places), '0');
    return;
  }
  // The first dropped digit decides, and must be read before the resize removes it.
  bool up = d.fraction[static_cast<size_t>(places)] >= '5';
  d.fraction.resize(static_cast<size_t>(places));
  if (!up) return;
  std::string all = d.integer + d.fraction;
  // The carry runs over integer and fraction as one string. Rounding 9.995 to 2 places starts from
  // "999", turns it into "000", puts a 1 in front, and splits "1000" into "10" and "00".
  int i = static_cast<int>(all.size()) - 1;
  while (i >= 0 && all[static_cast<size_t>(i)] == '9') all[static_cast<size_t>(i--)] = '0';
  if (i >= 0) {
    ++all[static_cast<size_t>(i)];
  } else {
    all.insert(all.begin(), '1');
  }
  d.integer = all.substr(0, all.size() - static_cast<size_t>(places));
  d.fraction = all.substr(all.size() - static_cast<size_t>(places));
}

// Packs d into precision digits with places decimals; false when it does not fit.
bool Pack(Decimal d, int precision, int places, TBcd& out) {
  // The number of places shares its byte with the sign and has six bits, hence at most 63.
  if (precision < 1 || precision > kMaxBcdDigits || places < 0 || places > 63 || places > precision) return false;
  Rescale(d, places);
  StripLeadingZeros(d.integer);
  int int_room = precision - places;
  // Tested after rounding, since a carry can add a digit: 99.5 does not fit precision 2 with 0
  // places.
  if (static_cast<int>(d.integer.size()) > int_room) return false;
  // The integer part is filled with zeros on the left. 12.5 with precision 5 and 2 places becomes
  // "012" and "50".
  std::string digits = std::string(static_cast<size_t>(int_room) - d.integer.size(), '0') + d.integer + d.fraction;
  TBcd bcd;
  bcd.Precision = static_cast<std::uint8_t>(precision);
  // The sign is decided on the rounded digits, so -0.001 at 2 places is stored as plain zero.
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>(places | (d.negative && !d.IsZero() ? 0x80 : 0));
  for (int i = 0; i < precision; ++i) SetNibble(bcd, i, digits[static_cast<size_t>(i)] - '0');
  // out is written only here; on failure the caller's value is unchanged.
  out = bcd;
  return true;
}

// Packs with the precision and places the digits themselves need.
bool PackNatural(const Decimal& d, TBcd& out) {
  std::string integer = d.integer;
  StripLeadingZeros(integer);
  int places = static_cast<int>(d.fraction.size());
  // "1.5" needs precision 2 with 1 place. Zero has no integer digits left and still takes one.
  int precision = std::max(1, static_cast<int>(integer.size()) + places);
  return Pack(d, precision, places, out);
}

// At least one digit is required, on either side of the separator: "5." and ".5" pass, "-" and "1
// 2" do not. Digits are appended, so d must come in empty.
bool ParseDecimal(std::string_view s, char separator, Decimal& d) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  size_t p = 0;
  if (p < s.size() && (s[p] == '-' || s[p] == '+')) d.negative = s[p++] == '-';
  bool any = false;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    d.integer += s[p++];
    any = true;
  }
  if (p < s.size() && s[p] == separator) {
    ++p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      d.fraction += s[p++];
      any = true;
    }
  }
  StripLeadingZeros(d.integer);
  return any && p == s.size();
}

Decimal FromCurrency(Currency value) {
  Decimal d;
  d.negative = value.raw < 0;
  // Negating as unsigned also works for the lowest 64-bit value, which has no positive
  // counterpart.
  unsigned long long magnitude =
      d.negative ? 0ULL - static_cast<unsigned long long>(value.raw) : static_cast<unsigned long long>(value.raw);
  d.integer = std::to_string(magnitude / 10000);
  std::string frac = std::to_string(magnitude % 10000);
  // The remainder needs its leading zeros back: raw 50 has the fraction "0050", which is 0.005.
  d.fraction = std::string(4 - frac.size(), '0') + frac;
  StripLeadingZeros(d.integer);
  return d;
}

}  // namespace

bool IsValidBcd(const TBcd& bcd) {
  if (bcd.Precision > kMaxBcdDigits) return false;
  // Precision 0 is valid and has no digits; Unpack makes zero of it.
  if (bcd.Precision == 0) return true;
  if (BcdScale(bcd) > bcd.Precision) return false;
  for (int i = 0; i < bcd.Precision; ++i) {
    if (Nibble(bcd, i) > 9) return false;
  }
  return true;
}

// Validity is tested first, so an invalid value answers false where Unpack would throw.
bool IsBcdNegative(const TBcd& bcd) { return IsValidBcd(bcd) && Unpack(bcd).negative; }

int BcdScale(const TBcd& bcd) { return bcd.SignSpecialPlaces & 0x3F; }

int BcdPrecision(const TBcd& bcd) {
  Decimal d = Unpack(bcd);
  // Leading zeros of the integer part do not count, but zeros in the fraction do: 0.05 has 2
  // digits.
  return static_cast<int>(d.integer.size() + d.fraction.size());
}

std::string BcdToStr(const TBcd& bcd, const TFormatSettings& fs) {
  Decimal d = Unpack(bcd);
  size_t end = d.fraction.find_last_not_of('0');
  // Trailing zeros go, so 1.50 prints as "1.5" and 2.00 as "2" without a separator.
  d.fraction.resize(end == std::string::npos ? 0 : end + 1);
  std::string out = d.negative ? "-" : "";
  out += d.integer.empty() ? "0" : d.integer;
  if (!d.fraction.empty()) out += fs.DecimalSeparator + d.fraction;
  return out;
}

bool TryStrToBcd(std::string_view s, TBcd& bcd, const TFormatSettings& fs) {
  Decimal d;
  if (!ParseDecimal(s, fs.DecimalSeparator, d)) return false;
  return PackNatural(d, bcd);
}

TBcd StrToBcd(std::string_view s, const TFormatSettings& fs) {
  TBcd bcd;
  if (!TryStrToBcd(s, bcd, fs)) {
    throw EBcdException(Format("'%s' is not a valid BCD value", std::string(s).c_str()));
  }
  return bcd;
}

double BcdToDouble(const TBcd& bcd) {
  Decimal d = Unpack(bcd);
  // The zeros ensure a digit on both sides of the point. The separator is a fixed '.', the one
  // from_chars reads whatever the format settings say.
  std::string text = (d.integer.empty() ? "0" : d.integer) + "." + d.fraction + "0";
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  return d.negative ? -v : v;
}

bool TryDoubleToBcd(double value, TBcd& bcd) {
  if (!std::isfinite(value)) return false;
  detail::DecimalRec rec = detail::DecimalFromDouble(value);
  detail::RoundDecimal(rec, 15, 63);
  Decimal d;
  d.negative = rec.negative;
  if (!rec.IsZero()) {
    // exponent tells how many digits stand before the point. For the digits "125", 2 gives 12.5, 4
    // gives 1250, and -1 gives 0.0125.
    if (rec.exponent > 0) {
      d.integer = rec.digits.substr(0, std::min<size_t>(rec.digits.size(), static_cast<size_t>(rec.exponent)));
      d.integer.resize(static_cast<size_t>(rec.exponent), '0');
      if (rec.digits.size() > static_cast<size_t>(rec.exponent)) d.fraction = rec.digits.substr(static_cast<size_t>(rec.exponent));
    } else {
      d.fraction = std::string(static_cast<size_t>(-rec.exponent), '0') + rec.digits;
    }
  }
  return PackNatural(d, bcd);
}

TBcd DoubleToBcd(double value) {
  TBcd bcd;
  if (!TryDoubleToBcd(value, bcd)) throw EBcdException("BCD overflow");
  return bcd;
}

bool CurrToBcd(Currency value, TBcd& bcd, int precision, int decimals) {
  return Pack(FromCurrency(value), precision, decimals, bcd);
}

bool BcdToCurr(const TBcd& bcd, Currency& value) {
  if (!IsValidBcd(bcd)) return false;
  if (bcd.Precision == 0) {
    value = Currency{};
    return true;
  }
  Decimal d = Unpack(bcd);
  // With exactly 4 decimals, the joined digits are the raw value: 12.34567 becomes "12" and
  // "3457", so raw is 123457.
  Rescale(d, 4);
  StripLeadingZeros(d.integer);
  // The largest raw value has 15 digits before its 4 decimals. The limit keeps the sum below
  // within 19 digits, well inside __int128, and the range test then settles the rest.
  if (d.integer.size() > 15) return false;
  __int128 raw = 0;
  for (char c : d.integer + d.fraction) raw = raw * 10 + (c - '0');
  if (d.negative) raw = -raw;
  if (raw > INT64_MAX || raw < INT64_MIN) return false;
  value = Currency::FromRaw(static_cast<std::int64_t>(raw));
  return true;
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  Decimal x = Unpack(a), y = Unpack(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int sign = x.negative ? -1 : 1;
  // Leading zeros are gone, so more integer digits mean a greater magnitude; for negative numbers
  // sign turns the answer round.
  if (x.integer.size() != y.integer.size()) return x.integer.size() < y.integer.size() ? -sign : sign;
  size_t places = std::max(x.fraction.size(), y.fraction.size());
  // At equal lengths, comparing the strings compares the numbers, and 1.5 equals 1.50.
  x.fraction.resize(places, '0');
  y.fraction.resize(places, '0');
  int c = (x.integer + x.fraction).compare(y.integer + y.fraction);
  return c == 0 ? 0 : (c < 0 ? -sign : sign);
}

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) {
  if (!IsValidBcd(in)) return false;
  // Unpack copies the digits first, so in and out may be the same object. 1.25 with precision 3
  // and 1 place becomes 1.3, stored as the digits 013.
  return Pack(Unpack(in), precision, places, out);
}

}  // namespace rtl
