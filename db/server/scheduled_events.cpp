/*
 * Decides from an event's settings and last run whether it is due at a given moment. EventDue
 * finds the run day, turns down a moment outside either window, then applies the rule of the
 * event's kind. Moments are doubles counting days, with the time of day as the fraction; the
 * helpers turn them into whole days and milliseconds. No state is kept here, so the rules hold
 * only if runs are recorded in LastRun.
 */
#include "db/server/scheduled_events.h"

#include <cmath>
#include <cstdint>

#include "platform/rtl/datetime.h"

namespace tarn {

namespace {

constexpr int64_t kMsPerDay = 86400000;

int64_t DayOf(double t) { return static_cast<int64_t>(std::floor(t + 1e-9)); }
int64_t MsOfDay(double t) {
  // Rounding can reach 86400000 just before midnight; the cap at 86399999 keeps the result within
  // the day.
  const int64_t ms = static_cast<int64_t>(std::llround((t - std::floor(t)) * kMsPerDay));
  return ms >= kMsPerDay ? kMsPerDay - 1 : ms;
}

bool SpansMidnight(const TConfigEvent& e) { return MsOfDay(e.EndTime) < MsOfDay(e.StartTime); }

bool InTimeWindow(const TConfigEvent& e, double now) {
  const int64_t t = MsOfDay(now), start = MsOfDay(e.StartTime), end = MsOfDay(e.EndTime);
  if (start <= end) return t >= start && t <= end;
  return t >= start || t <= end;
}

// The day a run at now belongs to: a window that spans midnight belongs to
// the day it started on.
int64_t RunDay(const TConfigEvent& e, double now) {
  const int64_t day = DayOf(now);
  if (SpansMidnight(e) && MsOfDay(now) <= MsOfDay(e.EndTime)) return day - 1;
  return day;
}

// Takes the run day: a 22:00 to 02:00 window that opened on the end date still holds at 01:00 the
// day after.
bool InDateWindow(const TConfigEvent& e, int64_t day) {
  return day >= DayOf(e.StartDate) && day <= DayOf(e.EndDate);
}

// Whole units between the last run and now; never negative.
int64_t WholeUnitsSince(double last, double now, double unit_days) {
  if (now < last) return 0;
  // The small addition keeps a quotient such as 0.9999999999, left by floating-point arithmetic,
  // from counting as 0 units.
  return static_cast<int64_t>(std::floor((now - last) / unit_days + 1e-9));
}

// Day of week of a day number: 0 Sunday .. 6 Saturday (day 0 was a Saturday).
int WeekdayOf(int64_t day) { return static_cast<int>(((day % 7) + 7 + 6) % 7); }

// DayOfMonth 1 to 31 is a fixed date; 32 to 35 pick the first to fourth WeekdayInMonth (1 Sunday
// to 7 Saturday), 36 the last.
bool MonthDayMatches(const TConfigEvent& e, int64_t day) {
  uint16_t year, month, dom;
  rtl::DecodeDate(static_cast<double>(day), year, month, dom);
  if (!e.Months[month - 1]) return false;
  if (e.DayOfMonth >= 1 && e.DayOfMonth <= 31) return dom == e.DayOfMonth;
  if (e.DayOfMonth < 32 || e.DayOfMonth > 36) return false;
  if (e.WeekdayInMonth < 1 || e.WeekdayInMonth > 7) return false;
  if (WeekdayOf(day) != e.WeekdayInMonth - 1) return false;
  if (e.DayOfMonth == 36) return dom + 7 > rtl::DaysInAMonth(year, month);
  return (dom - 1) / 7 == e.DayOfMonth - 32;
}

}  // namespace

bool EventDue(const TConfigEvent& e, double now) {
  const int64_t run_day = RunDay(e, now);
  if (!InTimeWindow(e, now) || !InDateWindow(e, run_day)) return false;
  const bool never = e.LastRun == 0;
  const bool ran_on_run_day = !never && DayOf(e.LastRun) == run_day;
  switch (e.RunType) {
    case TScheduleKind::Once:
      return never;
    case TScheduleKind::Hourly:
      return never || WholeUnitsSince(e.LastRun, now, 1.0 / 24) >= e.Interval;
    case TScheduleKind::Daily:
      return never || WholeUnitsSince(e.LastRun, now, 1.0) >= e.Interval;
    case TScheduleKind::Weekly: {
      if (!e.DaysOfWeek[static_cast<std::size_t>(WeekdayOf(run_day))] || ran_on_run_day) return false;
      if (never) return true;
      const int64_t last_day = DayOf(e.LastRun);
      // Compares the Sundays that begin both weeks: last run Wednesday 4 March 2026 (Sunday the
      // 1st), run day Monday the 9th (Sunday the 8th), so 7 / 7 = 1 week.
      const int64_t weeks = ((run_day - WeekdayOf(run_day)) - (last_day - WeekdayOf(last_day))) / 7;
      return weeks == 0 || weeks >= e.Interval;
    }
    case TScheduleKind::Monthly:
      return !ran_on_run_day && MonthDayMatches(e, run_day);
  }
  return false;
}

}  // namespace tarn
