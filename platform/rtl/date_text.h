// Dates and times as text, formatted and read with a TFormatSettings.
//
// FormatDateTime codes (letters in any case):
//   c            short date, then " " and the long time unless the time is 00:00:00
//   d dd         day without / with leading zero;  ddd dddd  short / long day name
//   ddddd dddddd short / long date format
//   m mm         month (minute when it follows an h or hh);  mmm mmmm  month names
//   yy yyyy      two- / four-digit year
//   h hh         hour (12-hour clock when an am/pm code follows before the next h)
//   n nn  s ss   minute, second;  z zzz  milliseconds
//   t tt         short / long time format
//   am/pm a/p    the letters as written in the format;  ampm  TimeAMString/TimePMString
//   / :          DateSeparator, TimeSeparator;  "…" '…'  literal text
// An empty format means "c".
//
// The readers take the order of day, month and year from ShortDateFormat (the
// first of d, m and y decides: M/D/Y, D/M/Y or Y/M/D), numbers separated by
// DateSeparator (a missing year is the current one; a two-digit year is placed
// by TwoDigitYearCenturyWindow), and times "h[:n[:s[.z]]]" with TimeSeparator
// and an optional AM/PM before or after.  Failures raise EConvertError "'%s' is
// not a valid date" / "... time" / "... date and time"; the Try forms return false.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& fs = DefaultFormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& value,
                      const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateDef(std::string_view s, TDateTime def, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTimeDef(std::string_view s, TDateTime def, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def,
                           const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace rtl
