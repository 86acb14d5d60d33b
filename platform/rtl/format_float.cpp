// Picture formats of FormatFloat and FormatCurr.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/rtl/decimal_rec.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace detail {
std::string FormatDecimalRec(DecimalRec rec, TFloatFormat format, int precision, int digits,
                             const TFormatSettings& fs);
std::string NonFiniteText(double value);
}  // namespace detail

using detail::DecimalRec;

namespace {

// Placeholders are split by side of the point, because integer digits are matched from the right
// and fraction digits from the left.
enum class Kind { Literal, IntDigit, FracDigit, Point, Exponent };

struct Token {
  Kind kind;
  std::string text = {};    // literal text, or "E"/"e" of an exponent
  bool zero = false;        // "0" rather than "#"
  bool exp_plus = false;    // "E+" shows the sign of a positive exponent
  int exp_digits = 0;
};

// One parsed section: tokens in display order, plus the counts that rounding and padding need
// before the first token is rendered.
struct Picture {
  std::vector<Token> tokens;
  int int_digits = 0;        // placeholders before the point
  int first_int_zero = -1;   // 1-based index of the first "0" before the point
  int frac_digits = 0;       // placeholders after the point
  int last_frac_zero = 0;    // 1-based index of the last "0" after the point
  // Set by a comma at any place in the section; the comma itself is not shown.
  bool thousands = false;
  bool scientific = false;
};

// Splits a format at ";" outside quotes.
std::vector<std::string_view> Sections(std::string_view format) {
  // The views point into format, so they hold only while its characters live. Quotes stay in the
  // sections, since ParsePicture needs them.
  std::vector<std::string_view> out;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && out.size() < 2) {
      // At most two splits are made: "a;b;c;d" gives "a", "b" and "c;d", and the last ";" is then
      // shown as a literal.
      out.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest is added even when empty, so there is at least one section and index 0 can be read
  // without a check.
  out.push_back(format.substr(start));
  return out;
}

// Reads the section from left to right into tokens. Characters without a meaning at their position
// become literals: a second ".", an "E" with no sign after it, and any "0", "#" or "." that
// follows the exponent.
Picture ParsePicture(std::string_view section) {
  Picture pic;
  bool point = false;
  size_t i = 0, n = section.size();
  auto literal = [&](std::string text) {
    // Neighbouring literals merge into one token.
    if (!pic.tokens.empty() && pic.tokens.back().kind == Kind::Literal) {
      pic.tokens.back().text += text;
    } else {
      pic.tokens.push_back(Token{Kind::Literal, std::move(text)});
    }
  };
  while (i < n) {
    char c = section[i];
    if (c == '"' || c == '\'') {
      size_t close = section.find(c, i + 1);
      // An unclosed quote takes the rest of the section as literal text; i then passes n and the
      // loop ends.
      if (close == std::string_view::npos) close = n;
      literal(std::string(section.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else if ((c == '0' || c == '#') && !pic.scientific) {
      if (!point) {
        ++pic.int_digits;
        // For "#0##" this stores 2, and Digits derives 4 - 2 + 1 = 3 required digits, so a "#" to
        // the right of a "0" is filled with zeros as well.
        if (c == '0' && pic.first_int_zero < 0) pic.first_int_zero = pic.int_digits;
        pic.tokens.push_back(Token{Kind::IntDigit, "", c == '0'});
      } else {
        ++pic.frac_digits;
        if (c == '0') pic.last_frac_zero = pic.frac_digits;
        pic.tokens.push_back(Token{Kind::FracDigit, "", c == '0'});
      }
      ++i;
    } else if (c == '.' && !point && !pic.scientific) {
      point = true;
      pic.tokens.push_back(Token{Kind::Point, ""});
      ++i;
    } else if (c == ',') {
      pic.thousands = true;
      ++i;
    } else if ((c == 'E' || c == 'e') && i + 1 < n && (section[i + 1] == '+' || section[i + 1] == '-') &&
               !pic.scientific) {
      pic.scientific = true;
      Token t{Kind::Exponent, std::string(1, c)};
      t.exp_plus = section[i + 1] == '+';
      i += 2;
      while (i < n && section[i] == '0') {
        ++t.exp_digits;
        ++i;
      }
      // Every zero after the sign has been consumed by now; the cap limits only the minimum width
      // of the exponent.
      t.exp_digits = std::min(t.exp_digits, 4);
      pic.tokens.push_back(std::move(t));
    } else {
      literal(std::string(1, c));
      ++i;
    }
  }
  return pic;
}

// The digits of the integer part (integer) and of the fraction (fraction) as
// the picture shows them; exponent receives the shown exponent when scientific.
void Digits(DecimalRec& rec, const Picture& pic, std::string& integer, std::string& fraction, int& exponent) {
  exponent = 0;
  if (pic.scientific) {
    // With no placeholder before the point, one integer digit is still produced, because the shown
    // exponent is counted from it.
    int int_places = std::max(pic.int_digits, 1);
    detail::RoundDecimal(rec, int_places + pic.frac_digits, 100000);
    std::string d = rec.digits;
    // Pads with zeros when the number has fewer digits than the picture has places, so both substr
    // calls stay in range.
    d.resize(static_cast<size_t>(int_places + pic.frac_digits), '0');
    integer = d.substr(0, static_cast<size_t>(int_places));
    fraction = d.substr(static_cast<size_t>(int_places));
    // The record means 0.digits x 10^exponent. For 1234.5 and "0.00E+00", the digits round to
    // "123" with exponent 4, giving "1", "23" and a shown exponent of 4 - 1 = 3.
    exponent = rec.IsZero() ? 0 : rec.exponent - int_places;
  } else {
    detail::RoundDecimal(rec, 100000, pic.frac_digits);
    integer.clear();
    if (rec.exponent > 0) {
      integer = rec.digits.substr(0, std::min<size_t>(rec.digits.size(), static_cast<size_t>(rec.exponent)));
      // Restores zeros that the record does not hold: digits "12" with exponent 4 become "1200".
      integer.resize(static_cast<size_t>(rec.exponent), '0');
    }
    fraction.clear();
    // A negative exponent counts zeros right after the point: 0.05 is "5" with exponent -1, so the
    // fraction starts with "0" and becomes "05".
    if (rec.exponent < 0) fraction.assign(static_cast<size_t>(-rec.exponent), '0');
    if (static_cast<int>(rec.digits.size()) > std::max(rec.exponent, 0)) {
      fraction.append(rec.digits, static_cast<size_t>(std::max(rec.exponent, 0)), std::string::npos);
    }
    fraction.resize(std::min(fraction.size(), static_cast<size_t>(pic.frac_digits)));
    // Leading zeros demanded by "0" placeholders before the point.
    int required = pic.first_int_zero < 0 ? 0 : pic.int_digits - pic.first_int_zero + 1;
    if (static_cast<int>(integer.size()) < required) integer.insert(0, static_cast<size_t>(required) - integer.size(), '0');
  }
  // Trailing fraction zeros go, down to the last "0" placeholder.
  size_t keep = fraction.find_last_not_of('0');
  keep = keep == std::string::npos ? 0 : keep + 1;
  // With "0.0##", 1.50 keeps "5", while 2 is left with an empty fraction that is filled up to "0"
  // below.
  keep = std::max(keep, static_cast<size_t>(pic.last_frac_zero));
  if (keep < fraction.size()) fraction.resize(keep);
  if (fraction.size() < static_cast<size_t>(pic.last_frac_zero)) fraction.resize(static_cast<size_t>(pic.last_frac_zero), '0');
}

// Walks the tokens in order and fits the prepared digits to the placeholders. The sign of rec is
// not shown here; FormatRec adds it.
std::string Render(const Picture& pic, DecimalRec rec, const TFormatSettings& fs) {
  std::string integer, fraction;
  int exponent;
  Digits(rec, pic, integer, fraction, exponent);
  char sep = pic.thousands && !pic.scientific ? fs.ThousandSeparator : '\0';
  int total = static_cast<int>(integer.size());
  std::string out;
  // Emits the integer digit at position p (counted from the right, 1-based).
  auto emit_int = [&](int p) {
    out += integer[static_cast<size_t>(total - p)];
    // A separator follows a digit when a multiple of three digits remains to its right: in 1234
    // the "1" has p = 4, which gives "1,234".
    if (sep != '\0' && p > 1 && (p - 1) % 3 == 0) out += sep;
  };
  // When the Point, FracDigit or Exponent case runs, every integer placeholder has been passed, so
  // emit_all_int still has work only if the picture has none: ".00" shows 12.5 as "12.50".
  bool int_done = false;
  auto emit_all_int = [&] {
    if (!int_done) {
      for (int p = total; p >= 1; --p) emit_int(p);
      int_done = true;
    }
  };
  int int_seen = 0, frac_seen = 0;
  for (const Token& t : pic.tokens) {
    switch (t.kind) {
      case Kind::Literal:
        out += t.text;
        break;
      case Kind::IntDigit: {
        ++int_seen;
        int p = pic.int_digits - int_seen + 1;
        if (int_seen == 1) {
          // Surplus high digits come out at the first placeholder, so none are lost: 12345 in
          // "00-00" gives "123-45".
          for (int q = total; q > pic.int_digits; --q) emit_int(q);  // digits beyond the placeholders
        }
        // A placeholder to the left of the number's first digit prints nothing; zeros demanded by
        // "0" are already in integer.
        if (p <= total) emit_int(p);
        if (int_seen == pic.int_digits) int_done = true;
        break;
      }
      case Kind::Point:
        emit_all_int();
        // No fraction digits means no separator either: 3 in "0.##" is "3".
        if (!fraction.empty()) out += fs.DecimalSeparator;
        break;
      case Kind::FracDigit:
        emit_all_int();
        ++frac_seen;
        if (frac_seen <= static_cast<int>(fraction.size())) out += fraction[static_cast<size_t>(frac_seen - 1)];
        break;
      case Kind::Exponent:
        emit_all_int();
        out += t.text;
        if (exponent < 0) {
          out += '-';
        } else if (t.exp_plus) {
          out += '+';
        }
        {
          std::string e = std::to_string(std::abs(exponent));
          // This only widens: exponent 3 with two zeros shows "03", while 123 stays "123".
          if (static_cast<int>(e.size()) < t.exp_digits) e.insert(0, static_cast<size_t>(t.exp_digits) - e.size(), '0');
          out += e;
        }
        break;
    }
  }
  return out;
}

// Chooses the section by sign, renders it, and falls back to the general form where no picture can
// be used.
std::string FormatRec(std::string_view format, const DecimalRec& value, int general_precision,
                      const TFormatSettings& fs) {
  if (format.empty()) return detail::FormatDecimalRec(value, ffGeneral, general_precision, 0, fs);
  std::vector<std::string_view> sections = Sections(format);
  auto has = [&](size_t i) { return sections.size() > i && !sections[i].empty(); };
  size_t index = 0;
  bool minus = false;
  if (value.IsZero()) {
    // Zero uses the third section if it has text, otherwise the first.
    index = has(2) ? 2 : 0;
  } else if (value.negative) {
    if (has(1)) {
      index = 1;
    } else {
      // The first section has no sign of its own, so a minus is put in front later. A negative
      // section must bring its own: -5 in "0;(0)" gives "(5)".
      minus = true;
    }
  }
  // True only for an empty first section, as in ";(0)" with a positive value, since the other two
  // are chosen only when they have text.
  if (sections[index].empty()) {
    return detail::FormatDecimalRec(value, ffGeneral, general_precision, 0, fs);
  }
  Picture pic = ParsePicture(sections[index]);
  // Beyond 18 integer digits a picture cannot hold the number: general form.
  if (!pic.scientific && value.exponent > 18) {
    return detail::FormatDecimalRec(value, ffGeneral, general_precision, 0, fs);
  }
  // A value that rounds to zero takes the zero section, and never a minus sign.
  DecimalRec probe = value;
  // Rounds a copy in the same way as Digits will, so the test for zero agrees with what would be
  // shown.
  if (pic.scientific) {
    detail::RoundDecimal(probe, std::max(pic.int_digits, 1) + pic.frac_digits, 100000);
  } else {
    detail::RoundDecimal(probe, 100000, pic.frac_digits);
  }
  if (probe.IsZero() && !value.IsZero()) {
    if (has(2)) return Render(ParsePicture(sections[2]), DecimalRec{}, fs);
    // Without this, -0.001 in "0.00" would come out as "-0.00".
    minus = false;
  }
  std::string text = Render(pic, value, fs);
  // The minus goes before any literal: -5 in "$0" gives "-$5".
  if (minus) text.insert(text.begin(), '-');
  return text;
}

}  // namespace

// NaN and the infinities have no decimal digits to place, so they never reach the picture.
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return detail::NonFiniteText(value);
  return FormatRec(format, detail::DecimalFromDouble(value), 15, fs);
}

// 19 digits cover the full 64-bit raw value of a Currency, where a double gets 15; the number
// matters only for the general form.
std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& fs) {
  return FormatRec(format, detail::DecimalFromCurrency(value), 19, fs);
}

}  // namespace rtl
