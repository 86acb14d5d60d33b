// StrToDate, StrToTime, StrToDateTime and their Try and Def forms.
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

namespace {

enum DateOrder { doMDY, doDMY, doYMD };

// The first d, m or y outside quotes decides the order, so yyyy-mm-dd gives doYMD. A format with
// none of them, or with an unclosed quote before them, counts as month first.
DateOrder GetDateOrder(std::string_view format) {
  for (size_t p = 0; p < format.size(); ++p) {
    char c = format[p];
    if (c == '"' || c == '\'') {
      size_t close = format.find(c, p + 1);
      if (close == std::string_view::npos) break;
      p = close;
      continue;
    }
    switch (c) {
      case 'D':
      case 'd':
        return doDMY;
      case 'Y':
      case 'y':
        return doYMD;
      case 'M':
      case 'm':
        return doMDY;
      default:
        break;
    }
  }
  return doMDY;
}

// A cursor over text it does not own. Each read skips blanks first; a Char or Text that does not
// match consumes nothing else, so the caller can try another reading from the same place.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool AtEnd() const { return p_ >= s_.size(); }
  size_t Pos() const { return p_; }

  void Blanks() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }

  // Up to four decimal digits after optional blanks; digits receives their count.
  bool Number(int& value, int& digits) {
    Blanks();
    value = 0;
    digits = 0;
    // The limit of four digits keeps value at 9999 or less, so it cannot overflow. A fifth digit
    // stays unread, and the next step has to deal with it.
    while (p_ < s_.size() && digits < 4 && s_[p_] >= '0' && s_[p_] <= '9') {
      value = value * 10 + (s_[p_] - '0');
      ++p_;
      ++digits;
    }
    return digits > 0;
  }

  bool Char(char c) {
    Blanks();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }

  bool Text(std::string_view what) {
    Blanks();
    // An empty setting must not match, or it would succeed at any position and mark every time as
    // AM.
    if (!what.empty() && s_.size() - p_ >= what.size() && SameText(s_.substr(p_, what.size()), what)) {
      p_ += what.size();
      return true;
    }
    return false;
  }

  // 0 for AM, 12 for PM, -1 when neither follows.
  int AmPm(const TFormatSettings& fs) {
    if (Text(fs.TimeAMString) || Text("AM")) return 0;
    if (Text(fs.TimePMString) || Text("PM")) return 12;
    return -1;
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
};

int CurrentYear() {
  std::uint16_t y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

// Reads two or three numbers and leaves whatever follows for the caller to judge. Whether the day
// exists is left to TryEncodeDate.
bool ScanDate(Scanner& sc, TDateTime& date, const TFormatSettings& fs) {
  int n1, n2, n3, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  DateOrder order = GetDateOrder(fs.ShortDateFormat);
  int y, m, d, year_digits;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    switch (order) {
      case doMDY:
        y = n3, year_digits = l3, m = n1, d = n2;
        break;
      case doDMY:
        y = n3, year_digits = l3, d = n1, m = n2;
        break;
      default:
        y = n1, year_digits = l1, m = n2, d = n3;
        break;
    }
    // The number of digits typed decides, not the value: 24 is placed in a century, while 0024
    // stays year 24.
    if (year_digits <= 2) {
      int current = CurrentYear();
      int window = fs.TwoDigitYearCenturyWindow;
      // base is the earliest year a short year can mean. With current year 2024 and window 50,
      // base is 1974: 80 becomes 1980, while 24 becomes 1924, lies below base and moves to 2024. A
      // window of 0 keeps the century of the current year.
      int base = current - window;
      y += base / 100 * 100;
      if (window > 0 && y < base) y += 100;
    }
  } else {
    // Without a third number the current year is used, and year-first order reads the two as month
    // and day.
    y = CurrentYear();
    if (order == doDMY) {
      d = n1, m = n2;
    } else {
      m = n1, d = n2;
    }
  }
  // Trailing blanks are skipped so that the caller's AtEnd test accepts them.
  sc.Blanks();
  return TryEncodeDate(y, m, d, date);
}

bool ScanTime(Scanner& sc, TDateTime& time, const TFormatSettings& fs) {
  // The marker may stand before or after the time. The second look happens only if the first found
  // none, so in "AM 5 PM" the PM stays unread and the caller refuses the text.
  int base_hour = sc.AmPm(fs);
  int hour, min = 0, sec = 0, msec = 0, digits;
  if (!sc.Number(hour, digits)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min, digits)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec, digits)) return false;
      if (sc.Char(fs.DecimalSeparator) && !sc.Number(msec, digits)) return false;
    }
  }
  if (base_hour < 0) base_hour = sc.AmPm(fs);
  if (base_hour >= 0) {
    // With a marker the hour must be 1 to 12. 12 counts as 0 before the offset is added, so 12 AM
    // is 0, 12 PM is 12 and 3 PM is 15.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base_hour;
  }
  sc.Blanks();
  return TryEncodeTime(hour, min, sec, msec, time);
}

[[noreturn]] void Invalid(const char* what, std::string_view s) {
  // The view need not end in a null character, so it is copied to a string before c_str is taken.
  throw EConvertError(Format("'%s' is not a valid %s", std::string(s).c_str(), what));
}

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s);
  // Parsing into a local keeps value unchanged when the text is refused.
  TDateTime d;
  if (!ScanDate(sc, d, fs) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s);
  TDateTime t;
  if (!ScanTime(sc, t, fs) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s);
  TDateTime d, t = 0;
  // A date alone leaves t at 0. The time scan continues with the same scanner, from where the date
  // ended.
  if (ScanDate(sc, d, fs) && (sc.AtEnd() || (ScanTime(sc, t, fs) && sc.AtEnd()))) {
    value = ComposeDateTime(d, t);
    return true;
  }
  // Text that is not a date, with or without a time, is read again from its start as a time alone.
  return TryStrToTime(s, value, fs);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  // Invalid never returns, so v is read only after a successful parse has set it.
  if (!TryStrToDate(s, v, fs)) Invalid("date", s);
  return v;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) Invalid("time", s);
  return v;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) Invalid("date and time", s);
  return v;
}

TDateTime StrToDateDef(std::string_view s, TDateTime def, const TFormatSettings& fs) {
  TDateTime v;
  // Any refused text gives def, with no exception for bad input, so the caller cannot tell a
  // failure from text that means def.
  return TryStrToDate(s, v, fs) ? v : def;
}

TDateTime StrToTimeDef(std::string_view s, TDateTime def, const TFormatSettings& fs) {
  TDateTime v;
  return TryStrToTime(s, v, fs) ? v : def;
}

TDateTime StrToDateTimeDef(std::string_view s, TDateTime def, const TFormatSettings& fs) {
  TDateTime v;
  return TryStrToDateTime(s, v, fs) ? v : def;
}

}  // namespace rtl
