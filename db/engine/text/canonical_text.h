// Canonical text forms: the one locale-independent way the engine writes and
// reads dates, times, timestamps, booleans and numbers as text (defaults and
// limits of field definitions, SQL and expression constants, table upgrade,
// import conversions).
//
//   date       written "yyyy-mm-dd"; read as year "-" month "-" day, each a
//              decimal integer of any width
//   time       written "hh:nn", then ":ss" and ".z" (milliseconds, unpadded)
//              when there are seconds or milliseconds; the 12-hour form writes
//              the hour 1..12 and " AM" / " PM".  Read: "h:n[:s[.z]]" with "AM"
//              or "PM" anywhere (any case) for the 12-hour form
//   timestamp  date " " time; a text without a blank is a time when it holds
//              ":" and a date otherwise
//   boolean    written "True" / "False"; read in any case
//   numbers    "." as the decimal separator, whatever the process settings
//
// Milliseconds are written whenever they are not 0, so every time written reads
// back to the same value.  Readers raise rtl::EConvertError with the whole text:
// "'%s' is not a valid date" / "... time" / "... date and time" / "... boolean";
// the number readers pass on the conversion error of the number routines.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"

namespace tarn {

std::string DateToCanonicalText(rtl::TDateTime date);
// The 12-hour form unless h24 is set.
std::string TimeToCanonicalText(bool h24, rtl::TDateTime time);
std::string DateTimeToCanonicalText(bool h24, rtl::TDateTime timestamp);
std::string BooleanToCanonicalText(bool value);
std::string FloatToCanonicalText(double value);
std::string CurrencyToCanonicalText(rtl::Currency value);

rtl::TDateTime CanonicalTextToDate(std::string_view text);
rtl::TDateTime CanonicalTextToTime(std::string_view text);
rtl::TDateTime CanonicalTextToDateTime(std::string_view text);
bool CanonicalTextToBoolean(std::string_view text);
double CanonicalTextToFloat(std::string_view text);
rtl::Currency CanonicalTextToCurrency(std::string_view text);

// Raises rtl::EConvertError with the printf-formatted message.
[[noreturn]] void RaiseConvertError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarn
