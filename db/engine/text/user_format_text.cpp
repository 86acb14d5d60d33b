/*
 * Converts a field buffer in place between text in the user's format and the stored binary value.
 * For reading dates and times, ReadLayout derives part order and separator from the format,
 * CutPieces cuts the text, PieceValue reads each part and the rtl encoders check the result.
 * Writing loads the value, formats it and puts the text over it in the same buffer. The value
 * functions return true without touching the buffer for types they do not handle. On failure they
 * return false and leave a defined value: the zero date or time, 0, or an empty text.
 */
#include "db/engine/text/user_format_text.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/text/canonical_text.h"
#include "db/engine/text/date_arithmetic.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/text/typed_values.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/number_text.h"

namespace tarn {
namespace {

namespace T = TEngineDataType;

constexpr std::int32_t kZeroDay = rtl::DateDelta;                    // 1899-12-30
// The same day as kZeroDay, counted in milliseconds as timestamps are stored.
constexpr double kZeroTimeStamp = static_cast<double>(rtl::DateDelta) * rtl::MSecsPerDay;

std::string ReadText(const void* buffer, std::size_t size) {
  const char* p = static_cast<const char*>(buffer);
  // The text may fill the whole buffer without a terminator, so the scan is limited to size.
  return std::string(p, strnlen(p, size));
}

void WriteText(void* buffer, std::size_t size, std::string_view text) {
  // Without this, size - 1 below would wrap to a huge limit. Longer text is cut so that the
  // terminator still fits.
  if (size == 0) return;
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  static_cast<char*>(buffer)[n] = '\0';
}

template <typename V>
void Store(void* buffer, V v) {
  // memcpy makes no demand on the alignment of the buffer, which a cast pointer would. The buffer
  // must have room for a whole V.
  std::memcpy(buffer, &v, sizeof v);
}

template <typename V>
V Load(const void* buffer) {
  V v;
  std::memcpy(&v, buffer, sizeof v);
  return v;
}

bool IsDateTimeType(std::uint8_t t) { return t == T::Date || t == T::Time || t == T::TimeStamp; }

// Stores a date-time in the stored form of the type.
void StoreDateTime(void* buffer, std::uint8_t type, rtl::TDateTime value) {
  // Splits the value into a day number and milliseconds of the day. Date and Time store one half
  // as int32; a timestamp stores both combined into milliseconds as a double.
  const rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(value);
  switch (type) {
    case T::Date: Store<std::int32_t>(buffer, ts.Date); break;
    case T::Time: Store<std::int32_t>(buffer, ts.Time); break;
    default: Store<double>(buffer, static_cast<double>(rtl::TimeStampToMSecs(ts))); break;
  }
}

void StoreZeroDateTime(void* buffer, std::uint8_t type) {
  switch (type) {
    // Stored days are counted from an earlier origin, so the zero date is this number and not 0.
    case T::Date: Store<std::int32_t>(buffer, kZeroDay); break;
    case T::Time: Store<std::int32_t>(buffer, 0); break;
    default: Store<double>(buffer, kZeroTimeStamp); break;
  }
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A decimal integer; empty_value for an empty (or blank) piece.
std::optional<int> PieceValue(std::string_view s, std::optional<int> empty_value) {
  s = TrimBlanks(s);
  // The caller decides what a blank piece means: dates pass nullopt, which makes it invalid, and
  // times pass 0.
  if (s.empty()) return empty_value;
  bool negative = false;
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A sign without digits is an error, not an empty piece.
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v stays far below overflow however long the text is, and the
    // result fits an int.
    if (v > 100000000) return std::nullopt;
  }
  return static_cast<int>(negative ? -v : v);
}

// The part order and separator of a format over the given letters.
struct FormatLayout {
  std::string slots;     // upper-case letters in slot order
  // '\0' means that the format has no separator, and CutPieces then does not look for one.
  char separator = '\0';
  bool twelve_hour = false;
};

// Turns a format into slot order and separator: "MM/DD/YYYY" over "DMY" gives slots "MDY" and '/'.
// When letters holds max_slots distinct letters, as both callers arrange, the result has exactly
// that many slots.
FormatLayout ReadLayout(std::string_view format, std::string_view letters, std::size_t max_slots, bool time) {
  FormatLayout layout;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = static_cast<char>(rtl::AnsiUpperChar(static_cast<unsigned char>(format[i])));
    // Recognised before the letter test, since the M of a marker would otherwise be taken as the
    // minutes slot.
    if (time && (c == 'A' || c == 'P') && i + 1 < format.size() &&
        rtl::AnsiUpperChar(static_cast<unsigned char>(format[i + 1])) == 'M') {
      layout.twelve_hour = true;
      ++i;  // the M belongs to the marker
      continue;
    }
    if (letters.find(c) != std::string_view::npos) {
      // Only the first of a run such as "YYYY" makes a slot.
      if (layout.slots.find(c) == std::string::npos && layout.slots.size() < max_slots) layout.slots.push_back(c);
      continue;
    }
    if (c == ' ') continue;
    // The first other character that is not a blank wins; later ones, such as the '/' in "hh:mm
    // am/pm", are ignored.
    if (layout.separator == '\0') layout.separator = format[i];
  }
  // Parts the format does not name take the remaining slots in their natural
  // order, so "hh:mm:ss" still reads milliseconds after a point.
  for (char c : letters)
    if (layout.slots.size() < max_slots && layout.slots.find(c) == std::string::npos) layout.slots.push_back(c);
  return layout;
}

// Cuts count pieces: each is the text before the next separator (the whole
// rest when there is none); what follows the last piece is not used.  With the
// point fallback a "." cuts when no separator is left.
std::vector<std::string> CutPieces(std::string_view text, char separator, std::size_t count, bool point_fallback) {
  // The result has exactly count entries, so callers can index it by slot. "10:15" cut into 4 with
  // ':' gives "10", "15", "" and "".
  std::vector<std::string> pieces;
  std::string_view rest = text;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t at = separator == '\0' ? std::string_view::npos : rest.find(separator);
    // Reached only when no separator is left, so "10:15:30.250" gives "30" and then "250" as
    // milliseconds.
    if (at == std::string_view::npos && point_fallback) at = rest.find('.');
    if (at == std::string_view::npos) {
      pieces.emplace_back(rest);
      rest = {};
    } else {
      pieces.emplace_back(rest.substr(0, at));
      rest = rest.substr(at + 1);
    }
  }
  return pieces;
}

// Does not return, so callers may use the optional values directly after their check.
[[noreturn]] void Invalid(const char* what, std::string_view text) {
  // A string_view need not end in a zero, which %s requires; hence the copy.
  std::string s(text);
  RaiseConvertError("'%s' is not a valid %s", s.c_str(), what);
}

const rtl::TFormatSettings& ProcessSettings() { return rtl::DefaultFormatSettings(); }

}  // namespace

std::int64_t RoundUpToMultiple(std::int64_t n, std::int64_t block_size) {
  // Also keeps a block size of 0 away from the division. For n = 13 and blocks of 8 the remainder
  // is 5, so 3 are added to make 16.
  if (block_size <= 0) return n;
  std::int64_t r = n % block_size;
  return r == 0 ? n : n + (block_size - r);
}

int CompleteTwoDigitYear(int year, int current_year, int window) {
  // Start of the 100 years that two digits can mean. With current year 2024 and window 50 the
  // pivot is 1974: 80 gives 1980, and 30 gives 1930, which lies before the pivot and becomes 2030.
  // Window 0 keeps the century of the current year.
  const int pivot = current_year - window;
  int result = year + (pivot / 100) * 100;
  if (window != 0 && result < pivot) result += 100;
  return result;
}

rtl::TDateTime DateFromFormattedText(std::string_view text, std::string_view date_format) {
  const FormatLayout layout = ReadLayout(date_format, "DMY", 3, false);
  const std::vector<std::string> pieces = CutPieces(text, layout.separator, 3, false);
  std::optional<int> day, month, year;
  std::size_t year_chars = 0;
  for (std::size_t k = 0; k < layout.slots.size(); ++k) {
    const std::optional<int> v = PieceValue(pieces[k], std::nullopt);
    switch (layout.slots[k]) {
      case 'D': day = v; break;
      case 'M': month = v; break;
      // The length as typed is kept because the number alone cannot tell "24" from "0024"; only
      // the short form gets a century.
      default: year = v; year_chars = TrimBlanks(pieces[k]).size(); break;
    }
  }
  // A missing part is an error here, whereas a missing time part counts as 0.
  if (!day || !month || !year) Invalid("date", text);
  int y = *year;
  if (year_chars <= 2) y = CompleteTwoDigitYear(y, CurrentYear(), ProcessSettings().TwoDigitYearCenturyWindow);
  rtl::TDateTime result;
  // Refuses combinations that are no calendar date, such as day 30 of February.
  if (!rtl::TryEncodeDate(y, *month, *day, result)) Invalid("date", text);
  return result;
}

rtl::TDateTime TimeFromFormattedText(std::string_view text, std::string_view time_format) {
  const FormatLayout layout = ReadLayout(time_format, "HMSZ", 4, true);
  // Needed because empty pieces count as 0: a blank text would otherwise be read as midnight.
  if (TrimBlanks(text).empty()) Invalid("time", text);
  std::vector<std::string> pieces = CutPieces(text, layout.separator, 4, true);
  bool pm = false;
  if (layout.twelve_hour) {
    // The marker may sit in any piece, since it follows the last part typed: "3:15 PM" is cut into
    // "3" and "15 PM", and the second must become "15" before it is read as a number.
    for (std::string& piece : pieces) {
      const std::string upper = rtl::UpperCase(piece);
      std::size_t at = upper.find("AM");
      bool found_pm = false;
      if (at == std::string::npos) {
        at = upper.find("PM");
        found_pm = at != std::string::npos;
      }
      if (at == std::string::npos) continue;
      pm = found_pm;
      piece.erase(at, 2);
      piece = std::string(TrimBlanks(piece));
    }
  }
  int parts[4] = {0, 0, 0, 0};  // hours, minutes, seconds, milliseconds
  for (std::size_t k = 0; k < layout.slots.size(); ++k) {
    const std::optional<int> v = PieceValue(pieces[k], 0);
    if (!v) Invalid("time", text);
    // The position in "HMSZ" puts each value in its fixed place, whatever order the format uses.
    parts[std::string_view("HMSZ").find(layout.slots[k])] = *v;
  }
  if (layout.twelve_hour) {
    // 12 AM is hour 0 and 12 PM stays 12; other PM hours move by 12, so 3 PM is 15.
    if (parts[0] == 12) {
      if (!pm) parts[0] = 0;
    } else if (pm) {
      parts[0] += 12;
    }
  }
  rtl::TDateTime result;
  if (!rtl::TryEncodeTime(parts[0], parts[1], parts[2], parts[3], result)) Invalid("time", text);
  return result;
}

rtl::TDateTime DateTimeFromFormattedText(std::string_view text, std::string_view date_format,
                                         std::string_view time_format) {
  // The first blank divides date from time, so the date text cannot contain one, while the time
  // may, as in "10:15 PM". A leading blank leaves the date empty and is refused.
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos || date_format.empty() || time_format.empty())
    Invalid("date and time", text);
  const std::string_view date_part = text.substr(0, blank);
  const std::string_view time_part = text.substr(blank + 1);
  if (date_part.empty() || time_part.empty()) Invalid("date and time", text);
  return rtl::ComposeDateTime(DateFromFormattedText(date_part, date_format),
                              TimeFromFormattedText(time_part, time_format));
}

bool ParseCanonicalDateTimeValue(void* buffer, std::uint8_t data_type, std::size_t buffer_size) {
  if (!IsDateTimeType(data_type)) return true;
  // Copied out first, because the stored value is written over the text in the same buffer.
  const std::string text = ReadText(buffer, buffer_size);
  try {
    rtl::TDateTime value = data_type == T::Date   ? CanonicalTextToDate(text)
                           : data_type == T::Time ? CanonicalTextToTime(text)
                                                  : CanonicalTextToDateTime(text);
    StoreDateTime(buffer, data_type, value);
    return true;
  } catch (const rtl::Exception&) {
    // The text is replaced on failure too, so the buffer holds a binary value whichever result is
    // returned.
    StoreZeroDateTime(buffer, data_type);
    return false;
  }
}

bool ParseFormattedDateTimeValue(void* buffer, std::uint8_t data_type, std::string_view date_format,
                                 std::string_view time_format, std::size_t buffer_size) {
  if (!IsDateTimeType(data_type)) return true;
  const std::string text = ReadText(buffer, buffer_size);
  try {
    // Date uses only date_format and Time only time_format; a timestamp needs both.
    rtl::TDateTime value = data_type == T::Date   ? DateFromFormattedText(text, date_format)
                           : data_type == T::Time ? TimeFromFormattedText(text, time_format)
                                                  : DateTimeFromFormattedText(text, date_format, time_format);
    StoreDateTime(buffer, data_type, value);
    return true;
  } catch (const rtl::Exception&) {
    StoreZeroDateTime(buffer, data_type);
    return false;
  }
}

bool FormatDateTimeValue(void* buffer, std::uint8_t data_type, std::string_view date_format,
                         std::string_view time_format, std::size_t buffer_size) {
  if (!IsDateTimeType(data_type)) return true;
  try {
    std::string text;
    if (data_type == T::Date) {
      // The record takes milliseconds first and then the day; a pure date has 0 milliseconds.
      const rtl::TDateTime value = rtl::TimeStampToDateTime({0, Load<std::int32_t>(buffer)});
      text = rtl::FormatDateTime(date_format, value);
    } else if (data_type == T::Time) {
      // Day 1 only fills the record, since a time field stores no day.
      const rtl::TDateTime value = rtl::TimeStampToDateTime({Load<std::int32_t>(buffer), 1});
      text = rtl::FormatDateTime(time_format, value);
    } else {
      const double ms = Load<double>(buffer);
      // Written as a negated range so that a NaN, for which both comparisons are false, is refused
      // too. It also keeps llround within 64 bits.
      if (!(ms >= 0 && ms < 9.3e17)) throw rtl::EConvertError("timestamp out of range");
      const rtl::TDateTime value = rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(std::llround(ms)));
      // Joined by one blank, the character at which DateTimeFromFormattedText divides the text
      // again.
      text = rtl::FormatDateTime(std::string(date_format) + " " + std::string(time_format), value);
    }
    WriteText(buffer, buffer_size, text);
    return true;
  } catch (const rtl::Exception&) {
    WriteText(buffer, buffer_size, "");
    return false;
  }
}

bool ParseFormattedNumberValue(void* buffer, std::uint8_t data_type, int decimals, char decimal_separator,
                               std::size_t buffer_size) {
  if (data_type != T::Float && data_type != T::Bcd) return true;
  std::string text = ReadText(buffer, buffer_size);
  const rtl::TFormatSettings& fs = ProcessSettings();
  // The parser expects the process's separator, so the field's own one is exchanged first: "1,5"
  // with ',' becomes "1.5" where the process uses a point.
  for (char& c : text)
    if (c == decimal_separator) c = fs.DecimalSeparator;
  if (data_type == T::Float) {
    double value = 0;
    const bool ok = rtl::TryStrToFloat(text, value, fs);
    Store<double>(buffer, ok ? value : 0.0);
    return ok;
  }
  // BCD fields go through Currency, which limits them to four decimals and the Currency range.
  rtl::Currency value;
  const bool ok = rtl::TryStrToCurr(text, value, fs);
  // A text that does not parse stores 0 with the requested decimals and is reported by the return
  // value.
  Store<rtl::TBcd>(buffer, CurrencyToBcd(decimals, ok ? value : rtl::Currency{}));
  return ok;
}

bool FormatNumberValue(void* buffer, std::uint8_t data_type, char decimal_separator, std::size_t buffer_size) {
  if (data_type != T::Float && data_type != T::Bcd) return true;
  const rtl::TFormatSettings& fs = ProcessSettings();
  try {
    // The value is loaded before WriteText overwrites it. A BCD beyond the Currency range appears
    // as the nearest bound, as BcdToCurrency returns it.
    std::string text = data_type == T::Float ? rtl::FloatToStr(Load<double>(buffer), fs)
                                             : rtl::CurrToStr(BcdToCurrency(Load<rtl::TBcd>(buffer)), fs);
    for (char& c : text)
      if (c == fs.DecimalSeparator) c = decimal_separator;
    WriteText(buffer, buffer_size, text);
    return true;
  } catch (const rtl::Exception&) {
    WriteText(buffer, buffer_size, "");
    return false;
  }
}

}  // namespace tarn
