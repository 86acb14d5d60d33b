/*
 * Exercises the numeric helpers and text checks mostly through tables of cases, each run by a
 * short loop that prints the input on failure. Currency inputs and results are given as raw
 * ten-thousandths, so 12345 stands for 1.2345 and comparisons are exact. Floating-point results
 * are compared with a tolerance where decimal fractions are involved.
 */
#include "db/engine/text/typed_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarn {
namespace {

// Builds a value from its raw count, so no text or float conversion can blur the expected number.
rtl::Currency Curr(std::int64_t raw) { return rtl::Currency::FromRaw(raw); }

TEST(RoundingTest, FloatRoundingAndTruncation) {
  struct Case {
    int n;
    long double x;
    long double rounded;
    long double truncated;
  };
  // Positive and negative halves are both listed, because a fixed +0.5 would pass for 2.5 and fail
  // for -2.5.
  const Case cases[] = {
      {0, 2.5L, 3, 2},         {0, -2.5L, -3, -2},       {0, -2.7L, -3, -2},     {0, 2.4L, 2, 2},
      {2, 1.2345L, 1.23L, 1.23L}, {2, -1.2355L, -1.24L, -1.23L}, {1, 0.25L, 0.3L, 0.2L}, {0, 0.0L, 0, 0},
      {3, 0.0L, 0, 0},
  };
  for (const Case& c : cases) {
    // Fractions such as 1.23 have no exact binary form and the result comes from a division and a
    // product, hence the tolerance in place of equality.
    EXPECT_NEAR(static_cast<double>(RoundToDecimals(c.n, c.x)), static_cast<double>(c.rounded), 1e-12)
        << c.n << " " << static_cast<double>(c.x);
    EXPECT_NEAR(static_cast<double>(TruncateToDecimals(c.n, c.x)), static_cast<double>(c.truncated), 1e-12)
        << c.n << " " << static_cast<double>(c.x);
  }
  // n above 20 acts as 20.
  EXPECT_EQ(RoundToDecimals(25, 1.0L / 3), RoundToDecimals(20, 1.0L / 3));
  // Exact equality is right here: both calls run the same steps once the limit of 20 applies.
  EXPECT_EQ(TruncateToDecimals(25, 2.0L / 3), TruncateToDecimals(20, 2.0L / 3));
  // Values beyond the 64-bit range keep their whole part.
  EXPECT_EQ(TruncateToDecimals(0, 1e25L), std::trunc(1e25L));
}

TEST(RoundingTest, IntegerPower) {
  EXPECT_EQ(IntegerPower(0, 7.5L), 1);
  EXPECT_EQ(IntegerPower(3, 2.0L), 8);
  // A zero base with a positive exponent stays 0, while exponent 0 gives 1 whatever the base.
  EXPECT_EQ(IntegerPower(5, 0.0L), 0);
  EXPECT_EQ(IntegerPower(2, -3.0L), 9);
}

TEST(RoundingTest, CurrencyRoundingAndTruncation) {
  struct Case {
    int n;
    std::int64_t raw;
    std::int64_t rounded;
    std::int64_t truncated;
  };
  // The columns are decimals, raw input, rounded raw and truncated raw. In the second row -10090 -
  // 50 = -10140 is cut to -10100 when rounding, while truncating gives -10000.
  const Case cases[] = {
      {2, 10050, 10100, 10000},    // 1.005 -> 1.01 / 1.00
      {2, -10090, -10100, -10000}, // -1.009 -> -1.01 / -1.00
      {0, 25000, 30000, 20000},    // 2.5 -> 3 / 2
      {0, -25000, -30000, -20000},
      {3, 12345, 12350, 12340},
      {4, 12345, 12345, 12345},
      {6, 12345, 12345, 12345},    // n above 4 acts as 4
      {1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundCurrency(c.n, Curr(c.raw)).raw, c.rounded) << c.n << " " << c.raw;
    EXPECT_EQ(TruncateCurrency(c.n, Curr(c.raw)).raw, c.truncated) << c.n << " " << c.raw;
  }
  // -2.75 goes to -2, toward zero, and not down to -3.
  EXPECT_EQ(IntCurrency(Curr(-27500)).raw, -20000);
  // Next to the range ends rounding stays inside the range.
  EXPECT_EQ(RoundCurrency(0, rtl::Currency::MaxValue()).raw % 10000, 0);
  // The sign is tested because a wrapped 64-bit result would come out with the opposite sign.
  EXPECT_GT(RoundCurrency(0, rtl::Currency::MaxValue()).raw, 0);
  EXPECT_LT(RoundCurrency(0, rtl::Currency::MinValue()).raw, 0);
}

TEST(RoundingTest, CurrencyPower) {
  EXPECT_EQ(CurrencyPower(0, Curr(25000)).raw, 10000);
  EXPECT_EQ(CurrencyPower(1, Curr(25000)).raw, 25000);
  // A zero base is returned at once for exponents other than 0.
  EXPECT_EQ(CurrencyPower(3, Curr(0)).raw, 0);
  EXPECT_EQ(CurrencyPower(2, Curr(15000)).raw, 22500);  // 1.5^2 = 2.25
  // 0.101^2 = 0.010201 rounds to 0.0102 before the next product: 0.00103 -> 0.0010.
  EXPECT_EQ(CurrencyPower(3, Curr(1010)).raw, 10);
}

TEST(BcdTest, CurrencyAndBcdConvertBothWays) {
  const rtl::TBcd bcd = CurrencyToBcd(2, Curr(12345));  // 1.2345 with 2 places -> 1.23
  // The precision is the fixed 32 digits that CurrencyToBcd asks for, however short the number is;
  // only the scale follows the decimals argument.
  EXPECT_EQ(bcd.Precision, 32);
  EXPECT_EQ(rtl::BcdScale(bcd), 2);
  EXPECT_EQ(BcdToCurrency(bcd).raw, 12300);
  // A value-initialised BCD has precision 0 and so counts as holding no value.
  EXPECT_EQ(BcdToCurrency(rtl::TBcd{}).raw, 0);
  rtl::TBcd damaged{};
  damaged.Precision = 4;
  damaged.Fraction[0] = 0xFA;  // a nibble above 9
  EXPECT_EQ(BcdToCurrency(damaged).raw, 0);
  // At 24 digits this is a valid BCD far above the Currency range, so it reaches the bound and not
  // the 0 used for damaged ones.
  const rtl::TBcd huge = rtl::StrToBcd("123456789012345678901234");
  EXPECT_EQ(BcdToCurrency(huge), rtl::Currency::MaxValue());
}

TEST(BcdTest, ScaledInt64ToCurrency) {
  struct Case {
    std::int64_t v;
    std::int64_t raw;
  };
  // 12345 reads as 0.01234 and rounds to 0.0123, raw 123. 1230 has no decimal places and is 123. 4
  // and 5 consist of a place count alone, so their value is 0.
  const Case cases[] = {{1232, 12300}, {12345, 123}, {-1232, -12300}, {1230, 1230000}, {4, 0}, {0, 0}, {5, 0}};
  for (const Case& c : cases) EXPECT_EQ(ScaledInt64ToCurrency(c.v).raw, c.raw) << c.v;
}

TEST(MinMaxTest, FirstWinsOnEquality) {
  EXPECT_EQ(MaxOfIntegers(-3, 2), 2);
  EXPECT_EQ(MinOfIntegers(-3, 2), -3);
  // The extreme value catches an implementation by subtraction, which would overflow.
  EXPECT_EQ(MaxOfLargeInts(INT64_MIN, 0), 0);
  EXPECT_EQ(MinOfLargeInts(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(MaxOfWords(65535, 1), 65535);
  EXPECT_EQ(MinOfWords(65535, 1), 1);
  EXPECT_EQ(MaxOfSmallInts(-1, -2), -1);
  EXPECT_EQ(MinOfSmallInts(-1, -2), -2);
  EXPECT_EQ(MaxOfBytes(200, 100), 200);
  EXPECT_EQ(MaxOfCurrencies(Curr(5), Curr(9)).raw, 9);
  EXPECT_EQ(MinOfCurrencies(Curr(5), Curr(9)).raw, 5);
  // The two zeros compare equal, so only the sign bit shows which argument came back.
  const long double neg_zero = -0.0L, zero = 0.0L;
  EXPECT_TRUE(std::signbit(MaxOfFloats(neg_zero, zero)));  // equal: the first
  EXPECT_TRUE(std::signbit(MinOfFloats(neg_zero, zero)));
}

TEST(TextChecksTest, TableOfCases) {
  struct Case {
    // All checks share this signature, so one table can cover every type.
    bool (*check)(std::string_view);
    const char* text;
    bool expected;
  };
  // The limits of each integer type are paired with the first value beyond them. The canonical
  // rows are independent of locale, but the local rows expect process settings with the month
  // first, '/' in dates and ':' in times.
  const Case cases[] = {
      {IsValidWordText, "65535", true},          {IsValidWordText, "65536", false},
      {IsValidWordText, "-1", false},            {IsValidSmallIntText, "-32768", true},
      {IsValidSmallIntText, "32768", false},     {IsValidIntegerText, "2147483647", true},
      {IsValidIntegerText, "2147483648", false}, {IsValidLargeIntText, "-9223372036854775808", true},
      {IsValidLargeIntText, "9223372036854775808", false}, {IsValidIntegerText, "12a", false},
      {IsValidCanonicalBoolean, "true", true},   {IsValidCanonicalBoolean, "yes", false},
      {IsValidCanonicalFloat, "1.5e3", true},    {IsValidCanonicalFloat, "1,5", false},
      {IsValidCanonicalCurrency, "12.3456", true}, {IsValidCanonicalCurrency, "x", false},
      {IsValidCanonicalDate, "2024-2-29", true}, {IsValidCanonicalDate, "2023-2-29", false},
      {IsValidCanonicalTime, "23:59:59.999", true}, {IsValidCanonicalTime, "24:00", false},
      {IsValidCanonicalDateTime, "2024-01-01 10:00", true}, {IsValidCanonicalDateTime, "2024-01-01 x", false},
      {IsValidLocalDateText, "12/31/1999", true}, {IsValidLocalDateText, "31/12/1999", false},
      {IsValidLocalTimeText, "10:15 PM", true},  {IsValidLocalTimeText, "10:75", false},
      {IsValidLocalDateTimeText, "12/31/1999 10:15", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tarn
