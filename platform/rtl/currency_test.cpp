/*
 * Checks Currency's conversions, arithmetic and range limits, largely on raw counts, so that an
 * error of one ten-thousandth shows. The two conversions from double are tested apart because they
 * treat ties differently: decimal text rounds halves away from zero, while scaled values go to the
 * even neighbour. Refused conversions start from a nonzero value to prove that the output is left
 * alone.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(Currency, FromDoubleRoundsTheDecimalTextHalfAwayFromZero) {
  struct Case {
    double in;
    std::int64_t raw;
  } cases[] = {
      {0, 0},          {-0.0, 0},           {1.5, 15000},        {-1.5, -15000},
      {1.00005, 10001}, {-1.00005, -10001}, {1.00004999, 10000}, {0.00005, 1},
      {0.000049, 0},   {1e-300, 0},         {123.456789, 1234568}, {1.005, 10050},
      {922337203685477.0, 922337203685477 * 10000LL},
      {0.1 + 0.2, 3000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Currency::FromDouble(c.in).raw, c.raw) << c.in;
  }
}

TEST(Currency, OutOfRangeAndNonFiniteDoublesAreRefused) {
  // 922337203685478 passes the early 1e15 bound and is refused only while its digits are scaled
  // up.
  for (double v : {1e15, -1e15, 922337203685478.0, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    Currency c{7};
    EXPECT_FALSE(Currency::TryFromDouble(v, c)) << v;
    EXPECT_EQ(c.raw, 7);
    EXPECT_THROW(Currency::FromDouble(v), EOverflow) << v;
  }
}

TEST(Currency, ScaledDoublesRoundTiesToEven) {
  struct Case {
    double scaled;
    bool ok;
    std::int64_t raw;
  } cases[] = {
      {2.5, true, 2},   {3.5, true, 4},   {-2.5, true, -2}, {15000.4, true, 15000},
      {-0.6, true, -1}, {9.3e18, false, 0}, {-9223372036854775808.0, true, INT64_MIN},
      {9223372036854775808.0, false, 0}, {std::numeric_limits<double>::quiet_NaN(), false, 0},
  };
  for (const auto& c : cases) {
    Currency v{7};
    EXPECT_EQ(Currency::TryFromScaledDouble(c.scaled, v), c.ok) << c.scaled;
    EXPECT_EQ(v.raw, c.ok ? c.raw : 7) << c.scaled;
  }
}

TEST(Currency, Arithmetic) {
  Currency a = Currency::FromDouble(2.5), b = Currency::FromDouble(0.3333);
  EXPECT_EQ((a + b).raw, 28333);
  EXPECT_EQ((a - b).raw, 21667);
  EXPECT_EQ((b * b).raw, 1111);           // 0.11108889 -> 0.1111
  // 5 * 5000 / 10000 is 2.5 ten-thousandths, an exact tie that goes to 3, and to -3 in the next
  // line.
  EXPECT_EQ((Currency::FromRaw(5) * Currency::FromRaw(5000)).raw, 3);  // 0.00025 -> 0.0003
  EXPECT_EQ((Currency::FromRaw(-5) * Currency::FromRaw(5000)).raw, -3);
  EXPECT_EQ((Currency::FromInt64(1) / Currency::FromInt64(3)).raw, 3333);
  EXPECT_EQ((Currency::FromInt64(2) / Currency::FromInt64(3)).raw, 6667);
  EXPECT_EQ((Currency::FromInt64(-2) / Currency::FromInt64(3)).raw, -6667);
  EXPECT_EQ((a * 4).raw, 100000);
  EXPECT_EQ((a / 4).raw, 6250);
  EXPECT_EQ(Currency::FromDouble(2.5).Round(), 3);
  EXPECT_EQ(Currency::FromDouble(-2.5).Round(), -3);
  EXPECT_EQ(Currency::FromDouble(-2.7).Trunc(), -2);
  EXPECT_DOUBLE_EQ(Currency::FromRaw(12345).ToDouble(), 1.2345);
  EXPECT_LT(b, a);
  EXPECT_EQ(-a, Currency::FromDouble(-2.5));
  Currency c = a;
  // The raw value runs 25000, 28333, 25000, 50000, 10000.
  c += b;
  c -= b;
  c *= Currency::FromInt64(2);
  c /= Currency::FromInt64(5);
  EXPECT_EQ(c.raw, 10000);
}

TEST(Currency, OverflowAndDivisionByZeroRaise) {
  Currency max = Currency::MaxValue();
  EXPECT_THROW(max + Currency::FromRaw(1), EOverflow);
  EXPECT_THROW(Currency::MinValue() - Currency::FromRaw(1), EOverflow);
  EXPECT_THROW(-Currency::MinValue(), EOverflow);
  EXPECT_THROW(max * Currency::FromInt64(2), EOverflow);
  EXPECT_THROW(max * 2, EOverflow);
  // Dividing by one ten-thousandth multiplies the raw count by 10,000.
  EXPECT_THROW(max / Currency::FromRaw(1), EOverflow);
  EXPECT_THROW(Currency::FromInt64(922337203685478), EOverflow);
  EXPECT_EQ(Currency::FromInt64(922337203685477).raw, 9223372036854770000);
  EXPECT_THROW(max / Currency{}, EZeroDivide);
  EXPECT_THROW(max / std::int64_t{0}, EZeroDivide);
  // The raw product far exceeds 64 bits before it is scaled back, so this fails if the range is
  // checked too early.
  EXPECT_EQ((max * Currency::FromInt64(1)).raw, max.raw);
}

}  // namespace
}  // namespace rtl
