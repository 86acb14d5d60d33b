/*
 * Writes values as locale-independent text and reads such text back. The Try helpers answer
 * nullopt for text they reject, and the public readers turn that into an exception quoting the
 * whole input, which lets the timestamp reader try a date and a time before it raises. Numbers go
 * through the rtl routines, with the process's decimal separator exchanged for a dot on writing
 * and back on reading.
 */
#include "db/engine/text/canonical_text.h"

#include <cstdarg>
#include <cstdint>
#include <optional>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"

namespace tarn {
namespace {

// Removes blanks only; a tab stays and makes ParseDecimal reject the text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A decimal integer: optional blanks and sign, then digits only.
std::optional<int> ParseDecimal(std::string_view s) {
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v cannot overflow however long the text is, and the result fits
    // an int. 1000000000 still passes; 1000000001 does not.
    if (v > 1000000000) return std::nullopt;
  }
  return static_cast<int>(negative ? -v : v);
}

// Keeps the last two digits: 7 gives "07".
std::string Pad2(int v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + v / 10 % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

std::optional<rtl::TDateTime> TryDate(std::string_view text) {
  // The first two dashes split the text: "2024-1-5" gives 2024, 1 and 5. A leading dash leaves the
  // year empty, which ParseDecimal rejects.
  std::size_t d1 = text.find('-');
  if (d1 == std::string_view::npos) return std::nullopt;
  std::size_t d2 = text.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto y = ParseDecimal(text.substr(0, d1));
  auto m = ParseDecimal(text.substr(d1 + 1, d2 - d1 - 1));
  auto d = ParseDecimal(text.substr(d2 + 1));
  rtl::TDateTime result;
  if (!y || !m || !d || !rtl::TryEncodeDate(*y, *m, *d, result)) return std::nullopt;
  return result;
}

std::optional<rtl::TDateTime> TryTime(std::string_view input) {
  // A copy is needed because the AM or PM marker is cut out of it; the upper-case text serves only
  // to find the marker.
  std::string text(input);
  std::string upper = rtl::UpperCase(text);
  enum { k24, kAM, kPM } form = k24;
  std::size_t at = upper.find("AM");
  if (at != std::string::npos) {
    form = kAM;
  } else if ((at = upper.find("PM")) != std::string::npos) {
    form = kPM;
  }
  if (form != k24) text.erase(at, 2);
  // Blanks left by the marker go here: "1:30 pm" became "1:30 " and is now "1:30".
  std::string_view s = TrimBlanks(text);
  std::size_t c1 = s.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  auto hour = ParseDecimal(s.substr(0, c1));
  std::string_view rest = s.substr(c1 + 1);
  // Seconds and milliseconds start at 0 so that "8:15" is complete. A part that is present but
  // unreadable replaces the 0 with nullopt, so "8:15:" is rejected below.
  std::optional<int> minute, second = 0, msec = 0;
  std::size_t c2 = rest.find(':');
  if (c2 != std::string_view::npos) {
    minute = ParseDecimal(rest.substr(0, c2));
    std::string_view tail = rest.substr(c2 + 1);
    std::size_t dot = tail.find('.');
    if (dot != std::string_view::npos) {
      second = ParseDecimal(tail.substr(0, dot));
      // Read as a whole number of milliseconds, not as a fraction: ".5" is 5 ms, matching the
      // unpadded form TimeToCanonicalText writes.
      msec = ParseDecimal(tail.substr(dot + 1));
    } else {
      second = ParseDecimal(tail);
    }
  } else {
    minute = ParseDecimal(rest);
  }
  if (!hour || !minute || !second || !msec) return std::nullopt;
  int h = *hour;
  // 12 AM is hour 0 and 12 PM stays 12; other PM hours move up, so 3 PM becomes 15.
  if (form == kAM && h == 12) h = 0;
  if (form == kPM && h != 12) h += 12;
  rtl::TDateTime result;
  if (!rtl::TryEncodeTime(h, *minute, *second, *msec, result)) return std::nullopt;
  return result;
}

}  // namespace

void RaiseConvertError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = rtl::FormatV(format, args);
  va_end(args);
  throw rtl::EConvertError(message);
}

std::string DateToCanonicalText(rtl::TDateTime date) {
  std::uint16_t y, m, d;
  rtl::DecodeDate(date, y, m, d);
  std::string year = std::to_string(y);
  // Pads to four digits: year 987 becomes "0987".
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  year += '-';
  year += Pad2(m);
  year += '-';
  year += Pad2(d);
  return year;
}

std::string TimeToCanonicalText(bool h24, rtl::TDateTime time) {
  std::uint16_t h, n, s, ms;
  rtl::DecodeTime(time, h, n, s, ms);
  bool pm = false;
  int hour = h;
  if (!h24) {
    // The half of the day is noted before the hour is reduced. Hour 0 becomes 12 AM, 12 becomes 12
    // PM and 15 becomes 3 PM.
    pm = hour > 11;
    if (hour > 11) hour -= 12;
    if (hour == 0) hour = 12;
  }
  std::string text = Pad2(hour);
  text += ':';
  text += Pad2(n);
  if (s != 0 || ms != 0) {
    text += ':';
    text += Pad2(s);
    if (ms != 0) {
      text += '.';
      text += std::to_string(ms);
    }
  }
  if (!h24) text += pm ? " PM" : " AM";
  return text;
}

std::string DateTimeToCanonicalText(bool h24, rtl::TDateTime timestamp) {
  return DateToCanonicalText(timestamp) + " " + TimeToCanonicalText(h24, timestamp);
}

std::string BooleanToCanonicalText(bool value) { return value ? "True" : "False"; }

std::string FloatToCanonicalText(double value) {
  const rtl::TFormatSettings& fs = rtl::DefaultFormatSettings();
  std::string text = rtl::FloatToStr(value, fs);
  // Only the separator is exchanged; the digits stay as FloatToStr gave them.
  for (char& c : text)
    if (c == fs.DecimalSeparator) c = '.';
  return text;
}

std::string CurrencyToCanonicalText(rtl::Currency value) {
  const rtl::TFormatSettings& fs = rtl::DefaultFormatSettings();
  std::string text = rtl::CurrToStr(value, fs);
  for (char& c : text)
    if (c == fs.DecimalSeparator) c = '.';
  return text;
}

rtl::TDateTime CanonicalTextToDate(std::string_view text) {
  if (auto d = TryDate(text)) return *d;
  // The view need not end in a zero byte, which %s requires, so the text is copied first.
  std::string s(text);
  RaiseConvertError("'%s' is not a valid date", s.c_str());
}

rtl::TDateTime CanonicalTextToTime(std::string_view text) {
  if (auto t = TryTime(text)) return *t;
  std::string s(text);
  RaiseConvertError("'%s' is not a valid time", s.c_str());
}

rtl::TDateTime CanonicalTextToDateTime(std::string_view text) {
  std::optional<rtl::TDateTime> result;
  std::size_t blank = text.find(' ');
  // Splits at the first blank only, so "2024-1-5 3:00 PM" leaves "3:00 PM" whole for TryTime. Both
  // halves must parse.
  if (blank != std::string_view::npos) {
    auto d = TryDate(text.substr(0, blank));
    auto t = TryTime(text.substr(blank + 1));
    if (d && t) result = rtl::ComposeDateTime(*d, *t);
  } else if (text.find(':') != std::string_view::npos) {
    result = TryTime(text);
  } else {
    result = TryDate(text);
  }
  if (result) return *result;
  std::string s(text);
  RaiseConvertError("'%s' is not a valid date and time", s.c_str());
}

bool CanonicalTextToBoolean(std::string_view text) {
  if (rtl::SameText(text, "TRUE")) return true;
  if (rtl::SameText(text, "FALSE")) return false;
  std::string s(text);
  RaiseConvertError("'%s' is not a valid boolean", s.c_str());
}

double CanonicalTextToFloat(std::string_view text) {
  const rtl::TFormatSettings& fs = rtl::DefaultFormatSettings();
  std::string s(text);
  // Puts in the separator that StrToFloat expects under the same settings.
  for (char& c : s)
    if (c == '.') c = fs.DecimalSeparator;
  return rtl::StrToFloat(s, fs);
}

rtl::Currency CanonicalTextToCurrency(std::string_view text) {
  const rtl::TFormatSettings& fs = rtl::DefaultFormatSettings();
  std::string s(text);
  for (char& c : s)
    if (c == '.') c = fs.DecimalSeparator;
  return rtl::StrToCurr(s, fs);
}

}  // namespace tarn
