/*
 * Converts between calendar parts, TDateTime and TTimeStamp, with month arithmetic and clock
 * reading on top. Encoding a date goes through DaysFromCivil; decoding first rounds to whole
 * milliseconds in DateTimeToTimeStamp and then runs CivilFromDays, so date, time and weekday agree
 * on which side of midnight a value falls. ComposeDateTime joins a day and a time under the sign
 * rule for negative days, and the replacing, month and clock functions go through it.
 */
#include "platform/rtl/datetime.h"

#include <time.h>

#include <cmath>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

namespace {

// Days from 1 January 0001 (day 0) to y-m-d, proleptic Gregorian.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that the leap day falls at the very end of a year and month
  // lengths follow one formula. For 2004-03-05: era 5, yoe 4, doy 4, doe 1465, giving 730485 +
  // 1465 - 306 = 731644.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // era * 146097 + doe counts from 0000-03-01; 0001-01-01 is day 306 of that count.
  return era * 146097 + static_cast<std::int64_t>(doe) - 306;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 306;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days gathered so far before dividing by 365; otherwise the last day of a leap
  // year would spill into the next year. Day 731644 gives doe 1465, (1465 - 1) / 365 = 4 and doy
  // 4, which is 5 March 2004.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// TDateTime bounds of 0001-01-01 and 9999-12-31 23:59:59.999.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958465.99999999;

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int DaysInMonth(TDateTime value) {
  std::uint16_t y, m, d;
  DecodeDate(value, y, m, d);
  return DaysInAMonth(y, m);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) {
    return false;
  }
  // DaysFromCivil counts from 0 and TTimeStamp.Date from 1, hence the + 1 before DateDelta is
  // taken off: 731644 + 1 - 693594 = 38051 for 5 March 2004.
  result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + 1 -
                               DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000) {
    return false;
  }
  result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError("Invalid argument to time encode");
  return result;
}

bool DecodeDateFully(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                     std::uint16_t& dow) {
  year = month = day = dow = 0;
  // The negated test also turns away NaN. The day of slack is needed at the lower end, where noon
  // of 1 January 0001 is -693593.5; the exact limits are checked after rounding to milliseconds.
  if (!(value >= kMinDateTime - 1 && value <= kMaxDateTime + 1)) return false;
  TTimeStamp ts = DateTimeToTimeStamp(value);
  if (ts.Date <= 0) return false;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(ts.Date - 1, y, m, d);
  if (y < 1 || y > 9999) return false;
  year = static_cast<std::uint16_t>(y);
  month = static_cast<std::uint16_t>(m);
  day = static_cast<std::uint16_t>(d);
  // Day 1 (0001-01-01) was a Monday.
  dow = static_cast<std::uint16_t>(ts.Date % 7 + 1);
  return IsLeapYear(year);
}

void DecodeDate(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) {
  std::uint16_t dow;
  DecodeDateFully(value, year, month, day, dow);
}

void DecodeTime(TDateTime value, std::uint16_t& hour, std::uint16_t& min, std::uint16_t& sec,
                std::uint16_t& msec) {
  hour = min = sec = msec = 0;
  if (!std::isfinite(value)) return;
  // For 14:07:09.045 t is 50829045: 14 whole hours, 847 whole minutes of which 847 % 60 = 7
  // remain, then 9 s and 45 ms.
  std::int32_t t = DateTimeToTimeStamp(value).Time;
  hour = static_cast<std::uint16_t>(t / 3600000);
  min = static_cast<std::uint16_t>(t / 60000 % 60);
  sec = static_cast<std::uint16_t>(t / 1000 % 60);
  msec = static_cast<std::uint16_t>(t % 1000);
}

int DayOfWeek(TDateTime value) {
  TTimeStamp ts = DateTimeToTimeStamp(value);
  int r = ts.Date % 7;
  // The remainder of a negative Date is negative in C++; the shift keeps the result within 1..7.
  if (r < 0) r += 7;
  return r + 1;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp ts{0, 0};
  // Outside the representable span (or NaN) there is no meaningful stamp.
  if (!(std::fabs(value) < 2.0e9)) return ts;  // Date must stay within 32 bits
  // Rounding the whole value before splitting lets a time that rounds up to midnight carry into
  // the day. For -1.25 ms is -108000000, so days is -1 and time 21600000 (06:00).
  std::int64_t ms = std::llround(value * MSecsPerDay);
  std::int64_t days = ms / MSecsPerDay;  // truncates toward zero, as the sign convention wants
  std::int64_t time = (ms < 0 ? -ms : ms) % MSecsPerDay;
  ts.Date = static_cast<std::int32_t>(DateDelta + days);
  ts.Time = static_cast<std::int32_t>(time);
  return ts;
}

static void ValidateTimeStamp(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0) {
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", stamp.Time, stamp.Date));
  }
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  ValidateTimeStamp(stamp);
  // The cast comes before the multiplication because a day count times MSecsPerDay soon exceeds 32
  // bits.
  double day_ms = static_cast<double>(stamp.Date - DateDelta) * MSecsPerDay;
  return (day_ms >= 0 ? day_ms + stamp.Time : day_ms - stamp.Time) / MSecsPerDay;
}

std::int64_t TimeStampToMSecs(const TTimeStamp& stamp) {
  ValidateTimeStamp(stamp);
  return static_cast<std::int64_t>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(std::int64_t msecs) {
  std::int64_t days = msecs / MSecsPerDay;
  if (msecs < 0 || days > INT32_MAX) {
    throw EConvertError(Format("'%lld' is not a valid timestamp", static_cast<long long>(msecs)));
  }
  return TTimeStamp{static_cast<std::int32_t>(msecs % MSecsPerDay), static_cast<std::int32_t>(days)};
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }

TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  double day = std::trunc(date);
  double t = TimeOf(time);
  return day < 0 ? day - t : day + t;
}

void ReplaceTime(TDateTime& value, TDateTime new_time) { value = ComposeDateTime(value, new_time); }

void ReplaceDate(TDateTime& value, TDateTime new_date) { value = ComposeDateTime(new_date, value); }

TDateTime IncMonth(TDateTime value, int months) {
  std::uint16_t y, m, d;
  DecodeDate(value, y, m, d);
  if (y == 0) throw EConvertError("Invalid argument to date encode");
  // Numbers months from year 0 so that years carry by plain division: March 2004 less 13 months is
  // 24048 + 2 - 13 = 24037, which is year 2003 and month 2.
  std::int64_t total = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
  std::int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
  int month = static_cast<int>(total - year * 12) + 1;
  if (year < 1 || year > 9999) throw EConvertError("Invalid argument to date encode");
  int day = d;
  int last = DaysInAMonth(static_cast<int>(year), month);
  if (day > last) day = last;
  // Only the fraction of value is used; composing anew sets its sign for the new day, which
  // matters when the step crosses 30 December 1899.
  return ComposeDateTime(EncodeDate(static_cast<int>(year), month, day), value);
}

TDateTime Now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  // localtime_r counts years from 1900 and months from 0. A leap second reported as 60 is held at
  // 59, since EncodeTime would throw.
  return ComposeDateTime(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                                    static_cast<int>(now.tv_nsec / 1000000)));
}

// Date and Time each read the clock anew; a caller needing a matching pair should split one Now().
TDateTime Date() { return DateOf(Now()); }

TDateTime Time() { return TimeOf(Now()); }

}  // namespace rtl
