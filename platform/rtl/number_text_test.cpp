/*
 * Pins the exact text produced by the formatting routines and the values and errors of the parsing
 * ones. Tables pair an input with its expected result, and a loop runs each pair through the
 * routine under test. Currency amounts are given as raw counts of ten-thousandths, so no double
 * blurs what is expected. The Try forms start from a marker value, which must survive a refused
 * input. Where the separators matter, European supplies settings that differ from the defaults.
 */
#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal even to itself, so the tests compare its text or ask std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both marks change together, since a decimal comma would otherwise clash with the default comma
// between thousands.
TFormatSettings European() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return fs;
}

// The table sits on the edges of plain notation: 1e14 has 15 integer digits and stays plain, 1e15
// has 16 and does not, and 999999999999999.9 crosses over only by rounding. The smallest normal
// double shows that a zero in the fifteenth place is dropped, and -0.0 that zero carries no sign.
TEST(FloatToStr, GeneralFormWithFifteenDigits) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e-5, "1E-5"},
      {-1e-10, "-1E-10"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::min(), "2.2250738585072E-308"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.in), c.out) << c.out;
  EXPECT_EQ(FloatToStr(1234.5, European()), "1234,5");
}

// Halves go away from zero, so 2.5 gives "3" and 0.125 gives "0.13", where rounding to even would
// give "2" and "0.12". One third with 18 decimals shows precision winning: 15 real digits, then
// zeros. 999.999 gains an integer digit by its carry and must still be grouped. 1e20 has 21
// integer digits, more than the precision of 15, and falls back to the general form.
TEST(FloatToStr, FormattedForms) {
  TFormatSettings fs;
  struct Case {
    double in;
    TFloatFormat format;
    int precision, digits;
    const char* out;
  } cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {1234.5678, ffNumber, 15, 2, "1,234.57"},
      {1234.5678, ffCurrency, 15, 2, "$1,234.57"},
      {-1234.5678, ffCurrency, 15, 2, "($1,234.57)"},
      {-1234567.5, ffNumber, 15, 0, "-1,234,568"},
      {0.125, ffFixed, 15, 2, "0.13"},
      {2.5, ffFixed, 15, 0, "3"},
      {-2.5, ffFixed, 15, 0, "-3"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {0.05, ffFixed, 15, 1, "0.1"},
      {1.0 / 3, ffFixed, 15, 18, "0.333333333333333000"},
      {1e20, ffFixed, 15, 2, "1E20"},
      {999.999, ffNumber, 15, 2, "1,000.00"},
      {1234.5678, ffExponent, 4, 2, "1.235E+03"},
      {0.00012, ffExponent, 3, 0, "1.20E-4"},
      {0, ffExponent, 4, 2, "0.000E+00"},
      {-5, ffExponent, 1, 3, "-5E+000"},
      {1234.5678, ffGeneral, 6, 0, "1234.57"},
      {1234567, ffGeneral, 4, 0, "1.235E6"},
      {1234567, ffGeneral, 4, 2, "1.235E06"},
      {kNaN, ffFixed, 15, 2, "NAN"},
      {-kInf, ffNumber, 15, 2, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrF(c.in, c.format, c.precision, c.digits, fs), c.out) << c.out;
}

TEST(FloatToStr, CurrencyLayouts) {
  TFormatSettings fs;
  // The index is the value of CurrencyFormat, so the order of the entries is part of the test.
  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int i = 0; i < 4; ++i) {
    fs.CurrencyFormat = static_cast<std::uint8_t>(i);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[i]);
  }
  // Indexed by NegCurrFormat in the same way. CurrencyFormat is still 3 from the loop above, which
  // does not matter because negative amounts ignore it.
  const char* negative[] = {"($1.50)", "-$1.50", "$-1.50", "$1.50-", "(1.50$)", "-1.50$",
                            "1.50-$",  "1.50$-", "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-",
                            "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int i = 0; i < 16; ++i) {
    fs.NegCurrFormat = static_cast<std::uint8_t>(i);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), negative[i]) << i;
  }
}

// The section and the sign follow the rounded value: 0.001 under two decimals takes the zero
// section, and -0.04 under one decimal loses its minus. 1.005 gives "1.01" although the stored
// double lies slightly below it, because rounding starts from the shortest digits. "00.0E+00"
// keeps two digits before the point, so 1234.5 becomes 12.3E+02. An empty picture means the
// general form.
TEST(FormatFloat, Pictures) {
  struct Case {
    const char* format;
    double in;
    const char* out;
  } cases[] = {
      {"0.00", 1234.567, "1234.57"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 999, "999"},
      {"#,##0", 1000, "1,000"},
      {"0.00;(0.00)", -5.5, "(5.50)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;;'zero'", 0.001, "zero"},
      {"0.0", -0.04, "0.0"},
      {"#.##", 0.5, ".5"},
      {"000", 7, "007"},
      {"0", 1234, "1234"},
      {"#", 0, ""},
      {"0", 0, "0"},
      {"0.###", 1.5, "1.5"},
      {"0.###", 2, "2"},
      {"0.0##", 2, "2.0"},
      {"0.00E+00", 1234.5, "1.23E+03"},
      {"0.00E-00", 0.000123, "1.23E-04"},
      {"0.00E-00", 1234.5, "1.23E03"},
      {"0.0E+0", 0, "0.0E+0"},
      {"00.0E+00", 1234.5, "12.3E+02"},
      {"\"$\"#,##0.00", 1000, "$1,000.00"},
      {"0 'units'", 5, "5 units"},
      {"'a;b' 0", 5, "a;b 5"},
      {"", 1.5, "1.5"},
      {"0", 1e20, "1E20"},
      {"0.00", kNaN, "NAN"},
      {"0", 2.5, "3"},
      {"0.00", 1.005, "1.01"},
  };
  // The input is printed too, because several cases share one picture.
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.in), c.out) << c.format << " " << c.in;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, European()), "1.234,50");
}

// Raw 12345000 is 1234.5. The two extremes need all 19 digits, more than a double can hold, so a
// detour through double would show up here.
TEST(CurrToStr, ExactDigits) {
  struct Case {
    std::int64_t raw;
    const char* out;
  } cases[] = {
      {0, "0"},
      {12345000, "1234.5"},
      {-1, "-0.0001"},
      {10000, "1"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw)), c.out);
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(12345000), ffCurrency, 2), "$1,234.50");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(-12345000), ffNumber, 1), "-1,234.5");
  // Raw 5 is 0.0005, a half in the third decimal, and rounds up to 0.001.
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(5), ffFixed, 3), "0.001");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(12345000), European()), "1234,5");
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(INT64_MAX)), "922,337,203,685,477.58");
}

// Too small and too large differ: 1e-400 is accepted as 0, while 1e400 is refused.
TEST(StrToFloat, AcceptsDecimalTextOnly) {
  struct Case {
    const char* in;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},        {" 1.5 ", true, 1.5},     {"-1.5e3", true, -1500},
      {"+.5", true, 0.5},        {"5.", true, 5},          {"1E-2", true, 0.01},
      {"0", true, 0},            {"1e-400", true, 0},      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1e", false, 0},          {"e5", false, 0},         {".", false, 0},
      {"1,5", false, 0},         {"1.5.2", false, 0},      {"", false, 0},
      {"  ", false, 0},          {"1 5", false, 0},        {"0x10", false, 0},
      {"1e400", false, 0},       {"--1", false, 0},        {"1e+", false, 0},
      {"12abc", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects -99, so finding it afterwards proves that the variable was not written.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.in, v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.in;
    } else {
      EXPECT_EQ(v, -99);
      try {
        StrToFloat(c.in);
        // Reached only when the throwing form accepts text that the Try form refused.
        ADD_FAILURE() << c.in;
      } catch (const EConvertError& e) {
        // The message quotes the input as given, blanks included.
        EXPECT_EQ(e.Message(), std::string("'") + c.in + "' is not a valid floating point value");
      }
    }
  }
  // The words for infinity and NaN are read in upper, lower or mixed case.
  EXPECT_TRUE(std::isinf(StrToFloat("INF")));
  EXPECT_LT(StrToFloat("-inf"), 0);
  EXPECT_TRUE(std::isnan(StrToFloat("NaN")));
  EXPECT_EQ(StrToFloat("1,5", European()), 1.5);
  // The point is no decimal mark under these settings, so it is refused rather than skipped.
  EXPECT_THROW(StrToFloat("1.5", European()), EConvertError);
  EXPECT_EQ(StrToFloatDef("x", 7), 7);
}

TEST(StrToFloat, FloatToStrTextReadsBack) {
  for (double v : {0.1, 123.456, 1e-5, 1.5e20, -2.0 / 3, 1e300, 5e-300, 1234567.125}) {
    double back = StrToFloat(FloatToStr(v));
    // Fifteen digits may lose the last bits of a double, so -2.0 / 3 need not return exactly. The
    // cut is at most 5e-15 of the value, within this tolerance, and the text itself must repeat
    // exactly.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
    EXPECT_EQ(FloatToStr(back), FloatToStr(v));
  }
}

// 1.23455 is 12345.5 raw units and rounds to 12346, while 1.23454999 stays at 12345. The negative
// range reaches one unit further than the positive one, so 922337203685477.5808 is valid only with
// a minus.
TEST(StrToCurr, ExactDecimalWithRounding) {
  struct Case {
    const char* in;
    bool ok;
    std::int64_t raw;
  } cases[] = {
      {"1.23455", true, 12346},
      {"-1.23455", true, -12346},
      {"1.23454999", true, 12345},
      {"0.00005", true, 1},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1e3", true, 10000000},
      {"1e-9", true, 0},
      {"  12 ", true, 120000},
      {"abc", false, 0},
      {"1e20", false, 0},
  };
  for (const auto& c : cases) {
    Currency v{-99};
    EXPECT_EQ(TryStrToCurr(c.in, v), c.ok) << c.in;
    EXPECT_EQ(v.raw, c.ok ? c.raw : -99) << c.in;
  }
  EXPECT_THROW(StrToCurr("x"), EConvertError);
}

// Hexadecimal text fills the bits of the type: "$FFFFFFFF" is -1, and a ninth digit is refused. A
// minus before it negates the value, so "-$10" is -16. A leading blank is accepted, a trailing one
// is not.
TEST(StrToInt, DecimalAndHex) {
  struct Case {
    const char* in;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"123", true, 123},         {" 123", true, 123},         {"+5", true, 5},
      {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX}, {"2147483648", false, 0},
      {"$FF", true, 255},         {"0x1f", true, 31},          {"$FFFFFFFF", true, -1},
      {"-$10", true, -16},        {"$100000000", false, 0},    {"12 ", false, 0},
      {"", false, 0},             {"1.0", false, 0},           {"0x", false, 0},
      {"$", false, 0},            {"- 5", false, 0},           {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t v = -99;
    EXPECT_EQ(TryStrToInt(c.in, v), c.ok) << c.in;
    EXPECT_EQ(v, c.ok ? c.value : -99) << c.in;
  }
  try {
    StrToInt("12x");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  // Two to the power 32, which a 32-bit step on the way would turn into 0.
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  EXPECT_EQ(StrToIntDef("bad", 3), 3);
  EXPECT_EQ(StrToInt64Def("bad", 4), 4);
}

TEST(IntText, IntToStrAndHex) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABC, 1), "ABC");
  // A plain -1 is an int and picks the 32-bit overload; the next line needs the explicit type to
  // reach the 64-bit one.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(std::int64_t{-1}, 1), "FFFFFFFFFFFFFFFF");
  // This value has 11 hexadecimal digits, so a width of 12 adds one zero.
  EXPECT_EQ(IntToHex(std::int64_t{1} << 40, 12), "010000000000");
}

}  // namespace
}  // namespace rtl
