/*
 * Turns text, Currency amounts and doubles into packed decimals and back, then compares the stored
 * digits, the scale and the printed text. Most tests walk a table of cases and judge results
 * through BcdToStr, so the first test, which also checks raw bytes, underpins the others. Damaged
 * values are made by writing the fields directly, which lets the validity check be tested apart
 * from the parser.
 */
#include "platform/rtl/bcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(Bcd, TextRoundTripsAndLayout) {
  // Stored digits and printed text differ on purpose: "1.50" keeps precision 3 and 2 places but
  // prints as 1.5, and "-0.00" keeps its two decimals yet prints without a sign. The last case
  // fills all 64 digits, 59 before the separator and 5 after.
  struct Case {
    const char* in;
    const char* out;
    int precision, places;
  } cases[] = {
      {"123.45", "123.45", 5, 2},
      {"-123.45", "-123.45", 5, 2},
      {"1.50", "1.5", 3, 2},
      {"0", "0", 1, 0},
      {"-0.00", "0", 2, 2},
      {"0.05", "0.05", 2, 2},
      {"007", "7", 1, 0},
      {" +42 ", "42", 2, 0},
      {".5", "0.5", 1, 1},
      {"12345678901234567890123456789012345678901234567890123456789.01234",
       "12345678901234567890123456789012345678901234567890123456789.01234", 64, 5},
  };
  for (const auto& c : cases) {
    TBcd bcd = StrToBcd(c.in);
    EXPECT_EQ(bcd.Precision, c.precision) << c.in;
    EXPECT_EQ(BcdScale(bcd), c.places) << c.in;
    EXPECT_EQ(BcdToStr(bcd), c.out) << c.in;
  }
  TBcd b = StrToBcd("-123.45");
  // 0x80 is the sign bit and the low bits hold the 2 places.
  EXPECT_EQ(b.SignSpecialPlaces, 0x82);
  EXPECT_EQ(b.Fraction[0], 0x12);
  EXPECT_EQ(b.Fraction[1], 0x34);
  // The fifth digit sits alone in the high nibble; the low nibble lies past Precision and must be
  // zero.
  EXPECT_EQ(b.Fraction[2], 0x50);
  EXPECT_EQ(b.Fraction[3], 0x00);
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  EXPECT_EQ(BcdToStr(StrToBcd("2,5", fs), fs), "2,5");
}

TEST(Bcd, BadTextAndDamagedValuesAreRefused) {
  // The last string has 65 digits, one more than the format can hold.
  for (const char* bad : {"", "-", "1.2.3", "1e5", "abc", "1,5", "12 3",
                          "12345678901234567890123456789012345678901234567890123456789012345"}) {
    TBcd bcd;
    EXPECT_FALSE(TryStrToBcd(bad, bcd)) << bad;
    try {
      StrToBcd(bad);
      ADD_FAILURE() << bad;
    } catch (const EBcdException& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid BCD value");
    }
  }
  TBcd damaged = StrToBcd("12.5");
  damaged.Fraction[0] = 0x1A;  // a nibble above 9
  EXPECT_FALSE(IsValidBcd(damaged));
  EXPECT_THROW(BcdToStr(damaged), EBcdException);
  Currency c;
  EXPECT_FALSE(BcdToCurr(damaged, c));
  TBcd wide;
  wide.Precision = 65;
  EXPECT_FALSE(IsValidBcd(wide));
  TBcd places;
  // Two digits cannot include three decimals.
  places.Precision = 2;
  places.SignSpecialPlaces = 3;
  EXPECT_FALSE(IsValidBcd(places));
  TBcd out;
  EXPECT_FALSE(NormalizeBcd(places, out, 10, 2));
}

TEST(Bcd, CurrencyConversions) {
  TBcd bcd;
  ASSERT_TRUE(CurrToBcd(Currency::FromRaw(15000), bcd));  // 1.5
  EXPECT_EQ(bcd.Precision, 32);
  EXPECT_EQ(BcdScale(bcd), 4);
  // With 32 digits and 4 places, 28 integer digits fill bytes 0 to 13, so the decimals 5000 begin
  // at byte 14.
  EXPECT_EQ(bcd.Fraction[13], 0x01);  // 28 integer digits, the last one 1
  EXPECT_EQ(bcd.Fraction[14], 0x50);
  EXPECT_EQ(BcdToStr(bcd), "1.5");
  EXPECT_EQ(BcdPrecision(bcd), 5);
  // Raw values count ten-thousandths: 12355 is 1.2355 and rounds to 1.24, while 12345 gives 1.23.
  // A raw -1 rounded to no decimals must lose its sign too.
  struct Case {
    std::int64_t raw;
    int decimals;
    const char* text;
  } cases[] = {
      {12345, 2, "1.23"},    {12355, 2, "1.24"},   {-12355, 2, "-1.24"}, {12345, 6, "1.2345"},
      {INT64_MAX, 4, "922337203685477.5807"},      {INT64_MIN, 4, "-922337203685477.5808"},
      {0, 0, "0"},           {-1, 0, "0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(CurrToBcd(Currency::FromRaw(c.raw), bcd, 32, c.decimals));
    EXPECT_EQ(BcdToStr(bcd), c.text) << c.raw;
    Currency back;
    ASSERT_TRUE(BcdToCurr(bcd, back));
    // The value was already rounded on the first pass, so converting it again must change nothing.
    EXPECT_EQ(CurrToBcd(back, bcd, 32, c.decimals), true);
    EXPECT_EQ(BcdToStr(bcd), c.text);
  }
  // Six digits less four places leave room for only two integer digits.
  EXPECT_FALSE(CurrToBcd(Currency::FromRaw(1234560000), bcd, 6, 4));  // 123456 needs 6 integer digits
  Currency c;
  ASSERT_TRUE(BcdToCurr(StrToBcd("1.23455"), c));
  EXPECT_EQ(c.raw, 12346);
  // This is one ten-thousandth above the largest Currency; the same magnitude fits only as a
  // negative.
  EXPECT_FALSE(BcdToCurr(StrToBcd("922337203685477.5808"), c));
  EXPECT_FALSE(BcdToCurr(StrToBcd("10000000000000000"), c));
  TBcd none;
  ASSERT_TRUE(BcdToCurr(none, c));
  EXPECT_EQ(c.raw, 0);
}

TEST(Bcd, DoubleConversions) {
  // The sum 0.1 + 0.2 is not exactly 0.3 in binary; keeping 15 significant digits removes the
  // difference.
  struct Case {
    double in;
    const char* text;
  } cases[] = {
      {0, "0"}, {1.5, "1.5"}, {-2.25, "-2.25"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
      {1e20, "100000000000000000000"}, {1.5e-10, "0.00000000015"},
  };
  for (const auto& c : cases) {
    TBcd bcd = DoubleToBcd(c.in);
    EXPECT_EQ(BcdToStr(bcd), c.text) << c.in;
    EXPECT_DOUBLE_EQ(BcdToDouble(bcd), std::stod(c.text));
  }
  TBcd bcd;
  EXPECT_FALSE(TryDoubleToBcd(std::numeric_limits<double>::quiet_NaN(), bcd));
  EXPECT_FALSE(TryDoubleToBcd(1e70, bcd));
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<double>::infinity()), EBcdException);
  // A value too small for the available places becomes zero and still succeeds, unlike one that is
  // too large.
  EXPECT_TRUE(TryDoubleToBcd(1e-70, bcd));
  EXPECT_EQ(BcdToStr(bcd), "0");
}

TEST(Bcd, CompareAndNormalize) {
  // Places must be aligned before digits are compared: 1234 against 12339 would order 123.4 and
  // 123.39 wrongly.
  struct Case {
    const char *a, *b;
    int result;
  } cases[] = {
      {"2.5", "2.50", 0},  {"-0", "0", 0},    {"1", "2", -1},    {"10", "9.99", 1},
      {"-10", "-9", -1},   {"-1.5", "1", -1}, {"0.001", "0", 1}, {"123.4", "123.39", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BcdCompare(StrToBcd(c.a), StrToBcd(c.b)), c.result) << c.a << " " << c.b;
    EXPECT_EQ(BcdCompare(StrToBcd(c.b), StrToBcd(c.a)), -c.result) << c.a << " " << c.b;
  }
  TBcd out;
  // Rounding 9.995 to two places carries into a new integer digit and gives 10.00.
  ASSERT_TRUE(NormalizeBcd(StrToBcd("9.995"), out, 10, 2));
  EXPECT_EQ(BcdToStr(out), "10");
  EXPECT_EQ(out.Precision, 10);
  EXPECT_EQ(BcdScale(out), 2);
  ASSERT_TRUE(NormalizeBcd(StrToBcd("-1.2"), out, 5, 3));
  EXPECT_EQ(BcdToStr(out), "-1.2");
  TBcd keep = out;
  // Four digits with two places leave two for the integer part, but 123 needs three.
  EXPECT_FALSE(NormalizeBcd(StrToBcd("123.4"), out, 4, 2));
  EXPECT_EQ(std::memcmp(&keep, &out, sizeof out), 0);
  EXPECT_FALSE(NormalizeBcd(StrToBcd("1"), out, 65, 0));
}

}  // namespace
}  // namespace rtl
