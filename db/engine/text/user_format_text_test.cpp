/*
 * These tests fix the results of converting between caller-formatted text and stored dates, times,
 * timestamps, floats and BCD numbers. The raising parsers are compared with values built by
 * EncodeDate and EncodeTime, and their messages with NotValid. The in-place routines run on a
 * Buffer, where the text and the stored value share the same first bytes, so a parse followed by a
 * format on one Buffer checks both directions. Since a conversion overwrites its input, a value
 * needed later is copied out before the next call.
 */
#include "db/engine/text/user_format_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "db/engine/text/date_arithmetic.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/text/typed_values.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"

namespace tarn::user_format_text_test {
namespace {

// The conversion error message for a text.
std::string NotValid(const char* text, const char* what) {
  std::string message(1, '\'');
  message += text;
  message += "' is not a valid ";
  message += what;
  return message;
}

namespace T = TEngineDataType;
using rtl::EncodeDate;
using rtl::EncodeTime;

// The array is zeroed before the constructor body copies the text, and that supplies the
// terminator, since a string_view carries none; a text may therefore have at most 255 characters.
// As and Set go through memcpy because a char array is not guaranteed to be aligned for a double
// or an integer.
struct Buffer {
  Buffer() = default;
  explicit Buffer(std::string_view text) { std::memcpy(bytes, text.data(), text.size()); }
  template <typename V>
  V As() const {
    V v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  template <typename V>
  void Set(V v) {
    std::memcpy(bytes, &v, sizeof v);
  }
  std::string Text() const { return std::string(bytes); }
  char bytes[256] = {};
};

TEST(UserFormatTest, RoundUpToMultiple) {
  EXPECT_EQ(RoundUpToMultiple(24, 8), 24);
  EXPECT_EQ(RoundUpToMultiple(25, 8), 32);
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
  // A block size of 0 gives n back instead of dividing by zero.
  EXPECT_EQ(RoundUpToMultiple(7, 0), 7);
}

TEST(UserFormatTest, TwoDigitYearsFollowTheWindow) {
  // With year 2026 and window 50 the pivot is 1976, so years start from 1900: 7 gives 1907, below
  // the pivot, and moves to 2007, while 76 gives exactly 1976 and stays. 75 is the last to move,
  // to 2075.
  EXPECT_EQ(CompleteTwoDigitYear(7, 2026, 50), 2007);
  EXPECT_EQ(CompleteTwoDigitYear(80, 2026, 50), 1980);
  EXPECT_EQ(CompleteTwoDigitYear(76, 2026, 50), 1976);
  EXPECT_EQ(CompleteTwoDigitYear(75, 2026, 50), 2075);
  EXPECT_EQ(CompleteTwoDigitYear(99, 2026, 0), 2099);  // window 0: the current century
  // The reader applies the process window to today's year.
  const int expected = CompleteTwoDigitYear(7, CurrentYear(), rtl::DefaultFormatSettings().TwoDigitYearCenturyWindow);
  EXPECT_EQ(DateFromFormattedText("31/12/07", "dd/mm/yy"), EncodeDate(expected, 12, 31));
  EXPECT_EQ(DateFromFormattedText("31/12/0007", "dd/mm/yyyy"), EncodeDate(7, 12, 31));  // four digits stand
}

TEST(UserFormatTest, DatesInUserFormats) {
  struct Case {
    const char* text;
    const char* format;
    int y, m, d;
  };
  // Single letters work like repeated ones, and text after the third part is ignored, as the junk
  // case shows.
  const Case cases[] = {
      {"12/31/1999", "mm/dd/yyyy", 1999, 12, 31}, {"31.12.1999", "DD.MM.YYYY", 1999, 12, 31},
      {"1999-12-31", "yyyy-mm-dd", 1999, 12, 31}, {"1999-2-3", "Y-M-D", 1999, 2, 3},
      {"12/31/1999/junk", "mm/dd/yyyy", 1999, 12, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(DateFromFormattedText(c.text, c.format), EncodeDate(c.y, c.m, c.d)) << c.text;
  // 30 February is refused though 2000 is a leap year, and blanks do not stand in for the format's
  // slash.
  for (const char* bad : {"12/31", "13/31/1999", "12/x/1999", "", "02/30/2000", "3 2 1999"}) {
    try {
      DateFromFormattedText(bad, "mm/dd/yyyy");
      ADD_FAILURE() << bad;
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), NotValid(bad, "date"));
    }
  }
}

TEST(UserFormatTest, TimesInUserFormats) {
  struct Case {
    const char* text;
    const char* format;
    int h, n, s, ms;
  };
  // With a 12-hour format and no marker, 12:15 reads as 0:15, the same as AM. In 10.20.30 the dots
  // are the format's own separator, so 30 is seconds; in 10:20:30.250 the dot comes after the last
  // separator and starts the milliseconds.
  const Case cases[] = {
      {"12:15:00 AM", "hh:mm:ss ampm", 0, 15, 0, 0},  {"12:15:00 PM", "hh:mm:ss AMPM", 12, 15, 0, 0},
      {"01:00:00 PM", "hh:mm:ss AM/PM", 13, 0, 0, 0}, {"12:15", "hh:mm:ss ampm", 0, 15, 0, 0},
      {"10:20:30.250", "hh:mm:ss", 10, 20, 30, 250},  {"10.20.30", "hh.mm.ss", 10, 20, 30, 0},
      {"30:20:10", "ss:mm:hh", 10, 20, 30, 0},        {"9:05 pm", "h:m ampm", 21, 5, 0, 0},
      {"23:59:59:999", "hh:mm:ss:zzz", 23, 59, 59, 999},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TimeFromFormattedText(c.text, c.format), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  for (const char* bad : {"25:00:00", "10:61:00", "1x:00:00", ""})
    EXPECT_THROW(TimeFromFormattedText(bad, "hh:mm:ss"), rtl::EConvertError) << bad;
}

TEST(UserFormatTest, TimestampsNeedABlankAndBothFormats) {
  EXPECT_EQ(DateTimeFromFormattedText("12/31/1999 13:45:10", "mm/dd/yyyy", "hh:mm:ss"),
            EncodeDate(1999, 12, 31) + EncodeTime(13, 45, 10, 0));
  EXPECT_EQ(DateTimeFromFormattedText("12/31/1999 01:45:10 PM", "mm/dd/yyyy", "hh:mm:ss ampm"),
            EncodeDate(1999, 12, 31) + EncodeTime(13, 45, 10, 0));
  for (const char* bad : {"12/31/1999T13:45:10", "12/31/1999"}) {
    try {
      DateTimeFromFormattedText(bad, "mm/dd/yyyy", "hh:mm:ss");
      ADD_FAILURE() << bad;
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), NotValid(bad, "date and time"));
    }
  }
  // An empty date format names no day, month or year slots, so the date part cannot be read.
  EXPECT_THROW(DateTimeFromFormattedText("12/31/1999 13:45", "", "hh:mm"), rtl::EConvertError);
}

TEST(UserFormatTest, CanonicalTextToStoredForms) {
  Buffer date("2004-03-05");
  EXPECT_TRUE(ParseCanonicalDateTimeValue(date.bytes, T::Date));
  EXPECT_EQ(date.As<std::int32_t>(), rtl::DateTimeToTimeStamp(EncodeDate(2004, 3, 5)).Date);
  Buffer time("08:00:00.250");
  EXPECT_TRUE(ParseCanonicalDateTimeValue(time.bytes, T::Time));
  EXPECT_EQ(time.As<std::int32_t>(), 8 * 3600000 + 250);
  Buffer stamp("1899-12-31 00:00:01");
  EXPECT_TRUE(ParseCanonicalDateTimeValue(stamp.bytes, T::TimeStamp));
  // 1899-12-31 is day 693,594 + 1, and the one second adds 1000 milliseconds.
  EXPECT_EQ(stamp.As<double>(), 693595.0 * 86400000 + 1000);
  // Failures store the form of date-time 0.
  Buffer bad_date("2004-02-30");
  EXPECT_FALSE(ParseCanonicalDateTimeValue(bad_date.bytes, T::Date));
  EXPECT_EQ(bad_date.As<std::int32_t>(), 693594);
  Buffer bad_time("25:00");
  EXPECT_FALSE(ParseCanonicalDateTimeValue(bad_time.bytes, T::Time));
  EXPECT_EQ(bad_time.As<std::int32_t>(), 0);
  Buffer bad_stamp("2004-01-01 25:00");
  EXPECT_FALSE(ParseCanonicalDateTimeValue(bad_stamp.bytes, T::TimeStamp));
  // The valid date in the text is dropped with the bad time: 693,594 x 86,400,000 is the timestamp
  // of date-time 0.
  EXPECT_EQ(bad_stamp.As<double>(), 59926521600000.0);
  Buffer other("text");
  EXPECT_TRUE(ParseCanonicalDateTimeValue(other.bytes, T::String));
  EXPECT_EQ(other.Text(), "text");
}

TEST(UserFormatTest, FormattedDateTimesRoundTrip) {
  Buffer b("12/31/1999 01:45:10 PM");
  ASSERT_TRUE(ParseFormattedDateTimeValue(b.bytes, T::TimeStamp, "mm/dd/yyyy", "hh:nn:ss ampm"));
  // "nn" is no time part of a reading format: the pieces fill hours and seconds.
  Buffer c("12/31/1999 13:45:10");
  ASSERT_TRUE(ParseFormattedDateTimeValue(c.bytes, T::TimeStamp, "mm/dd/yyyy", "hh:mm:ss"));
  const double ms = c.As<double>();
  // Formatting takes nn for minutes, where the reading format above used mm.
  ASSERT_TRUE(FormatDateTimeValue(c.bytes, T::TimeStamp, "yyyy-mm-dd", "hh:nn:ss"));
  EXPECT_EQ(c.Text(), "1999-12-31 13:45:10");
  Buffer d("1999-12-31 13:45:10");
  ASSERT_TRUE(ParseFormattedDateTimeValue(d.bytes, T::TimeStamp, "yyyy-mm-dd", "hh:mm:ss"));
  EXPECT_EQ(d.As<double>(), ms);

  Buffer day("07/04/2024");
  ASSERT_TRUE(ParseFormattedDateTimeValue(day.bytes, T::Date, "mm/dd/yyyy", ""));
  ASSERT_TRUE(FormatDateTimeValue(day.bytes, T::Date, "dd.mm.yyyy", ""));
  EXPECT_EQ(day.Text(), "04.07.2024");
  Buffer t("10:20:30.250");
  ASSERT_TRUE(ParseFormattedDateTimeValue(t.bytes, T::Time, "", "hh:mm:ss"));
  EXPECT_EQ(t.As<std::int32_t>(), 10 * 3600000 + 20 * 60000 + 30250);
  ASSERT_TRUE(FormatDateTimeValue(t.bytes, T::Time, "", "hh:nn:ss.zzz"));
  EXPECT_EQ(t.Text(), "10:20:30.250");

  Buffer bad("99/99/9999");
  EXPECT_FALSE(ParseFormattedDateTimeValue(bad.bytes, T::Date, "mm/dd/yyyy", ""));
  EXPECT_EQ(bad.As<std::int32_t>(), 693594);
  Buffer no_day;
  no_day.Set<std::int32_t>(0);  // not a day number
  EXPECT_FALSE(FormatDateTimeValue(no_day.bytes, T::Date, "yyyy", ""));
  EXPECT_EQ(no_day.Text(), "");
}

TEST(UserFormatTest, NumbersWithTheCallersSeparator) {
  // The commas below differ from the process separator, so a pass shows that the argument is what
  // counts.
  ASSERT_EQ(rtl::DefaultFormatSettings().DecimalSeparator, '.');
  Buffer f("1234,5");
  EXPECT_TRUE(ParseFormattedNumberValue(f.bytes, T::Float, 0, ','));
  EXPECT_EQ(f.As<double>(), 1234.5);
  // With a comma as decimal separator the dot is not accepted as a thousands mark.
  Buffer g("1.234,5");
  EXPECT_FALSE(ParseFormattedNumberValue(g.bytes, T::Float, 0, ','));
  EXPECT_EQ(g.As<double>(), 0.0);
  f.Set<double>(-0.25);
  EXPECT_TRUE(FormatNumberValue(f.bytes, T::Float, ','));
  EXPECT_EQ(f.Text(), "-0,25");

  Buffer bcd("12,345678");
  EXPECT_TRUE(ParseFormattedNumberValue(bcd.bytes, T::Bcd, 6, ','));
  // Copied out now, because formatting writes the text over the BCD bytes.
  const rtl::TBcd stored = bcd.As<rtl::TBcd>();
  EXPECT_EQ(rtl::BcdScale(stored), 6);
  EXPECT_EQ(BcdToCurrency(stored).raw, 123457);  // rounded to four places first
  EXPECT_TRUE(FormatNumberValue(bcd.bytes, T::Bcd, ','));
  // The scale stays 6, but the two trailing zeros are not written.
  EXPECT_EQ(bcd.Text(), "12,3457");
  Buffer bad_bcd("abc");
  EXPECT_FALSE(ParseFormattedNumberValue(bad_bcd.bytes, T::Bcd, 2, ','));
  EXPECT_EQ(BcdToCurrency(bad_bcd.As<rtl::TBcd>()).raw, 0);
  Buffer other("x");
  EXPECT_TRUE(FormatNumberValue(other.bytes, T::Integer, ','));
  EXPECT_EQ(other.Text(), "x");
}

TEST(UserFormatTest, FormattedTextIsCutToTheBuffer) {
  char small[8];
  // The buffer holds just the 8 bytes of the double. Day 693,594 + 45,000 is 2023-03-15, whose
  // full text has 19 characters; 7 fit before the terminator, and cutting still counts as success.
  const double ms = (static_cast<double>(rtl::DateDelta) + 45000) * 86400000.0;
  std::memcpy(small, &ms, sizeof ms);
  EXPECT_TRUE(FormatDateTimeValue(small, T::TimeStamp, "yyyy-mm-dd", "hh:nn:ss", sizeof small));
  EXPECT_EQ(std::string(small), "2023-03");
}

}  // namespace
}  // namespace tarn::user_format_text_test
