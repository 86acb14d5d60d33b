// Date and duration arithmetic of scheduled events and SQL functions.
//
// Dates are TDateTime values (days since 30 December 1899, fraction = time of
// day).  The *Between routines count whole units from b to a (a - b), truncated
// toward zero, from the exact millisecond difference of the two moments.  This
// mends a per-part count (hours of a minus hours of b plus 24 x the days
// between, and the like), which takes 23:30 -> 00:00 for one hour and one day;
// here it is 0 hours and 0 days.
// Weekdays: the platform numbering is Sunday = 1 .. Saturday = 7, ISO is
// Monday = 1 .. Sunday = 7.  The *FromMSecs routines split a millisecond count
// into 365-day years, days, hours, minutes, seconds and milliseconds.
#pragma once

#include <cstdint>

#include "platform/rtl/datetime.h"

namespace tarn {

std::int64_t SecondsBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b);
std::int64_t HoursBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b);
std::int64_t DaysBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b);
std::int64_t WeeksBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b);

// Modes 32..35: the date is the first..fourth such weekday of its month;
// 36: the last one; any other mode: False.  weekday uses Sunday = 1.
bool IsNthWeekdayOfMonth(std::uint8_t mode, int weekday, rtl::TDateTime date);

int IsoDayOfWeek(rtl::TDateTime date);
std::int64_t DayOfYearOf(rtl::TDateTime date);
// The Monday that starts ISO week 1 of the year.
rtl::TDateTime IsoWeekOneStart(int year);
// 1..53.
int IsoWeekOfYear(rtl::TDateTime date);

std::int64_t YearsFromMSecs(std::int64_t ms);
std::int64_t DaysFromMSecs(std::int64_t ms);
std::int64_t HoursFromMSecs(std::int64_t ms);
std::int64_t MinsFromMSecs(std::int64_t ms);
std::int64_t SecsFromMSecs(std::int64_t ms);
std::int32_t MSecsFromMSecs(std::int64_t ms);

// The year of today's date.
int CurrentYear();

}  // namespace tarn
