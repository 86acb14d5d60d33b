// Conversions between texts in caller-chosen formats and the stored forms of
// date, time, timestamp, float and BCD fields (delimited import and export),
// and of canonical texts into stored forms (the expression language).
//
// Stored forms: date int32 day number (1 = 0001-01-01, 693,594 = 1899-12-30);
// time int32 milliseconds of the day; timestamp double milliseconds since
// 0001-01-01 (day number x 86,400,000 + milliseconds); float double; BCD the
// 34-byte TBcd with the field's decimal places.
//
// Each routine works in place on one buffer: a zero-terminated text is read from
// it and the stored value written over it, or the value read and its text
// written over it (cut to buffer_size - 1 characters and terminated).  They
// never raise: parsing reports False and stores the form of date-time 0 (or 0
// for numbers), formatting reports False and leaves an empty text.  Other
// engine data types are left alone and give True.
//
// Date formats: the first of the letters D, M, Y (either case) fills slot 1,
// each different letter the next; blanks and repeats are ignored; the first
// other character separates the parts.  Time formats: H, M, S, Z likewise, with
// "AM" / "PM" (A or P followed by M) switching to the 12-hour clock; a "." may
// separate milliseconds when no separator is left.  A year of at most two
// digits is placed by the two-digit-year window of the process settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/datetime.h"

namespace tarn {

inline constexpr std::size_t kDefaultValueTextSize = 256;

// n when it is a multiple of block_size, else the next multiple (n for 0).
std::int64_t RoundUpToMultiple(std::int64_t n, std::int64_t block_size);

bool ParseCanonicalDateTimeValue(void* buffer, std::uint8_t data_type,
                                 std::size_t buffer_size = kDefaultValueTextSize);
bool ParseFormattedDateTimeValue(void* buffer, std::uint8_t data_type, std::string_view date_format,
                                 std::string_view time_format, std::size_t buffer_size = kDefaultValueTextSize);
bool FormatDateTimeValue(void* buffer, std::uint8_t data_type, std::string_view date_format,
                         std::string_view time_format, std::size_t buffer_size = kDefaultValueTextSize);
bool ParseFormattedNumberValue(void* buffer, std::uint8_t data_type, int decimals, char decimal_separator,
                               std::size_t buffer_size = kDefaultValueTextSize);
bool FormatNumberValue(void* buffer, std::uint8_t data_type, char decimal_separator,
                       std::size_t buffer_size = kDefaultValueTextSize);

// Raise rtl::EConvertError "'%s' is not a valid date" / "... time" /
// "... date and time" on invalid text.
rtl::TDateTime DateFromFormattedText(std::string_view text, std::string_view date_format);
rtl::TDateTime TimeFromFormattedText(std::string_view text, std::string_view time_format);
rtl::TDateTime DateTimeFromFormattedText(std::string_view text, std::string_view date_format,
                                         std::string_view time_format);

// A year written with at most two digits, completed with pivot current_year -
// window: year + (pivot div 100) x 100, and 100 more when window is not 0 and
// the result is below the pivot.
int CompleteTwoDigitYear(int year, int current_year, int window);

}  // namespace tarn
