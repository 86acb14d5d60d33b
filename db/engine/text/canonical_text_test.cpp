/*
 * Checks that dates, times, booleans and numbers are written in one fixed text form and read back
 * to the same value, and that a string list orders and searches its entries by a chosen locale.
 * The conversion tests compare the written text with literals and feed texts to the readers.
 * Rejected input goes through ConvertErrorOf, which turns the thrown rtl::EConvertError into its
 * message, to be compared with the one NotValid builds. The list tests give accented letters as
 * single bytes, such as 0xE9 for a small e with an acute accent.
 */
#include "db/engine/text/canonical_text.h"

#include <gtest/gtest.h>

#include <mutex>

#include "db/engine/text/locale_string_list.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"

namespace tarn {
namespace {

// The conversion error message for a text.
std::string NotValid(const char* text, const char* what) {
  std::string message(1, '\'');
  message += text;
  message += "' is not a valid ";
  message += what;
  return message;
}

using rtl::EncodeDate;
using rtl::EncodeTime;

// Switches the process decimal separator for one test.
class DecimalSeparatorScope {
 public:
  // The mutex is held only while the separator is swapped, not for the scope's whole life, so code
  // run inside the scope can lock it itself. Scopes that overlap must nest, or the wrong saved
  // value is put back last.
  explicit DecimalSeparatorScope(char separator) {
    std::lock_guard<std::mutex> lock(rtl::DefaultFormatSettingsMutex());
    saved_ = rtl::MutableDefaultFormatSettings().DecimalSeparator;
    rtl::MutableDefaultFormatSettings().DecimalSeparator = separator;
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT or an
  // exception, so later tests don't inherit the separator.
  ~DecimalSeparatorScope() {
    std::lock_guard<std::mutex> lock(rtl::DefaultFormatSettingsMutex());
    rtl::MutableDefaultFormatSettings().DecimalSeparator = saved_;
  }

 private:
  char saved_;
};

// An exception of another type passes through and fails the test. The "(no error)" result can't
// equal a NotValid message, because those start with a quote.
template <typename F>
std::string ConvertErrorOf(F f) {
  try {
    f();
  } catch (const rtl::EConvertError& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(CanonicalTextTest, DatesAreWrittenPaddedAndReadAtAnyWidth) {
  EXPECT_EQ(DateToCanonicalText(EncodeDate(2004, 3, 5)), "2004-03-05");
  // Year 987 is padded to four digits and the half day is dropped. Dates before 1899-12-30 are
  // negative numbers, so plainly adding 0.5 would land on the following day; ComposeDateTime joins
  // the two parts correctly.
  EXPECT_EQ(DateToCanonicalText(rtl::ComposeDateTime(EncodeDate(987, 12, 31), 0.5)), "0987-12-31");
  EXPECT_EQ(CanonicalTextToDate("2004-3-5"), EncodeDate(2004, 3, 5));
  EXPECT_EQ(CanonicalTextToDate("2004-03-05"), EncodeDate(2004, 3, 5));
  // The cases are a wrong separator, a missing day, a day that February 2004 lacks, a letter among
  // the digits, no text, and a separator with nothing after it.
  for (const char* bad : {"2004/03/05", "2004-03", "2004-02-30", "20x4-01-01", "", "2004-1-"})
    EXPECT_EQ(ConvertErrorOf([&] { CanonicalTextToDate(bad); }), NotValid(bad, "date"));
}

TEST(CanonicalTextTest, TimesAreWrittenInTheirShortestExactForm) {
  struct Case {
    int h, n, s, ms;
    bool h24;
    const char* text;
  };
  // Seconds are left out when both they and the milliseconds are zero, but stay as 00 when
  // milliseconds follow. Milliseconds are a plain count without padding, so 5 ms is written ".5"
  // and does not mean half a second.
  const Case cases[] = {
      {14, 30, 0, 0, false, "02:30 PM"},    {0, 5, 7, 0, false, "12:05:07 AM"},
      {8, 0, 1, 250, true, "08:00:01.250"}, {8, 0, 0, 250, true, "08:00:00.250"},  // milliseconds kept
      {8, 0, 0, 0, true, "08:00"},          {12, 0, 0, 0, false, "12:00 PM"},
      {0, 0, 0, 0, false, "12:00 AM"},      {23, 59, 59, 5, true, "23:59:59.5"},
      {11, 59, 0, 0, false, "11:59 AM"},
  };
  for (const Case& c : cases) {
    const rtl::TDateTime t = EncodeTime(c.h, c.n, c.s, c.ms);
    EXPECT_EQ(TimeToCanonicalText(c.h24, t), c.text);
    EXPECT_EQ(CanonicalTextToTime(c.text), t) << c.text;  // every written time reads back
  }
}

TEST(CanonicalTextTest, TimesAreReadWithOptionalPartsAndMarkers) {
  struct Case {
    const char* text;
    int h, n, s, ms;
  };
  // The marker may stand before or after the time and in either case. 12 AM becomes hour 0, 12 PM
  // stays 12 and 1 pm becomes 13, while an hour of 13 is left alone by AM.
  const Case cases[] = {
      {"12:00 AM", 0, 0, 0, 0}, {"12:00 PM", 12, 0, 0, 0}, {"1:15 pm", 13, 15, 0, 0},
      {"AM 9:05", 9, 5, 0, 0},  {"10:20:30.250", 10, 20, 30, 250}, {" 7:08:09 ", 7, 8, 9, 0},
      {"13:00 AM", 13, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalTextToTime(c.text), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  // These fail for want of a colon, for minutes, hours or seconds out of range, for a letter, for
  // a second marker, and for 1000 milliseconds where 999 is the highest.
  for (const char* bad : {"1015", "10:60", "25:00", "10:x", "12:00 PM PM", "1:15:61", "1:00:00.1000"})
    EXPECT_EQ(ConvertErrorOf([&] { CanonicalTextToTime(bad); }), NotValid(bad, "time"));
}

TEST(CanonicalTextTest, TimestampsSplitAtTheFirstBlank) {
  // Plain addition is enough here because the date lies after 1899-12-30 and its number is
  // positive.
  const rtl::TDateTime ts = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 0, 7);
  EXPECT_EQ(DateTimeToCanonicalText(true, ts), "2024-02-29 13:45:00.7");
  EXPECT_EQ(DateTimeToCanonicalText(false, ts), "2024-02-29 01:45:00.7 PM");
  EXPECT_EQ(CanonicalTextToDateTime("2024-02-29 13:45:00.7"), ts);
  // This text holds two blanks. Splitting at the first leaves "01:45:00.7 PM" whole for the time
  // part.
  EXPECT_EQ(CanonicalTextToDateTime("2024-02-29 01:45:00.7 PM"), ts);
  // Without a blank the text may be a time or a date alone. A bare time gives just the day
  // fraction, which is a moment on day 0, 1899-12-30.
  EXPECT_EQ(CanonicalTextToDateTime("13:45"), EncodeTime(13, 45, 0, 0));
  EXPECT_EQ(CanonicalTextToDateTime("2024-02-29"), EncodeDate(2024, 2, 29));
  // Before 1899-12-30 the time still counts forward from the day's start.
  const rtl::TDateTime old = rtl::ComposeDateTime(EncodeDate(1850, 6, 1), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(CanonicalTextToDateTime(DateTimeToCanonicalText(true, old)), old);
  // A fault in either half is reported with the whole text and as "date and time", not as the
  // error of the half that failed.
  for (const char* bad : {"2024-02-29 25:00", "2024-02-30 10:00", "nonsense", "2024-02-29 "})
    EXPECT_EQ(ConvertErrorOf([&] { CanonicalTextToDateTime(bad); }),
              NotValid(bad, "date and time"));
}

TEST(CanonicalTextTest, Booleans) {
  EXPECT_EQ(BooleanToCanonicalText(true), "True");
  EXPECT_EQ(BooleanToCanonicalText(false), "False");
  // Reading ignores case, although writing gives one fixed spelling.
  for (const char* t : {"TRUE", "true", "tRuE"}) EXPECT_TRUE(CanonicalTextToBoolean(t));
  for (const char* f : {"FALSE", "false", "False"}) EXPECT_FALSE(CanonicalTextToBoolean(f));
  EXPECT_EQ(ConvertErrorOf([] { CanonicalTextToBoolean("yes"); }), "'yes' is not a valid boolean");
}

TEST(CanonicalTextTest, NumbersUseThePointWhateverTheProcessSeparator) {
  // The comma stays in force to the end of the test, so a conversion that used the process default
  // would write "1234,5" and fail.
  DecimalSeparatorScope comma(',');
  EXPECT_EQ(FloatToCanonicalText(1234.5), "1234.5");
  EXPECT_EQ(CanonicalTextToFloat("1234.5"), 1234.5);
  // The raw value of a Currency counts ten-thousandths: 12345000 / 10000 = 1234.5.
  EXPECT_EQ(CurrencyToCanonicalText(rtl::Currency::FromRaw(12345000)), "1234.5");
  EXPECT_EQ(CanonicalTextToCurrency("1234.5").raw, 12345000);
  EXPECT_THROW(CanonicalTextToFloat("12a"), rtl::EConvertError);
  // The sum is really 0.30000000000000004, which needs 17 digits, so this value does not read back
  // to the same double. The next value has two significant digits and does.
  EXPECT_EQ(FloatToCanonicalText(0.1 + 0.2), "0.3");  // 15 significant digits
  EXPECT_EQ(CanonicalTextToFloat(FloatToCanonicalText(-2.5e-7)), -2.5e-7);
}

TEST(CanonicalTextTest, RaiseConvertErrorFormats) {
  EXPECT_EQ(ConvertErrorOf([] { RaiseConvertError("'%s' is bad %d", "x", 7); }), "'x' is bad 7");
}

TEST(LocaleStringListTest, SortedListIgnoresDuplicatesInOtherCapitals) {
  TLocaleStringList list(1033);
  list.SetSorted(true);
  list.SetDuplicates(rtl::dupIgnore);
  // The literal is split after \xC9 because the "c" of "clair" is a hex digit and would be taken
  // into the escape. Of two equal words the first one added stays, so "Apple" wins over "APPLE".
  for (const char* w : {"pear", "Apple", "APPLE", "banana", "\xC9" "clair", "eclair"}) list.Add(w);
  ASSERT_EQ(list.Count(), 4);  // Apple/APPLE and Éclair/eclair are one entry each
  EXPECT_EQ(list.Get(0), "Apple");
  EXPECT_EQ(list.Get(1), "banana");
  EXPECT_EQ(list.Get(2), "\xC9" "clair");
  EXPECT_EQ(list.Get(3), "pear");
  int index = -1;
  EXPECT_TRUE(list.Find("BANANA", index));
  EXPECT_EQ(index, 1);
  // On a miss, index is the place where the word would be inserted, not -1.
  EXPECT_FALSE(list.Find("cherry", index));
  EXPECT_EQ(index, 2);  // between banana and eclair
}

TEST(LocaleStringListTest, BuiltInLocaleSortsByUpperCasedBytes) {
  TLocaleStringList list;
  // The list is not sorted while it is filled; the order comes from the explicit Sort call.
  // Upper-cased, "a_" is the bytes 0x41 0x5F, so it follows "A" and precedes "B" (0x42).
  for (const char* w : {"b", "A", "\xE9", "a_"}) list.Add(w);
  list.Sort();
  EXPECT_EQ(list.Get(0), "A");
  EXPECT_EQ(list.Get(1), "a_");
  EXPECT_EQ(list.Get(2), "b");
  EXPECT_EQ(list.Get(3), "\xE9");
}

TEST(LocaleStringListTest, FindMatchAndFindPrefix) {
  TLocaleStringList list(1033);
  list.SetSorted(true);
  // An entry ending in "*" matches texts that begin with the part before it, and the star may
  // stand for nothing, as "DATA" shows. "dat" is too short for it, and "index" has no star, so it
  // must match in full.
  for (const char* w : {"data*", "index", "table"}) list.Add(w);
  int index = -1;
  EXPECT_TRUE(list.FindMatch("database", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(list.FindMatch("DATA", index));
  EXPECT_TRUE(list.FindMatch("index", index));
  EXPECT_FALSE(list.FindMatch("indexes", index));
  EXPECT_FALSE(list.FindMatch("dat", index));

  TLocaleStringList words;
  words.SetSorted(true);
  for (const char* w : {"car", "card", "care", "cat", "dog"}) words.Add(w);
  // For FindPrefix, index is both input and output: the search starts there, and a hit replaces
  // it.
  index = 0;
  EXPECT_TRUE(words.FindPrefix("CAR", index, 3));
  EXPECT_EQ(words.Get(index).substr(0, 3), "car");
  index = 3;
  EXPECT_FALSE(words.FindPrefix("car", index, 3));  // only entries from the start index
  EXPECT_EQ(index, 3);
  index = 0;
  // Length 0 makes the whole key count. Comparing no characters at all would have matched "car" at
  // 0 rather than "dog" at 4.
  EXPECT_TRUE(words.FindPrefix("dog", index, 0));
  EXPECT_EQ(index, 4);
}

TEST(LocaleStringListTest, ChangingTheLocaleResorts) {
  TLocaleStringList list;
  list.SetSorted(true);
  for (const char* w : {"\xE9t\xE9", "f", "e"}) list.Add(w);
  EXPECT_EQ(list.Get(2), "\xE9t\xE9");  // byte 0xE9 sorts last under locale 0
  // Setting the locale must reorder the entries at once, without a Sort call, since searches in a
  // sorted list depend on its order.
  list.SetLocaleId(1033);
  EXPECT_EQ(list.Get(1), "\xE9t\xE9");  // between e and f under English
}

}  // namespace
}  // namespace tarn
