/*
 * Computes unit counts between two moments, weekday and ISO week positions, and the parts of a
 * millisecond count. The Between routines share MSecsBetween, which works in whole milliseconds,
 * and divide its result by their unit. The ISO week routines build on IsoDayOfWeek: it places the
 * Monday of week 1, from which IsoWeekOfYear counts days.
 */
#include "db/engine/text/date_arithmetic.h"

#include <cmath>

namespace tarn {
namespace {

constexpr std::int64_t kMSecsPerYear = 31536000000LL;
constexpr std::int64_t kMSecsPerDay = 86400000LL;
constexpr std::int64_t kMSecsPerHour = 3600000LL;
constexpr std::int64_t kMSecsPerMinute = 60000LL;

// Exact difference a - b in milliseconds of the two moments' time stamps.
std::int64_t MSecsBetween(rtl::TDateTime a, rtl::TDateTime b) {
  rtl::TTimeStamp ta = rtl::DateTimeToTimeStamp(a);
  rtl::TTimeStamp tb = rtl::DateTimeToTimeStamp(b);
  std::int64_t d = static_cast<std::int64_t>(ta.Date) - tb.Date;
  std::int64_t m = static_cast<std::int64_t>(ta.Time) - tb.Time;
  // The two parts may differ in sign. From 23:30 to the next midnight, d is 1 and m is -84600000,
  // which gives 1800000 ms, or thirty minutes.
  return d * kMSecsPerDay + m;
}

int Year(rtl::TDateTime date) {
  std::uint16_t y, m, d;
  rtl::DecodeDate(date, y, m, d);
  return y;
}

}  // namespace

std::int64_t SecondsBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b) { return MSecsBetween(a, b) / 1000; }
std::int64_t HoursBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b) { return MSecsBetween(a, b) / kMSecsPerHour; }
std::int64_t DaysBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b) { return MSecsBetween(a, b) / kMSecsPerDay; }
std::int64_t WeeksBetweenDateTimes(rtl::TDateTime a, rtl::TDateTime b) {
  return MSecsBetween(a, b) / (7 * kMSecsPerDay);
}

bool IsNthWeekdayOfMonth(std::uint8_t mode, int weekday, rtl::TDateTime date) {
  std::uint16_t year, month, day;
  rtl::DecodeDate(date, year, month, day);
  // Year 0 means that the value has no calendar date, so there is no month to walk through.
  if (year == 0) return false;
  const int length = rtl::DaysInAMonth(year, month);
  auto weekday_of = [&](int d) { return rtl::DayOfWeek(rtl::EncodeDate(year, month, d)); };
  if (mode >= 32 && mode <= 35) {
    // Modes 32 to 35 become 1 to 4. For 10 March 2024 with mode 33 and weekday 1, the Sundays 3
    // and 10 are counted, and the second equals the day.
    const int wanted = mode - 31;
    int count = 0;
    for (int d = 1; d <= length; ++d) {
      if (weekday_of(d) != weekday) continue;
      if (++count == wanted) return d == day;
    }
    return false;
  }
  if (mode == 36) {
    // Walking back from the month's end makes the first hit the last such weekday.
    for (int d = length; d >= 1; --d)
      if (weekday_of(d) == weekday) return d == day;
  }
  return false;
}

int IsoDayOfWeek(rtl::TDateTime date) {
  int dow = rtl::DayOfWeek(date) - 1;
  return dow == 0 ? 7 : dow;
}

std::int64_t DayOfYearOf(rtl::TDateTime date) {
  const rtl::TDateTime first = rtl::EncodeDate(Year(date), 1, 1);
  // Both sides lose their time of day, and the 1 added makes 1 January day 1.
  return static_cast<std::int64_t>(std::trunc(date)) - static_cast<std::int64_t>(std::trunc(first)) + 1;
}

rtl::TDateTime IsoWeekOneStart(int year) {
  rtl::TDateTime jan1 = rtl::EncodeDate(year, 1, 1);
  int iso = IsoDayOfWeek(jan1);                              // 1 = Monday
  rtl::TDateTime monday = jan1 + (iso == 1 ? 0 : 8 - iso);   // first Monday on or after
  // Week 1 is the week containing 4 January. For 2010, 1 January is a Friday (5), so Monday is the
  // 4th and stands. For 2009 it is a Thursday (4), so Monday is the 5th, and a week back gives 29
  // December 2008.
  if (monday <= rtl::EncodeDate(year, 1, 4)) return monday;
  return monday - 7;
}

int IsoWeekOfYear(rtl::TDateTime date) {
  const rtl::TDateTime day = std::trunc(date);
  const int year = Year(day);
  rtl::TDateTime start;
  // The last days of December may belong to the next year's week 1, and the first days of January
  // to the previous year's last week. The limits 9999 and 1 keep the neighbouring year within what
  // can be encoded.
  if (year < 9999 && date >= IsoWeekOneStart(year + 1))
    start = IsoWeekOneStart(year + 1);
  else if (date >= IsoWeekOneStart(year) || year <= 1)
    start = IsoWeekOneStart(year);
  else
    start = IsoWeekOneStart(year - 1);
  // k is the day's number counted from 1. For 3 January 2010 the start is 29 December 2008, so k
  // is 371 and the week 371 / 7 = 53.
  std::uint16_t k = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(day - start + 1)));
  return k % 7 == 0 ? k / 7 : k / 7 + 1;
}

// Each routine removes the larger units with % before dividing by its own, so the six results add
// up to the input. A negative count gives parts that are negative or zero.
std::int64_t YearsFromMSecs(std::int64_t ms) { return ms / kMSecsPerYear; }
std::int64_t DaysFromMSecs(std::int64_t ms) { return (ms % kMSecsPerYear) / kMSecsPerDay; }
std::int64_t HoursFromMSecs(std::int64_t ms) { return (ms % kMSecsPerYear % kMSecsPerDay) / kMSecsPerHour; }
std::int64_t MinsFromMSecs(std::int64_t ms) {
  return (ms % kMSecsPerYear % kMSecsPerDay % kMSecsPerHour) / kMSecsPerMinute;
}
std::int64_t SecsFromMSecs(std::int64_t ms) {
  return (ms % kMSecsPerYear % kMSecsPerDay % kMSecsPerHour % kMSecsPerMinute) / 1000;
}
std::int32_t MSecsFromMSecs(std::int64_t ms) {
  return static_cast<std::int32_t>(ms % kMSecsPerYear % kMSecsPerDay % kMSecsPerHour % kMSecsPerMinute % 1000);
}

int CurrentYear() { return Year(rtl::Date()); }

}  // namespace tarn
