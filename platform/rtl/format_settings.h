// TFormatSettings: separators, formats and names for number, currency and date
// text, and the process-wide default set.
//
// The defaults are fixed English (United States) values; the process never
// reads the C library's locale.  Every number and date routine takes a
// settings argument that defaults to DefaultFormatSettings().  Code that changes
// the default set (the engine switching decimal separators) does so through
// MutableDefaultFormatSettings() while holding DefaultFormatSettingsMutex();
// code running beside such a change takes a copy with SnapshotFormatSettings().
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace rtl {

struct TFormatSettings {
  // Currency: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  std::uint8_t CurrencyFormat = 0;
  // Negative currency: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$",
  // 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1",
  // 13 "1- $", 14 "($ 1)", 15 "(1 $)".
  std::uint8_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::uint8_t CurrencyDecimals = 2;
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string CurrencyString = "$";
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {"January", "February", "March",     "April",
                                                "May",     "June",     "July",      "August",
                                                "September", "October", "November", "December"};
  // Index 0 is Sunday.
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
  // A two-digit year y is read as the year within the 100 years that end
  // TwoDigitYearCenturyWindow years after the current year (0: current century).
  std::uint16_t TwoDigitYearCenturyWindow = 50;
};

const TFormatSettings& DefaultFormatSettings();
TFormatSettings& MutableDefaultFormatSettings();
std::mutex& DefaultFormatSettingsMutex();
// A copy of the default set, taken under the mutex.
TFormatSettings SnapshotFormatSettings();
// The current date and time as text, in a snapshot of the format settings.
std::string NowText();

}  // namespace rtl
