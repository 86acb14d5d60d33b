// FormatDateTime and the Date/Time/DateTimeToStr shorthands.
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/date_text.h"

namespace rtl {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// p must not exceed s.size(), because the unsigned subtraction would wrap and defeat the length
// test.
bool StartsWithText(std::string_view s, size_t p, std::string_view what) {
  return s.size() - p >= what.size() && SameText(s.substr(p, what.size()), what);
}

// Pads with zeros up to width but never cuts: 7 at width 2 is 07, and 123 at width 1 stays 123.
std::string Number(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Decodes the value once, then walks a format and appends to out_. Nested formats call Append
// again on the same fields and the same output, so their text lands in place.
class DateFormatter {
 public:
  DateFormatter(TDateTime value, const TFormatSettings& fs) : fs_(fs) {
    DecodeDateFully(value, year_, month_, day_, dow_);
    DecodeTime(value, hour_, min_, sec_, msec_);
  }

  void Append(std::string_view format, int depth) {
    // Nested formats (c, ddddd, t, ...) go at most two levels deep, so a setting
    // that names itself cannot recurse without end.
    if (depth > 2) return;
    // Holds the last letter seen outside quotes. It is local, so a nested format starts afresh and
    // does not affect the outer one.
    char last = ' ';
    size_t p = 0, n = format.size();
    while (p < n) {
      char c = format[p];
      char token = Upper(c);
      if (token >= 'A' && token <= 'Z') {
        // An m after an hour code means minutes. Separators do not reset last, so in hh:mm the mm
        // is minutes; last then becomes N, and a later mm is the month again.
        if (token == 'M' && last == 'H') token = 'N';
        last = token;
      }
      // The run ignores case and compares the letter as written, so an M turned into N still
      // counts its Ms.
      size_t count = 1;
      while (p + count < n && Upper(format[p + count]) == Upper(c)) ++count;
      switch (token) {
        case 'Y':
          out_ += count <= 2 ? Number(year_ % 100, 2) : Number(year_, 4);
          p += count;
          break;
        case 'M':
          if (count <= 2) {
            out_ += Number(month_, static_cast<int>(count));
          } else if (month_ >= 1) {
            out_ += count == 3 ? fs_.ShortMonthNames[month_ - 1u] : fs_.LongMonthNames[month_ - 1u];
          }
          // Letters beyond the longest code start a new one: mmmmm gives the long month name, then
          // the month number.
          p += std::min<size_t>(count, 4);
          break;
        case 'D':
          if (count <= 2) {
            out_ += Number(day_, static_cast<int>(count));
          } else if (count == 3) {
            if (dow_ >= 1) out_ += fs_.ShortDayNames[dow_ - 1u];
          } else if (count == 4) {
            if (dow_ >= 1) out_ += fs_.LongDayNames[dow_ - 1u];
          } else if (count == 5) {
            Append(fs_.ShortDateFormat, depth + 1);
          } else {
            Append(fs_.LongDateFormat, depth + 1);
          }
          p += std::min<size_t>(count, 6);
          break;
        case 'H': {
          int h = hour_;
          if (Uses12Hour(format, p + count)) {
            // Hours 0 and 12 both show as 12, and 15 shows as 3.
            h %= 12;
            if (h == 0) h = 12;
          }
          out_ += Number(h, count >= 2 ? 2 : 1);
          p += std::min<size_t>(count, 2);
          break;
        }
        case 'N':
          out_ += Number(min_, count >= 2 ? 2 : 1);
          p += std::min<size_t>(count, 2);
          break;
        case 'S':
          out_ += Number(sec_, count >= 2 ? 2 : 1);
          p += std::min<size_t>(count, 2);
          break;
        case 'Z':
          // Fewer than three letters print the count unpadded: 7 milliseconds is 007 with zzz and
          // 7 with z.
          out_ += Number(msec_, count >= 3 ? 3 : 1);
          p += std::min<size_t>(count, 3);
          break;
        case 'T':
          Append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, depth + 1);
          p += std::min<size_t>(count, 2);
          break;
        case 'C':
          Append(fs_.ShortDateFormat, depth + 1);
          // At exactly midnight only the date is printed; milliseconds alone do not bring the time
          // in.
          if (hour_ != 0 || min_ != 0 || sec_ != 0) {
            out_ += ' ';
            Append(fs_.LongTimeFormat, depth + 1);
          }
          p += 1;
          break;
        case 'A':
          p += AppendAmPm(format, p);
          break;
        case '/':
          out_ += fs_.DateSeparator;
          ++p;
          break;
        case ':':
          out_ += fs_.TimeSeparator;
          ++p;
          break;
        case '"':
        case '\'': {
          size_t close = format.find(c, p + 1);
          // An unclosed quote takes the rest of the format. p then ends at n + 1, which is why the
          // loop tests p < n. Only the same quote character closes, so the other kind can stand
          // inside.
          if (close == std::string_view::npos) close = n;
          out_.append(format.substr(p + 1, close - p - 1));
          p = close + 1;
          break;
        }
        default:
          out_ += c;
          ++p;
          break;
      }
    }
  }

  std::string Result() && { return std::move(out_); }

 private:
  // Whether an am/pm code follows before the next hour code (quoted text skipped).
  static bool Uses12Hour(std::string_view format, size_t p) {
    while (p < format.size()) {
      char c = format[p];
      if (c == '"' || c == '\'') {
        size_t close = format.find(c, p + 1);
        if (close == std::string_view::npos) return false;
        p = close + 1;
        continue;
      }
      // Each hour code looks only as far as the next one, so in "h h am/pm" the first prints on
      // the 24-hour clock and the second on the 12-hour clock.
      if (Upper(c) == 'H') return false;
      if (StartsWithText(format, p, "am/pm") || StartsWithText(format, p, "a/p") ||
          StartsWithText(format, p, "ampm")) {
        return true;
      }
      ++p;
    }
    return false;
  }

  // Returns how many format characters were used, which is at least 1, so the caller's loop
  // advances.
  size_t AppendAmPm(std::string_view format, size_t p) {
    bool pm = hour_ >= 12;
    if (StartsWithText(format, p, "am/pm")) {
      // The text is copied from the format and keeps its case: AM/PM gives PM at hour 15, and
      // am/pm gives pm.
      out_.append(format.substr(pm ? p + 3 : p, 2));
      return 5;
    }
    if (StartsWithText(format, p, "a/p")) {
      out_ += format[pm ? p + 2 : p];
      return 3;
    }
    if (StartsWithText(format, p, "ampm")) {
      out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
      return 4;
    }
    // An a that begins none of the three markers is plain text.
    out_ += format[p];
    return 1;
  }

  // Held by reference, so the settings must outlive the formatter.
  const TFormatSettings& fs_;
  std::uint16_t year_, month_, day_, dow_;
  std::uint16_t hour_, min_, sec_, msec_;
  std::string out_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
  DateFormatter f(value, fs);
  // An empty format means c, the short date with the long time.
  f.Append(format.empty() ? std::string_view("c") : format, 0);
  return std::move(f).Result();
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("ddddd", value, fs); }
std::string TimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("tt", value, fs); }
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("c", value, fs); }

}  // namespace rtl
