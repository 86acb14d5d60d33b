/*
 * Checks the formatting and reading of dates and times against fixed tables of inputs and expected
 * text or values. Formatting tests build a TDateTime from calendar parts and compare strings;
 * reading tests go the other way and decode the result again or compare it with a freshly encoded
 * value. Cases that pass no settings rest on the defaults being month first with a 12-hour long
 * time. The date and time tests try refused input through both the Try form, which must leave its
 * output alone, and the raising form.
 */
#include "platform/rtl/date_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  return ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, z));
}

TEST(FormatDateTime, Codes) {
  // The parts are chosen to tell codes apart: month 3, day 5 and minute 7 differ and need a
  // leading zero, hour 14 differs between the 12- and 24-hour clocks, and 45 ms prints as 45 for z
  // but 045 for zzz.
  TDateTime v = At(2004, 3, 5, 14, 7, 9, 45);
  struct Case {
    const char* format;
    const char* out;
  } cases[] = {
      {"yyyy-mm-dd", "2004-03-05"},
      {"yy/m/d", "04/3/5"},
      {"ddd dddd", "Fri Friday"},
      {"mmm mmmm", "Mar March"},
      {"ddddd", "3/5/2004"},
      {"dddddd", "Friday, March 5, 2004"},
      {"h:m:s", "14:7:9"},
      {"hh:mm:ss.zzz", "14:07:09.045"},
      {"hh:nn z", "14:07 45"},
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AM/PM", "2:07 PM"},
      {"h:nn a/p", "2:07 p"},
      {"h:nn ampm", "2:07 PM"},
      {"t", "2:07 PM"},
      {"tt", "2:07:09 PM"},
      {"c", "3/5/2004 2:07:09 PM"},
      {"", "3/5/2004 2:07:09 PM"},
      {"\"Date:\" d 'at' h", "Date: 5 at 14"},
      {"mm/dd", "03/05"},
      {"hh 'h' mm", "14 h 07"},  // m right after an h code (past literal text) is the minute
      {"x#", "x#"},
      {"xyz", "x0445"},  // y and z are codes wherever they stand
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, v), c.out) << c.format;
}

TEST(FormatDateTime, ClockEdgesAndSettings) {
  EXPECT_EQ(FormatDateTime("h:nn ampm", At(2000, 1, 1, 0, 5)), "12:05 AM");
  EXPECT_EQ(FormatDateTime("h:nn ampm", At(2000, 1, 1, 12, 0)), "12:00 PM");
  EXPECT_EQ(FormatDateTime("hh am/pm", At(2000, 1, 1, 9)), "09 am");
  EXPECT_EQ(DateTimeToStr(At(2000, 1, 1)), "1/1/2000");  // midnight: no time
  EXPECT_EQ(DateToStr(-1.25), "12/29/1899");
  EXPECT_EQ(TimeToStr(-1.25), "6:00:00 AM");
  TFormatSettings fs;
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.DateSeparator = '.';
  fs.LongTimeFormat = "hh:nn:ss";
  fs.TimeSeparator = '.';
  // The dots of "dd.mm.yyyy" are plain text, while each ':' of the time format turns into
  // TimeSeparator, so the time comes out with dots too.
  EXPECT_EQ(DateTimeToStr(At(2004, 3, 5, 8, 30), fs), "05.03.2004 08.30.00");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", At(2004, 3, 5, 8, 30), fs), "2004.03.05 08.30");
  // A format that refers to itself stops instead of recursing for ever.
  fs.ShortDateFormat = "c";
  EXPECT_NO_THROW(FormatDateTime("c", 1.5, fs));
}

TEST(FormatDateTime, ValuesOutsideTheCalendarGiveZerosNotGarbage) {
  // 3e6 lies past 2958465 (31 December 9999) and -7e5 before -693593 (1 January 0001). The finite
  // values are whole or too large for a time stamp, so the time is zero as well.
  for (double v : {std::nan(""), 1e300, -1e300, 3e6, -7e5}) {
    std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss mmm dddd", v);
    EXPECT_EQ(text, "0000-00-00 00:00:00  ") << v;
  }
}

TEST(StrToDate, OrdersSeparatorsAndYears) {
  TFormatSettings mdy, dmy, ymd;
  dmy.ShortDateFormat = "dd.mm.yyyy";
  dmy.DateSeparator = '.';
  ymd.ShortDateFormat = "yyyy-mm-dd";
  ymd.DateSeparator = '-';
  struct Case {
    const char* in;
    const TFormatSettings* fs;
    int y, m, d;
  } cases[] = {
      {"3/5/2004", &mdy, 2004, 3, 5},
      {" 3 / 5 / 2004 ", &mdy, 2004, 3, 5},
      {"05.03.2004", &dmy, 2004, 3, 5},
      {"2004-03-05", &ymd, 2004, 3, 5},
      {"2004-3-5", &ymd, 2004, 3, 5},
      {"12/31/99", &mdy, 0, 12, 31},  // year placed by the window, checked below
  };
  for (const auto& c : cases) {
    TDateTime v;
    ASSERT_TRUE(TryStrToDate(c.in, v, *c.fs)) << c.in;
    std::uint16_t y, m, d;
    DecodeDate(v, y, m, d);
    if (c.y) {
      EXPECT_EQ(y, c.y) << c.in;
    }
    EXPECT_EQ(m, c.m) << c.in;
    EXPECT_EQ(d, c.d) << c.in;
  }
  // Two-digit years fall within [current year - 50, current year + 49].
  std::uint16_t cy, cm, cd;
  DecodeDate(Date(), cy, cm, cd);
  // The window spans exactly 100 years, so each two-digit year has one possible century; text + 4
  // skips "1/1/" to reach those two digits.
  for (const char* text : {"1/1/00", "1/1/49", "1/1/50", "1/1/99"}) {
    std::uint16_t y, m, d;
    DecodeDate(StrToDate(text), y, m, d);
    EXPECT_GE(y, cy - 50) << text;
    EXPECT_LT(y, cy + 50) << text;
    EXPECT_EQ(y % 100, std::atoi(text + 4)) << text;
  }
  // Without a year: the current one.
  std::uint16_t y, m, d;
  DecodeDate(StrToDate("2/3"), y, m, d);
  EXPECT_EQ(y, cy);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 3);
}

TEST(StrToDate, RejectsBadDates) {
  for (const char* bad : {"", "2/30/2004", "13/1/2004", "1/1/2004x", "1-1-2004", "a/b/c", "1/", "1/1/",
                          "2/29/2001", "12345/1/1"}) {
    // 42 is a marker: a refused date must leave the caller's variable as it was.
    TDateTime v = 42;
    EXPECT_FALSE(TryStrToDate(bad, v)) << bad;
    EXPECT_EQ(v, 42);
    try {
      StrToDate(bad);
      // Reached only when StrToDate returned instead of throwing; without it such a case would
      // pass unnoticed.
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid date");
    }
  }
}

TEST(StrToTime, ClockForms) {
  struct Case {
    const char* in;
    bool ok;
    int h, n, s, z;
  } cases[] = {
      {"14:30", true, 14, 30, 0, 0},
      {"2:30 PM", true, 14, 30, 0, 0},
      {"2:30pm", true, 14, 30, 0, 0},
      {"12:00 AM", true, 0, 0, 0, 0},
      {"12:00 PM", true, 12, 0, 0, 0},
      {"PM 1:15", true, 13, 15, 0, 0},
      {"8:00:01.250", true, 8, 0, 1, 250},
      {"5", true, 5, 0, 0, 0},
      {"0:00 AM", false, 0, 0, 0, 0},
      {"13:00 PM", false, 0, 0, 0, 0},
      {"25:00", false, 0, 0, 0, 0},
      {"10:60", false, 0, 0, 0, 0},
      {"10:", false, 0, 0, 0, 0},
      {"10:30x", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // No time of day is negative, so -7 surviving shows that the failed call wrote nothing.
    TDateTime v = -7;
    EXPECT_EQ(TryStrToTime(c.in, v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, EncodeTime(c.h, c.n, c.s, c.z)) << c.in;
    } else {
      EXPECT_EQ(v, -7);
      EXPECT_THROW(StrToTime(c.in), EConvertError);
    }
  }
}

TEST(StrToDateTime, DateTimeOrEither) {
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2004 2:30 PM"), At(2004, 3, 5, 14, 30));
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2004"), At(2004, 3, 5));
  EXPECT_DOUBLE_EQ(StrToDateTime("14:30"), EncodeTime(14, 30, 0, 0));
  // Before 30 December 1899 the time is subtracted from the day number: -1 - 0.25, where plain
  // addition would give -0.75.
  EXPECT_DOUBLE_EQ(StrToDateTime("12/29/1899 6:00"), -1.25);
  try {
    StrToDateTime("3/5/2004 25:00");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'3/5/2004 25:00' is not a valid date and time");
  }
  EXPECT_EQ(StrToDateTimeDef("junk", 3), 3);
  EXPECT_EQ(StrToDateDef("junk", 4), 4);
  EXPECT_EQ(StrToTimeDef("junk", 5), 5);
  // What DateTimeToStr writes reads back (to the second).
  TDateTime v = At(1999, 12, 31, 23, 59, 58);
  // v carries no milliseconds because the long time format ends at seconds; they would be lost in
  // the text and the values would differ.
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v)), v);
}

}  // namespace
}  // namespace rtl
