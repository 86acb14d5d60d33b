// TDateTime and TTimeStamp: the two forms of a point in time.
//
// TDateTime is a double counting days since 30 December 1899; its fraction is
// the time of day.  Before that day the value is negative but the time of day
// still counts forward: -1.25 is 29 December 1899 06:00 (day -1, a quarter day),
// so the time part is always the absolute value of the fraction.
// TTimeStamp splits the same moment into Date (days since 1 January of year 1,
// plus 1: that day is 1 and 30 December 1899 is 693,594) and Time (milliseconds
// since midnight).  Dates are in the proleptic Gregorian calendar, years 1..9999.
// Encoders raise EConvertError "Invalid argument to date encode" / "Invalid
// argument to time encode"; the Try forms return false instead.  Now, Date and
// Time read the local clock.
#pragma once

#include <cstdint>

namespace rtl {

using TDateTime = double;

struct TTimeStamp {
  std::int32_t Time;  // milliseconds since midnight
  std::int32_t Date;  // one plus the number of days since 1 January 0001
};

inline constexpr std::int32_t HoursPerDay = 24;
inline constexpr std::int32_t MinsPerDay = HoursPerDay * 60;
inline constexpr std::int32_t SecsPerDay = MinsPerDay * 60;
inline constexpr std::int32_t MSecsPerDay = SecsPerDay * 1000;
// TTimeStamp.Date of 30 December 1899 (TDateTime 0).
inline constexpr std::int32_t DateDelta = 693594;
// TDateTime of 1 January 1970.
inline constexpr std::int32_t UnixDateDelta = 25569;

bool IsLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);
int DaysInMonth(TDateTime value);

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Year, month and day of value; all 0 when value lies outside years 1..9999.
void DecodeDate(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day);
void DecodeTime(TDateTime value, std::uint16_t& hour, std::uint16_t& min, std::uint16_t& sec,
                std::uint16_t& msec);
// Also yields the weekday (1 = Sunday); returns whether the year is a leap year.
bool DecodeDateFully(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                     std::uint16_t& dow);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// Rounds value to the nearest millisecond.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'%d.%d' is not a valid timestamp" (Time.Date) when Time
// is outside 0..86,399,999 or Date is below 1.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
std::int64_t TimeStampToMSecs(const TTimeStamp& stamp);
// Raises EConvertError "'%lld' is not a valid timestamp" for a negative count.
TTimeStamp MSecsToTimeStamp(std::int64_t msecs);

// The day part (truncated toward zero) and the time-of-day part (0 <= t < 1).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// Combines a date and a time of day by the sign convention above.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Keeps the time of value and takes the date of new_date (or the reverse).
void ReplaceDate(TDateTime& value, TDateTime new_date);
void ReplaceTime(TDateTime& value, TDateTime new_time);
// Adds months, cutting the day to the target month's length; keeps the time.
TDateTime IncMonth(TDateTime value, int months = 1);

TDateTime Now();
TDateTime Date();
TDateTime Time();

}  // namespace rtl
