/*
 * Pins down the date routines with fixed calendar dates, chosen mostly where a rule changes:
 * midnight, month ends, the turn of the ISO year and the last millisecond of a 365-day year. The
 * tables list inputs beside the expected result, and a failing row prints its inputs.
 */
#include "db/engine/text/date_arithmetic.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

using rtl::EncodeDate;
using rtl::EncodeTime;

TEST(DateArithmeticTest, BetweenRoutinesTruncateTheExactDifference) {
  const rtl::TDateTime base = EncodeDate(2024, 5, 1) + EncodeTime(10, 0, 0, 0);
  const rtl::TDateTime later = base + EncodeTime(0, 0, 1, 500);
  EXPECT_EQ(SecondsBetweenDateTimes(later, base), 1);
  // -1500 ms gives -1, since division drops the fraction toward zero; rounding down would give -2.
  EXPECT_EQ(SecondsBetweenDateTimes(base, later), -1);
  // 1.5 seconds across midnight is still one whole second.
  const rtl::TDateTime before_midnight = EncodeDate(2024, 5, 1) + EncodeTime(23, 59, 59, 0);
  const rtl::TDateTime after_midnight = EncodeDate(2024, 5, 2) + EncodeTime(0, 0, 0, 500);
  EXPECT_EQ(SecondsBetweenDateTimes(after_midnight, before_midnight), 1);
  // Half an hour across midnight is no whole hour and no whole day.
  const rtl::TDateTime half_past_eleven = EncodeDate(2024, 5, 1) + EncodeTime(23, 30, 0, 0);
  EXPECT_EQ(HoursBetweenDateTimes(EncodeDate(2024, 5, 2), half_past_eleven), 0);
  EXPECT_EQ(DaysBetweenDateTimes(EncodeDate(2024, 5, 2), half_past_eleven), 0);
  // From 10:00 on 1 May there are 14 hours to midnight, 24 for 2 May and 1 more, which makes 39.
  EXPECT_EQ(HoursBetweenDateTimes(EncodeDate(2024, 5, 3) + EncodeTime(1, 0, 0, 0), base), 39);
  // 09:00 is one hour short of seven full days, so the count is 6. The last check in this test is
  // short of two weeks in the same way, with the sign reversed.
  EXPECT_EQ(DaysBetweenDateTimes(EncodeDate(2024, 5, 8) + EncodeTime(9, 0, 0, 0), base), 6);
  EXPECT_EQ(WeeksBetweenDateTimes(EncodeDate(2024, 5, 15) + EncodeTime(10, 0, 0, 0), base), 2);
  EXPECT_EQ(WeeksBetweenDateTimes(base, EncodeDate(2024, 5, 15) + EncodeTime(9, 0, 0, 0)), -1);
}

TEST(DateArithmeticTest, NthWeekdayOfMonth) {
  // March 2024: Sundays are the 3rd, 10th, 17th, 24th and 31st.
  struct Case {
    std::uint8_t mode;
    int weekday;
    int day;
    bool expected;
  };
  // The 31st is a fifth Sunday: mode 35 rejects it as not the fourth, and mode 36 accepts it as
  // the last. Modes 31 and 37 lie just outside the range and give false even for a first Sunday.
  const Case cases[] = {
      {32, 1, 3, true},   {32, 1, 10, false}, {33, 1, 10, true}, {34, 1, 17, true},
      {35, 1, 24, true},  {35, 1, 31, false}, {36, 1, 31, true}, {36, 1, 24, false},
      {32, 2, 4, true},   {36, 2, 25, true},  {37, 1, 3, false}, {31, 1, 3, false},
  };
  // The mode is cast to int for the message because a std::uint8_t would print as a character.
  for (const Case& c : cases)
    EXPECT_EQ(IsNthWeekdayOfMonth(c.mode, c.weekday, EncodeDate(2024, 3, c.day)), c.expected)
        << int(c.mode) << " " << c.weekday << " " << c.day;
  // December rolls into the next year for the month's length.
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, 3, EncodeDate(2024, 12, 31)));
}

TEST(DateArithmeticTest, IsoWeeksAndDays) {
  struct Case {
    int y, m, d;
    int week;
  };
  // 1 to 3 January 2010 still belong to week 53 of 2009, while 29 December 2008 already opens week
  // 1 of 2009. The year 2015 ends in a week 53 that runs on into 2016.
  const Case cases[] = {
      {2010, 1, 1, 53}, {2010, 1, 3, 53}, {2010, 1, 4, 1}, {2008, 12, 29, 1}, {2008, 12, 28, 52},
      {2009, 12, 31, 53}, {2015, 12, 31, 53}, {2016, 1, 1, 53}, {2021, 1, 4, 1}, {2026, 6, 15, 25},
  };
  // The added 0.75 is 18:00, which must not shift the week.
  for (const Case& c : cases)
    EXPECT_EQ(IsoWeekOfYear(EncodeDate(c.y, c.m, c.d) + 0.75), c.week) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_EQ(IsoWeekOneStart(2010), EncodeDate(2010, 1, 4));
  EXPECT_EQ(IsoWeekOneStart(2009), EncodeDate(2008, 12, 29));
  EXPECT_EQ(IsoDayOfWeek(EncodeDate(2024, 3, 3)), 7);  // Sunday
  EXPECT_EQ(IsoDayOfWeek(EncodeDate(2024, 3, 4)), 1);  // Monday
  // 2024 is a leap year, and noon on its last day does not count as a further day.
  EXPECT_EQ(DayOfYearOf(EncodeDate(2024, 12, 31) + 0.5), 366);
  EXPECT_EQ(DayOfYearOf(EncodeDate(2023, 1, 1)), 1);
}

TEST(DateArithmeticTest, MillisecondSplits) {
  // One millisecond less than 365 days, so the units below the year stand at their highest values
  // and the year count is still 0.
  const std::int64_t ms = 31535999999LL;
  EXPECT_EQ(YearsFromMSecs(ms), 0);
  EXPECT_EQ(DaysFromMSecs(ms), 364);
  EXPECT_EQ(HoursFromMSecs(ms), 23);
  EXPECT_EQ(MinsFromMSecs(ms), 59);
  EXPECT_EQ(SecsFromMSecs(ms), 59);
  EXPECT_EQ(MSecsFromMSecs(ms), 999);
  // The final 6007 ms split into 6 seconds and 7 milliseconds, so the parts from years down read
  // 2, 3, 4, 5, 6, 7.
  const std::int64_t two_years_and_more = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000 + 6007;
  EXPECT_EQ(YearsFromMSecs(two_years_and_more), 2);
  EXPECT_EQ(DaysFromMSecs(two_years_and_more), 3);
  EXPECT_EQ(HoursFromMSecs(two_years_and_more), 4);
  EXPECT_EQ(MinsFromMSecs(two_years_and_more), 5);
  EXPECT_EQ(SecsFromMSecs(two_years_and_more), 6);
  EXPECT_EQ(MSecsFromMSecs(two_years_and_more), 7);
}

TEST(DateArithmeticTest, CurrentYearIsTodaysYear) {
  std::uint16_t y, m, d;
  rtl::DecodeDate(rtl::Date(), y, m, d);
  EXPECT_EQ(CurrentYear(), y);
}

}  // namespace
}  // namespace tarn
