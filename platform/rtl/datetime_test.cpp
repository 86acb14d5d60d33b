/*
 * Checks the calendar arithmetic against known day numbers, weekdays and time stamps, with tables
 * that run conversions in both directions. Many cases sit at edges: the first and last supported
 * day, the days around 30 December 1899 where values turn negative, and February in century years.
 * The last test reads the real clock and so can check only ranges.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(DateTime, EncodeDecodeDateTable) {
  // serial is the expected TDateTime, and dow runs from 1 for Sunday to 7 for Saturday. 1900 had
  // no 29 February, so 1 March 1900 is 2 + 31 + 28 = 61.
  struct Case {
    int y, m, d;
    double serial;
    int dow;
  } cases[] = {
      {1899, 12, 30, 0, 7},     {1899, 12, 31, 1, 1},    {1899, 12, 29, -1, 6},
      {1900, 1, 1, 2, 2},       {1900, 3, 1, 61, 5},     {2000, 2, 29, 36585, 3},
      {2004, 3, 5, 38051, 6},   {1, 1, 1, -693593, 2},   {9999, 12, 31, 2958465, 6},
      {1970, 1, 1, 25569, 5},   {1600, 2, 29, -109512, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    std::uint16_t y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(DayOfWeek(c.serial), c.dow) << c.serial;
    // A time of day must not move the weekday, also for negative serials: -1 becomes -1.75, still
    // Friday 29 December 1899.
    EXPECT_EQ(DayOfWeek(ComposeDateTime(c.serial, 0.75)), c.dow) << c.serial;
  }
}

TEST(DateTime, InvalidDatesAndTimesAreRefused) {
  struct Case {
    int y, m, d;
  } dates[] = {{1900, 2, 29}, {2001, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2000, 13, 1}, {2000, 4, 31}, {2000, 1, 0}};
  for (const auto& c : dates) {
    // 123 must survive, since a refused date leaves result unwritten.
    TDateTime r = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, r));
    EXPECT_EQ(r, 123);
    try {
      EncodeDate(c.y, c.m, c.d);
      ADD_FAILURE();
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  // Each row puts one field just outside its range and leaves the rest at zero.
  int times[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (auto& t : times) {
    TDateTime r;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], r));
    EXPECT_THROW(EncodeTime(t[0], t[1], t[2], t[3]), EConvertError);
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
  EXPECT_EQ(DaysInMonth(EncodeDate(2000, 2, 10)), 29);
}

TEST(DateTime, TimeEncodingAndNegativeValues) {
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  // -0.25 lies on day 0, since the day part is truncated toward zero, and so means 30 December
  // 06:00 just as 0.25 does.
  struct Case {
    double value;
    int y, m, d, h, n, s, ms;
  } cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},     // before the epoch the time still runs forward
      {-0.25, 1899, 12, 30, 6, 0, 0, 0},
      {1.75, 1899, 12, 31, 18, 0, 0, 0},
      {-2.5, 1899, 12, 28, 12, 0, 0, 0},
      {EncodeDate(2004, 3, 5) + EncodeTime(23, 59, 59, 999), 2004, 3, 5, 23, 59, 59, 999},
  };
  for (const auto& c : cases) {
    std::uint16_t y, m, d, h, n, s, ms;
    DecodeDate(c.value, y, m, d);
    DecodeTime(c.value, h, n, s, ms);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}),
              (std::array<int, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}))
        << c.value;
  }
  EXPECT_DOUBLE_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
  EXPECT_DOUBLE_EQ(DateOf(-1.25), -1);
}

TEST(DateTime, TimeStampRoundTrips) {
  // Values between -1 and 0 do not belong in this table: -0.25 has the same stamp as 0.25 and
  // would come back positive.
  struct Case {
    double value;
    std::int32_t date, time;
  } cases[] = {
      {0, 693594, 0},
      {0.5, 693594, 43200000},
      {-1.25, 693593, 21600000},
      {-693593, 1, 0},
      {38051 + 0.75, 693594 + 38051, 64800000},
  };
  for (const auto& c : cases) {
    TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date) << c.value;
    EXPECT_EQ(ts.Time, c.time) << c.value;
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), c.value);
    std::int64_t ms = TimeStampToMSecs(ts);
    EXPECT_EQ(ms, std::int64_t{c.date} * MSecsPerDay + c.time);
    TTimeStamp back = MSecsToTimeStamp(ms);
    EXPECT_EQ(back.Date, ts.Date);
    EXPECT_EQ(back.Time, ts.Time);
  }
  // A value just below midnight rounds to the next day's midnight, never to 86,400,000 ms.
  TTimeStamp ts = DateTimeToTimeStamp(1.0 - 1e-12);
  EXPECT_EQ(ts.Date, DateDelta + 1);
  EXPECT_EQ(ts.Time, 0);
  // Time comes first in the braces, so these are a negative time, a time of one full day, and a
  // date of 0.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 5}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 5}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(-1), EConvertError);
  try {
    TimeStampToMSecs(TTimeStamp{5, 0});
  } catch (const EConvertError& e) {
    // The text joins two integers, time 5 and date 0; it is not a decimal number.
    EXPECT_EQ(e.Message(), "'5.0' is not a valid timestamp");
  }
}

TEST(DateTime, IncMonthAndReplace) {
  struct Case {
    int y, m, d, add, ey, em, ed;
  } cases[] = {
      {2004, 1, 31, 1, 2004, 2, 29}, {2003, 1, 31, 1, 2003, 2, 28}, {2004, 12, 15, 1, 2005, 1, 15},
      {2004, 1, 15, -1, 2003, 12, 15}, {2004, 3, 31, -13, 2003, 2, 28}, {2004, 5, 5, 0, 2004, 5, 5},
      {1899, 12, 29, 24, 1901, 12, 29},
  };
  // The row from 29 December 1899 goes from -1.25 to 729.25 over 24 months; adding 730 days to the
  // raw number would give 728.75, the wrong day and time.
  for (const auto& c : cases) {
    TDateTime v = ComposeDateTime(EncodeDate(c.y, c.m, c.d), EncodeTime(6, 0, 0, 0));
    TDateTime r = IncMonth(v, c.add);
    EXPECT_DOUBLE_EQ(r, ComposeDateTime(EncodeDate(c.ey, c.em, c.ed), EncodeTime(6, 0, 0, 0)));
  }
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
  TDateTime v = EncodeDate(2000, 1, 1) + 0.5;
  ReplaceTime(v, 0.25);
  EXPECT_DOUBLE_EQ(v, EncodeDate(2000, 1, 1) + 0.25);
  // The time of v, 0.25, is kept and now subtracted from day -1.
  ReplaceDate(v, EncodeDate(1899, 12, 29));
  EXPECT_DOUBLE_EQ(v, -1.25);
}

TEST(DateTime, NowIsTodayAndSane) {
  TDateTime now = Now();
  TDateTime today = Date();
  EXPECT_GE(now, today);
  // The difference is the time of day, so it stays below one day.
  EXPECT_LT(now - today, 1.0 + 1e-6);
  EXPECT_GT(today, EncodeDate(2020, 1, 1));
  TDateTime t = Time();
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 1);
}

}  // namespace
}  // namespace rtl
