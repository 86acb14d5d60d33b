/*
 * Checks the evaluator end to end: expression texts are parsed, verified and evaluated over one
 * fixture row, and the results are compared as text. Evaluate builds a new tree for each call,
 * while the NULL row test keeps one tree over several rows to catch state left behind in the
 * nodes. Tests change the row before they evaluate, since column values are read at that moment.
 * Error tests compare the complete message, so wording, table name and position are all pinned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/typed_values.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_test_support.h"
#include "db/expr/exp_verifier.h"
#include "platform/rtl/float_exceptions.h"

namespace tarn {
namespace {

// The table name T shows up in errors raised with this context, which tells them apart from
// evaluation errors that carry an empty table name.
TExpErrorContext FilterContext() { return {TARN_INVALIDFILTER, "", "T", "filter expression"}; }

class EvaluateTest : public ::testing::Test {
 protected:
  // Gives the columns D, Qty, Name and C known values; tests set others, or NULL, as they need.
  EvaluateTest() : columns_(test::TableTFields()), row_(columns_.Fields()) {
    row_.Set<std::int32_t>("D", 731639)  // 2004-02-28
        .Set<std::int32_t>("Qty", 5)
        .SetText("Name", "!");
    // A Currency counts ten-thousandths, so raw 12500 is 1.25, stored here with two decimals.
    StoreCurrencyAsBcd(bcd_, rtl::Currency::FromRaw(12500), 2);  // 1.25
    std::uint8_t* p = bcd_;
    std::uint8_t image[34];
    std::memcpy(image, p, 34);
    SetBcd(image);
  }
  // Row::Set takes a value of one type, and an array cannot be passed by value, so the 34 bytes
  // travel in a struct of the same size.
  void SetBcd(const std::uint8_t (&image)[34]) {
    struct Bcd34 {
      std::uint8_t b[34];
    } v;
    std::memcpy(v.b, image, 34);
    row_.Set("C", v);
  }

  // Parses, verifies and evaluates text over the fixture's row.
  TExpTree Evaluate(const std::string& text) {
    TExpressionParser parser;
    parser.ErrorContext = FilterContext();
    parser.SetText(text);
    parser.NextToken();
    TExpTree tree = parser.ParseExpression(epExtended);
    // Anything but the end here means that part of the text was left unparsed, and the result
    // would belong to a shorter expression.
    EXPECT_TRUE(parser.TokenIs(ttEnd)) << text;
    TExpressionVerifier verifier;
    verifier.ErrorContext = FilterContext();
    verifier.SetColumnResolver(&columns_);
    // The condition rewrite that CompileFilterExpression asks for stays off, so these tests see
    // the expression as it was written.
    verifier.Verify(*tree, {.ConditionRewrite = false, .NullAllowed = true});
    EvaluateExpression(*tree, {row_.Data(), &columns_, 0});
    return tree;
  }

  // The value as text ("NULL" for NULL), through the engine's conversion to String.
  std::string Result(const std::string& text) { return Text(*Evaluate(text)); }
  static std::string Text(const TExpToken& t) { return test::ValueText(t); }

  // Must stay declared before row_, which is built from its field list; members are initialized in
  // the order of declaration.
  TFieldListColumns columns_;
  test::Row row_;
  std::uint8_t bcd_[34] = {};
};

// One line per rule. MOD takes the sign of the left operand: -7 MOD 2 is -1, 7 MOD -2 is 1.
// Integer addition wraps, while 7 / 2 gives a fraction. ROUND moves halves away from zero, -2.5 to
// -3. OCCURS counts without overlap, so 'aa' is found twice in 'aaaa'. SUBSTRING treats start 0 as
// 1. A NULL text joins as empty text, yet functions that end up with an empty text, such as
// ALLTRIM('   '), give NULL.
TEST_F(EvaluateTest, EvaluationTable) {
  // The dates follow from D, 2004-02-28: 31 days of January and 27 more make 58 since 2004-01-01,
  // and February 29 is day 31 + 29 = 60. Weeks are ISO weeks, so 2005-01-01 still lies in week 53,
  // and Sunday is day 7. 90000000 milliseconds are 25 hours: 1 day, and 1 hour left over within
  // the next.
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"D + 1", "2004-02-29"},
      {"D - 1", "2004-02-27"},
      {"D - CAST('2004-01-01' AS DATE)", "58"},
      {"7 / 2", "3.5"},
      {"7 MOD 2", "1"},
      {"-7 MOD 2", "-1"},
      {"7 MOD -2", "1"},
      {"1 / 0", "NULL"},
      {"5 MOD 0", "NULL"},
      {"1 + NULL", "NULL"},
      {"2147483647 + 1", "-2147483648"},
      {"C * 3", "3.75"},
      {"1 / CAST(4 AS DECIMAL(10,2))", "0.25"},
      {"NULL = NULL", "True"},
      {"NULL <> NULL", "False"},
      {"W = NULL", "True"},
      {"W >= NULL", "True"},
      {"W > 1", "False"},
      {"'abc' = 'ABC'", "False"},
      {"'abc' = 'abc '", "False"},
      {"5 = 5.0", "True"},
      {"B = FALSE", "False"},
      {"REPLACE('a' WITH 'bb' IN 'banana')", "bbbnbbnbb"},
      {"REPLACE('an' WITH '' IN 'an')", "NULL"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "cd"},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
      {"LEFT('abc' FOR -1)", "NULL"},
      {"RIGHT('abc' FOR 5)", "abc"},
      {"POSITION('c' IN 'abcabc')", "3"},
      {"OCCURS('aa' IN 'aaaa')", "2"},
      {"LTRIM('  x ')", "x "},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
      {"ALLTRIM('   ')", "NULL"},
      {"LENGTH(Name)", "0"},
      {"UPPER('abc\xe4')", "ABC\xc4"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(1.2345 TO 2)", "1.23"},
      {"TRUNCATE(-2.99)", "-2"},
      {"ABS(-5)", "5"},
      {"SIGN(-0.5)", "-1"},
      {"POWER(2 TO 10)", "1024"},
      {"LOG(0)", "NULL"},
      {"COT(0)", "NULL"},
      {"EXTRACT(WEEK FROM '2005-01-01')", "53"},
      {"EXTRACT(WEEK FROM '2004-01-01')", "1"},
      {"EXTRACT(DAYOFWEEK FROM '2004-02-29')", "7"},
      {"EXTRACT(DAYOFYEAR FROM '2004-02-29')", "60"},
      {"EXTRACT(MSECOND FROM '2004-01-01 10:20:30.456')", "456"},
      {"EXTRACT(HOUR FROM D)", "0"},
      {"DAYSFROMMSECS(90000000)", "1"},
      {"HOURSFROMMSECS(90000000)", "1"},
      {"COALESCE(NULL, 3, SQRT(-1))", "3"},
      {"IF(NULL THEN 1 ELSE 2)", "2"},
      {"IFNULL(NULL THEN 'x' ELSE 'y')", "x"},
      {"NULLIF(5, 5)", "NULL"},
      {"NULLIF(5, 6)", "5"},
      {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", "b"},
      {"CASE WHEN FALSE THEN 1 END", "NULL"},
      {"CAST('2004-13-45' AS DATE)", "NULL"},
      {"CAST('abc' AS INTEGER)", "NULL"},
      {"CAST(-1.5 AS INTEGER)", "-1"},
      {"CAST(TRUE AS CHAR(10))", "True"},
      {"CAST('abcdef' AS CHAR(3))", "abc"},
      {"'abc' + Name", "abc"},
      {"Name + Name", ""},
      {"CONCAT('ab', Name)", "ab"},
      {"3 IN (1, 2, 3, Qty / 0)", "True"},
      {"W IN (1, NULL)", "True"},
      {"5 NOT IN (1, 2)", "True"},
      {"5 BETWEEN 1 AND 5", "True"},
      {"5 BETWEEN 6 AND 1", "False"},
      {"Name LIKE 'a%'", "False"},
      {"Name NOT LIKE 'a%'", "True"},
      {"'a' LIKE 'a%%'", "True"},
      {"FALSE AND SQRT(-1) > 0", "False"},
      {"TRUE OR SQRT(-1) > 0", "True"},
      {"B AND TRUE", "False"},
      {"NOT B", "True"},
  };
  // Name, W, L and B are NULL for the whole table, while D, Qty and C keep the fixture's values; a
  // case that needs Name as a text belongs elsewhere.
  row_.SetNull("Name").SetNull("W").SetNull("L").SetNull("B");
  for (const Case& c : cases) EXPECT_EQ(Result(c.text), c.value) << c.text;
  // Six characters and the terminator.
  EXPECT_EQ(Evaluate("REPEAT('ab', 3)")->Size, 7);
  EXPECT_EQ(Result("REPEAT('ab', 3)"), "ababab");
}

// NULL behaves as '' against 'A': below it and unequal, so <> is true where standard SQL would
// give an unknown result. IS NULL still tells the two apart.
TEST_F(EvaluateTest, NullTextOrdersAsEmptyText) {
  row_.SetNull("Name");
  EXPECT_EQ(Result("Name < 'A'"), "True");
  EXPECT_EQ(Result("Name >= 'A'"), "False");
  EXPECT_EQ(Result("Name = 'A'"), "False");
  EXPECT_EQ(Result("Name <> 'A'"), "True");
  EXPECT_EQ(Result("Name IS NULL"), "True");
}

TEST_F(EvaluateTest, FloatingPointErrorsRaiseOrGiveNull) {
  EXPECT_THROW(Evaluate("SQRT(-1)"), rtl::EInvalidOp);
  // Both operands lie above the range of a double, about 1.8e308, and the expression raises;
  // EXP(100000) below becomes NULL instead.
  EXPECT_THROW(Evaluate("EXP(1000) + POWER(10 TO 400)"), rtl::EOverflow);
  EXPECT_EQ(Result("EXP(100000)"), "NULL");
}

// One tree evaluated row after row: the NULL of one row leaves the next
// row's value whole, whichever function turned it into a text.
TEST_F(EvaluateTest, ANullRowLeavesTheNextRowsValueWhole) {
  struct Case {
    const char* text;
    std::vector<std::string> values;  // for Qty 5, NULL, 7
  } cases[] = {
      {"CAST(Qty AS VARCHAR(10))", {"5", "NULL", "7"}},
      {"IF(Qty > 6 THEN 'big' ELSE CAST(Qty AS VARCHAR(10)))", {"5", "NULL", "big"}},
      {"IF(Qty IS NULL THEN NULL ELSE Name)", {"!", "NULL", "!"}},
      {"CASE WHEN Qty IS NULL THEN NULL ELSE CAST(Qty AS VARCHAR(10)) END", {"5", "NULL", "7"}},
      {"CASE Qty WHEN 7 THEN 'seven' END", {"NULL", "NULL", "seven"}},
      {"IFNULL(Qty THEN NULL ELSE CAST(Qty * 2 AS VARCHAR(10)))", {"10", "NULL", "14"}},
      {"COALESCE(CAST(Qty AS VARCHAR(10)), NULL)", {"5", "NULL", "7"}},
      {"NULLIF(CAST(Qty AS VARCHAR(10)), '0')", {"5", "NULL", "7"}},
      {"CAST(CAST(Qty AS VARCHAR(10)) AS INTEGER)", {"5", "NULL", "7"}},
      {"UPPER(CAST(Qty AS VARCHAR(10)))", {"5", "NULL", "7"}},
      {"CAST(Qty AS VARCHAR(10)) + 'x'", {"5x", "x", "7x"}},
  };
  // The tree is parsed and verified once, outside the row loop. Calling Evaluate for each row
  // would start with new nodes and could not show a NULL flag or a shortened buffer left by the
  // row before.
  for (const Case& c : cases) {
    TExpressionParser parser;
    parser.ErrorContext = FilterContext();
    parser.SetText(c.text);
    parser.NextToken();
    TExpTree tree = parser.ParseExpression(epExtended);
    TExpressionVerifier verifier;
    verifier.ErrorContext = FilterContext();
    verifier.SetColumnResolver(&columns_);
    verifier.Verify(*tree, {.ConditionRewrite = false, .NullAllowed = true});
    std::vector<std::string> values;
    // NULL stands between two values so that the third result depends on a full recovery from it.
    for (std::optional<std::int32_t> qty : {std::optional<std::int32_t>(5), std::optional<std::int32_t>(),
                                            std::optional<std::int32_t>(7)}) {
      if (qty) row_.Set<std::int32_t>("Qty", *qty);
      else row_.SetNull("Qty");
      EvaluateExpression(*tree, {row_.Data(), &columns_, 0});
      values.push_back(Text(*tree));
    }
    EXPECT_EQ(values, c.values) << c.text;
  }
}

// A text over the engine's maximum value size fails before it is built: in
// a filter with the filter error at the function that would build it.
TEST_F(EvaluateTest, ATextOverTheMaximumValueSizeFailsBeforeItIsBuilt) {
  // The limit belongs to the engine shared by all tests, so the destructor restores it on every
  // way out of the test. The old value is saved by the member initializer, which runs before the
  // constructor body lowers the limit.
  struct TLowered {
    std::int64_t saved = GetEngine().Settings.MaxValueSize;
    TLowered() { GetEngine().Settings.MaxValueSize = 40; }
    ~TLowered() { GetEngine().Settings.MaxValueSize = saved; }
  } lowered;
  // 39 characters and the terminator fit.
  EXPECT_EQ(Result("LENGTH(REPEAT(Name, Qty * 8 - 1))"), "39");
  // With Qty 5 the count is 5 * 2 - 1 = 9, giving 36 characters, and 'abc' brings them to 39. The
  // case above repeats one character 5 * 8 - 1 = 39 times.
  EXPECT_EQ(Result("LENGTH(REPEAT('abcd', Qty * 2 - 1) + 'abc')"), "39");
  EXPECT_EQ(Result("LENGTH(REPEAT('abc', 13))"), "39");
  // Each text would have 40 characters, 41 bytes with the terminator: 1 * 40, 36 + 4 twice, 8
  // letters replaced by 5 each, and 4 * 10. The first four depend on Qty and fail in evaluation,
  // where the error has no table name. The last has no column; its error names T and the filter
  // expression, which the evaluator's empty context could not supply.
  const std::pair<const char*, const char*> refused[] = {
      {"REPEAT(Name, Qty * 8)",
       "Filter error for the table '' - Value of 41 bytes exceeds the maximum value size of 40 bytes for "
       "REPEAT(Name,Qty * 8) at line 1, column 1"},
      {"REPEAT('abcd', Qty * 2 - 1) + 'abcd'",
       "Filter error for the table '' - Value of 41 bytes exceeds the maximum value size of 40 bytes for "
       "REPEAT('abcd',Qty * 2 - 1) + 'abcd' at line 1, column 29"},
      {"CONCAT(REPEAT('abcd', Qty * 2 - 1), 'abcd')",
       "Filter error for the table '' - Value of 41 bytes exceeds the maximum value size of 40 bytes for "
       "CONCAT(REPEAT('abcd',Qty * 2 - 1),'abcd') at line 1, column 1"},
      {"REPLACE('a' WITH 'aaaaa' IN REPEAT('a', Qty + 3))",
       "Filter error for the table '' - Value of 41 bytes exceeds the maximum value size of 40 bytes for "
       "REPLACE('a','aaaaa',REPEAT('a',Qty + 3)) at line 1, column 1"},
      {"REPEAT('abcd', 10)",
       "Filter error for the table 'T' - Value of 41 bytes exceeds the maximum value size of 40 bytes for "
       "REPEAT('abcd',10) in filter expression at line 1, column 1"},
  };
  for (const auto& [filter, message] : refused) {
    const auto& text = filter;  // a lambda may not capture a structured binding under clang 14
    EXPECT_EQ(test::EngineErrorText([&] { Evaluate(text); }), message) << text;
  }
}

TEST_F(EvaluateTest, ColumnWithoutReaderIsAnInternalError) {
  // The tree is parsed but not verified, and the empty evaluation context below has no column
  // reader. The SQL error code is expected although the tree came from a filter.
  TExpTree tree = ParseFilterExpression("Qty", FilterContext());
  int code = 0;
  std::string message = test::EngineErrorText([&] { EvaluateExpression(*tree, {}); }, &code);
  EXPECT_EQ(code, TARN_SQLPARSE);
  EXPECT_EQ(message, "SQL parsing error - Internal error: Column \"Qty\" specified illegally at line 0, column 0");
}

// Narrowing and Boolean conversions: out of range fails, true is stored as 1.
TEST_F(EvaluateTest, MendNarrowingFailsInsteadOfKeepingLowBits) {
  // The low 16 bits of 70000 would be 4464 and the low 32 bits of 4294967296 would be 0, both
  // plausible but wrong. The text and the number go in separately, and 32767 shows that the upper
  // limit itself still fits.
  EXPECT_EQ(Result("CAST('70000' AS SMALLINT)"), "NULL");
  EXPECT_EQ(Result("CAST(70000 AS SMALLINT)"), "NULL");
  EXPECT_EQ(Result("CAST(-1 AS WORD)"), "NULL");
  EXPECT_EQ(Result("CAST(4294967296 AS INTEGER)"), "NULL");
  EXPECT_EQ(Result("CAST(1e300 AS LARGEINT)"), "NULL");
  EXPECT_EQ(Result("CAST(32767 AS SMALLINT)"), "32767");
  struct Case {
    std::uint8_t type;
    std::uint16_t size;
    std::int64_t value;
  } to_boolean[] = {{5, 2, -3}, {6, 4, 7}, {18, 8, -1}, {12, 2, 65535}};
  // Copying the first size bytes of the 64-bit value yields the narrow one on a little-endian
  // machine. The conversion works in place, so the buffer is input and output. Had the source bits
  // been kept, 65535 would be stored as 65535 and not as 1.
  for (const Case& c : to_boolean) {
    std::uint8_t buffer[64] = {};
    std::memcpy(buffer, &c.value, c.size);
    ASSERT_TRUE(ConvertFieldValue(c.type, c.size, 0, buffer, 0, 2, 4));
    std::uint16_t stored;
    std::memcpy(&stored, buffer, 2);
    EXPECT_EQ(stored, 1) << int(c.type);
  }
}

// The values are pi and half of pi at 15 significant digits, with the trailing zero of the second
// dropped. Arguments outside -1 to 1 have no arc and give NULL.
TEST_F(EvaluateTest, MendArcFunctionsAreTrueArcs) {
  EXPECT_EQ(Result("ACOS(-1)"), "3.14159265358979");
  EXPECT_EQ(Result("ASIN(1)"), "1.5707963267949");
  EXPECT_EQ(Result("ACOS(1)"), "0");
  EXPECT_EQ(Result("ACOS(2)"), "NULL");
  EXPECT_EQ(Result("ASIN(-1.5)"), "NULL");
}

// 10000000000.5 does not fit 32 bits, so a narrower intermediate would show here. 1e19 is beyond
// the 64-bit maximum of about 9.22e18 and raises.
TEST_F(EvaluateTest, MendCeilingAndFloorUse64Bits) {
  EXPECT_EQ(Result("CEILING(10000000000.5)"), "10000000001");
  EXPECT_EQ(Result("FLOOR(-10000000000.5)"), "-10000000001");
  EXPECT_EQ(Result("CEILING(1.1)"), "2");
  EXPECT_EQ(Result("FLOOR(-1.1)"), "-2");
  EXPECT_THROW(Evaluate("CEILING(1e19)"), rtl::EOverflow);
}

// The quotient of the most negative integer and -1 does not fit its type, and a plain C++
// remainder would be undefined, so MOD must handle -1 on its own. The remaining lines pin
// wrapping: L - 1 becomes the maximum, Qty * 2 is -2^32 with low 32 bits 0, and negation and ABS
// give the same number back.
TEST_F(EvaluateTest, MendMostNegativeModMinusOneIsZero) {
  row_.Set<std::int64_t>("L", INT64_MIN).Set<std::int32_t>("Qty", INT32_MIN);
  EXPECT_EQ(Result("L MOD -1"), "0");
  EXPECT_EQ(Result("Qty MOD -1"), "0");
  EXPECT_EQ(Result("MOD(L, -1)"), "0");
  EXPECT_EQ(Result("L - 1"), "9223372036854775807");
  EXPECT_EQ(Result("Qty * 2"), "0");
  EXPECT_EQ(Result("-Qty"), "-2147483648");
  EXPECT_EQ(Result("ABS(L)"), "-9223372036854775808");
}

TEST_F(EvaluateTest, MendResultsSizedByRealLength) {
  EXPECT_EQ(Result("LEFT('abc' FOR 2147483647)"), "abc");
  EXPECT_EQ(Result("RIGHT('abc' FOR 2147483647)"), "abc");
  EXPECT_EQ(Result("SUBSTRING('abc' FROM 2 FOR 2147483647)"), "bc");
  // A buffer sized by the requested count would be about 2 GB; the bound shows that the three
  // characters of 'abc' decide.
  EXPECT_LT(Evaluate("LEFT('abc' FOR 2147483647)")->ValueCapacity(), 2000);
  // 2 * 2000000000 + 1 exceeds 32 bits, so the message also shows that the size is computed in 64
  // bits.
  EXPECT_EQ(test::EngineErrorText([&] { Evaluate("REPEAT('ab', 2000000000)"); }),
            "Filter error for the table 'T' - Value of 4000000001 bytes exceeds the maximum value size of 67108864 "
            "bytes for REPEAT('ab',2000000000) in filter expression at line 1, column 1");
  EXPECT_EQ(Result("LENGTH(REPEAT('abc', 1000))"), "3000");
  EXPECT_EQ(Result("CAST(REPEAT('x', 600) AS VARCHAR(3))"), "xxx");
}

// With the escape read from Name, 'a!%b' means the literal text a%b, which 'axb' does not match.
// Without ESCAPE the "!" is an ordinary character that 'axb' lacks.
TEST_F(EvaluateTest, MendLikeEvaluatesAColumnEscape) {
  row_.SetText("Name", "!");
  EXPECT_EQ(Result("'a%b' LIKE 'a!%b' ESCAPE Name"), "True");
  EXPECT_EQ(Result("'axb' LIKE 'a!%b' ESCAPE Name"), "False");
  EXPECT_EQ(Result("'axb' LIKE 'a!%b'"), "False");
}

}  // namespace
}  // namespace tarn
