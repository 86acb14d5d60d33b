/*
 * Runs one table of sample calls through the life of a built-in function: parsing, verifying,
 * evaluating, writing back as text and travelling as bytes. Two tests walk the same table, one for
 * local use and one for the trip through serialization and the receiver's checks. Another holds
 * the table against the list of known functions, so a named function without sample calls fails.
 * The rest edit a received NULLIF by hand or check the messages for malformed calls. The order of
 * steps matters throughout, because evaluation overwrites a node's type and size with those of its
 * value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_received_tree.h"
#include "db/expr/exp_serialize.h"
#include "db/expr/exp_test_support.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_verifier.h"

namespace tarn::exp_function_calls_test {
namespace {

// One call of every built-in function, under every name and in every form it
// is written: the code it parses to, the text it is written back as, the type
// and size the verifier gives it, and its value over the fixture's row with
// the value's type and size (nullptr where the value depends on the clock or
// chance).
struct Call {
  const char* text;
  // Synonyms share a code: UPPER and UCASE both give eoUpper, so the name that was typed shows
  // only in the written text.
  TExpOperator code;
  // Joining words such as FROM, FOR and WITH come back as commas, and a bare PI gains its
  // parentheses. NULLIF ends in a stray-looking comma because its hidden argument takes a place
  // but has no text.
  const char* written;
  std::uint8_t type;
  // String sizes count one more than the characters, so 'ab' is 3. They are worked out before a
  // row is read: CONCAT(Name,'!') is 22, for the 20 characters Name can hold, the added one and
  // the extra one.
  std::int32_t size;
  const char* value;
  // Differs from the verified type only for some aggregates, which over a single row hand on their
  // argument. SUM(Qty) is verified as type 18 with 8 bytes but evaluates to the row's own 5, of
  // type 6 with 4 bytes.
  std::uint8_t value_type;
  // Many string functions cut the size to the text they made, as UPPER does from 21 to 4 for Ann.
  // IF and CAST keep the verified size: 'big' stays at 6, which is the room 'small' needs.
  std::int32_t value_size;
};

// The duration functions give what is left in their own unit once the larger units are taken out.
// 100000000000 ms holds 1157 whole days, which is 3 years of 365 days and 62 days over. 100000000
// ms is 27 hours and 46 minutes, so the hours come to 3 after a full day and the minutes to 46.
// Arguments outside a function's domain, as in LOG(0), ASIN(2) and COT(0), give NULL and not an
// error.
const Call kCalls[] = {
    {"SUM(Qty)", eoSum, "SUM(Qty)", 18, 8, "5", 6, 4},
    {"RUNSUM(S)", eoRunSum, "RUNSUM(S)", 6, 4, "NULL", 5, 2},
    {"COUNT(Qty)", eoCount, "COUNT(Qty)", 6, 4, "5", 6, 4},
    {"MIN(Name)", eoMin, "MIN(Name)", 1, 21, "Ann", 1, 4},
    {"MAX(D)", eoMax, "MAX(D)", 2, 4, "2004-02-28", 2, 4},
    {"AVG(Qty)", eoAvg, "AVG(Qty)", 18, 8, "5", 6, 4},
    {"STDDEV(Qty)", eoStdDev, "STDDEV(Qty)", 7, 8, "5", 6, 4},
    {"UPPER('ab')", eoUpper, "UPPER('ab')", 1, 3, "AB", 1, 3},
    {"UCASE(Name)", eoUpper, "UCASE(Name)", 1, 21, "ANN", 1, 4},
    {"LOWER('AB')", eoLower, "LOWER('AB')", 1, 3, "ab", 1, 3},
    {"LCASE(Name)", eoLower, "LCASE(Name)", 1, 21, "ann", 1, 4},
    {"SUBSTRING('abcdef' FROM 2 FOR 3)", eoSubstring, "SUBSTRING('abcdef',2,3)", 1, 7, "bcd", 1, 4},
    {"SUBSTRING('abcdef', 4)", eoSubstring, "SUBSTRING('abcdef',4)", 1, 7, "def", 1, 4},
    {"REPLACE('a' WITH 'bb' IN Name)", eoReplace, "REPLACE('a','bb',Name)", 1, 21, "Ann", 1, 4},
    {"REPLACE('n', 'N', 'Ann')", eoReplace, "REPLACE('n','N','Ann')", 1, 4, "ANN", 1, 4},
    {"POSITION('n' IN Name)", eoPosition, "POSITION('n',Name)", 6, 4, "2", 6, 4},
    {"POS('c', 'abc')", eoPosition, "POS('c','abc')", 6, 4, "3", 6, 4},
    {"OCCURS('n' IN Name)", eoOccurs, "OCCURS('n',Name)", 6, 4, "2", 6, 4},
    {"TRIM(LEADING 'x' FROM 'xax')", eoTrimLeading, "TRIM(LEADING 'x','xax')", 1, 4, "ax", 1, 3},
    {"TRIM(TRAILING 'x', 'xax')", eoTrimTrailing, "TRIM(TRAILING 'x','xax')", 1, 4, "xa", 1, 3},
    {"TRIM(BOTH 'x' FROM 'xax')", eoTrimBoth, "TRIM(BOTH 'x','xax')", 1, 4, "a", 1, 2},
    {"LTRIM('  a ')", eoTrimLeading, "LTRIM(LEADING  ,'  a ')", 1, 5, "a ", 1, 3},
    {"RTRIM('  a ')", eoTrimTrailing, "RTRIM(TRAILING  ,'  a ')", 1, 5, "  a", 1, 4},
    {"ALLTRIM('  a ')", eoTrimBoth, "ALLTRIM(BOTH  ,'  a ')", 1, 5, "a", 1, 2},
    {"LENGTH(Name)", eoLength, "LENGTH(Name)", 6, 4, "3", 6, 4},
    {"LEFT(Name FOR 2)", eoLeft, "LEFT(Name,2)", 1, 21, "An", 1, 3},
    {"RIGHT('abc', 2)", eoRight, "RIGHT('abc',2)", 1, 4, "bc", 1, 3},
    {"REPEAT('ab' FOR 3)", eoRepeat, "REPEAT('ab',3)", 1, 7, "ababab", 1, 7},
    {"REPEAT(Name, Qty)", eoRepeat, "REPEAT(Name,Qty)", 1, 21, "AnnAnnAnnAnnAnn", 1, 16},
    {"CONCAT(Name WITH '!')", eoConcat, "CONCAT(Name,'!')", 1, 22, "Ann!", 1, 5},
    {"CONCAT('a', 'b')", eoConcat, "CONCAT('a','b')", 1, 3, "ab", 1, 3},
    {"CAST(Qty AS VARCHAR(8))", eoCast, "CAST(Qty,VARCHAR(8))", 1, 9, "5", 1, 9},
    {"CAST('2.5', DECIMAL(10, 2))", eoCast, "CAST('2.5',DECIMAL(0,2))", 8, 34, "2.5", 8, 34},
    {"CAST(F AS INTEGER)", eoCast, "CAST(F,INTEGER)", 6, 4, "2", 6, 4},
    {"EXTRACT(YEAR FROM D)", eoExtractYear, "EXTRACT(YEAR,D)", 6, 4, "2004", 6, 4},
    {"EXTRACT(MONTH, D)", eoExtractMonth, "EXTRACT(MONTH,D)", 6, 4, "2", 6, 4},
    {"EXTRACT(WEEK FROM D)", eoExtractWeek, "EXTRACT(WEEK,D)", 6, 4, "9", 6, 4},
    {"EXTRACT(DAY FROM Ts)", eoExtractDay, "EXTRACT(DAY,Ts)", 6, 4, "28", 6, 4},
    {"EXTRACT(DAYOFWEEK FROM D)", eoExtractDayOfWeek, "EXTRACT(DAYOFWEEK,D)", 6, 4, "6", 6, 4},
    {"EXTRACT(DAYOFYEAR FROM D)", eoExtractDayOfYear, "EXTRACT(DAYOFYEAR,D)", 6, 4, "59", 6, 4},
    {"EXTRACT(HOUR FROM Tm)", eoExtractHour, "EXTRACT(HOUR,Tm)", 6, 4, "12", 6, 4},
    {"EXTRACT(MINUTE FROM Ts)", eoExtractMinute, "EXTRACT(MINUTE,Ts)", 6, 4, "34", 6, 4},
    {"EXTRACT(SECOND FROM Tm)", eoExtractSecond, "EXTRACT(SECOND,Tm)", 6, 4, "56", 6, 4},
    {"EXTRACT(MSECOND FROM '12:00:01.250')", eoExtractMSecond, "EXTRACT(MSECOND,'12:00:01.250')", 6, 4, "250", 6, 4},
    {"YEARSFROMMSECS(100000000000)", eoYearsFromMSecs, "YEARSFROMMSECS(100000000000)", 6, 4, "3", 6, 4},
    {"DAYSFROMMSECS(100000000000)", eoDaysFromMSecs, "DAYSFROMMSECS(100000000000)", 6, 4, "62", 6, 4},
    {"HOURSFROMMSECS(100000000)", eoHoursFromMSecs, "HOURSFROMMSECS(100000000)", 6, 4, "3", 6, 4},
    {"MINSFROMMSECS(100000000)", eoMinsFromMSecs, "MINSFROMMSECS(100000000)", 6, 4, "46", 6, 4},
    {"SECSFROMMSECS(100000)", eoSecsFromMSecs, "SECSFROMMSECS(100000)", 6, 4, "40", 6, 4},
    {"MSECSFROMMSECS(100001)", eoMSecsFromMSecs, "MSECSFROMMSECS(100001)", 6, 4, "1", 6, 4},
    {"IF(Qty > 1 THEN 'big' ELSE 'small')", eoIf, "IF(Qty > 1,'big','small')", 1, 6, "big", 1, 6},
    {"IF(B, 1, 2.5)", eoIf, "IF(B,1,2.5)", 7, 8, "2.5", 7, 8},
    {"COALESCE(NULL, Qty, 3)", eoCoalesce, "COALESCE(NULL,Qty,3)", 6, 4, "5", 6, 4},
    {"IFNULL(B THEN 'none' ELSE 'some')", eoIfNull, "IFNULL(B,'none','some')", 1, 5, "none", 1, 5},
    {"IFNULL(Qty, 1, 2)", eoIfNull, "IFNULL(Qty,1,2)", 6, 4, "2", 6, 4},
    {"ABS(-5)", eoAbs, "ABS(-5)", 6, 4, "5", 6, 4},
    {"ABS(C)", eoAbs, "ABS(C)", 8, 34, "NULL", 8, 34},
    {"ROUND(2.567 TO 2)", eoRound, "ROUND(2.567,2)", 7, 8, "2.57", 7, 8},
    {"ROUND(F)", eoRound, "ROUND(F)", 7, 8, "3", 7, 8},
    {"MOD(7, 3)", eoMod, "MOD(7,3)", 6, 4, "1", 6, 4},
    {"ACOS(1)", eoAcos, "ACOS(1)", 7, 8, "0", 7, 8},
    {"ASIN(2)", eoAsin, "ASIN(2)", 7, 8, "NULL", 7, 8},
    {"ATAN(1)", eoAtan, "ATAN(1)", 7, 8, "0.785398163397448", 7, 8},
    {"ATAN2(1, 1)", eoAtan2, "ATAN2(1,1)", 7, 8, "0.785398163397448", 7, 8},
    {"CEILING(1.2)", eoCeiling, "CEILING(1.2)", 18, 8, "2", 18, 8},
    {"CEIL(-1.2)", eoCeiling, "CEIL(-1.2)", 18, 8, "-1", 18, 8},
    {"COS(0)", eoCos, "COS(0)", 7, 8, "1", 7, 8},
    {"COT(0)", eoCot, "COT(0)", 7, 8, "NULL", 7, 8},
    {"DEGREES(PI)", eoDegrees, "DEGREES(PI())", 7, 8, "180", 7, 8},
    {"EXP(1)", eoExp, "EXP(1)", 7, 8, "2.71828182845905", 7, 8},
    {"FLOOR(-1.2)", eoFloor, "FLOOR(-1.2)", 18, 8, "-2", 18, 8},
    {"LOG(0)", eoLog, "LOG(0)", 7, 8, "NULL", 7, 8},
    {"LOG10(1000)", eoLog10, "LOG10(1000)", 7, 8, "3", 7, 8},
    {"PI", eoPi, "PI()", 7, 8, "3.14159265358979", 7, 8},
    {"PI()", eoPi, "PI()", 7, 8, "3.14159265358979", 7, 8},
    {"POWER(2 TO 10)", eoPower, "POWER(2,10)", 7, 8, "1024", 7, 8},
    {"POWER(F, 2)", eoPower, "POWER(F,2)", 7, 8, "6.25", 7, 8},
    {"RADIANS(180)", eoRadians, "RADIANS(180)", 7, 8, "3.14159265358979", 7, 8},
    {"RAND(RANGE 1)", eoRand, "RAND(1)", 7, 8, "0", 7, 8},
    {"RAND(1)", eoRand, "RAND(1)", 7, 8, "0", 7, 8},
    {"RAND()", eoRand, "RAND()", 7, 8, nullptr, 7, 8},
    {"RAND", eoRand, "RAND()", 7, 8, nullptr, 7, 8},
    {"SIGN(-0.5)", eoSign, "SIGN(-0.5)", 6, 4, "-1", 6, 4},
    {"SIN(0)", eoSin, "SIN(0)", 7, 8, "0", 7, 8},
    {"SQRT(F * 10)", eoSqrt, "SQRT(F * 10)", 7, 8, "5", 7, 8},
    {"TAN(0)", eoTan, "TAN(0)", 7, 8, "0", 7, 8},
    {"TRUNCATE(-2.567 TO 2)", eoTruncate, "TRUNCATE(-2.567,2)", 7, 8, "-2.56", 7, 8},
    {"TRUNC(F)", eoTruncate, "TRUNC(F)", 7, 8, "2", 7, 8},
    {"TEXTSEARCH('ann' IN Name)", eoTextSearch, "TEXTSEARCH('ann',Name)", 4, 2, "False", 4, 2},
    {"TEXTOCCURS('ann', Name)", eoTextOccurs, "TEXTOCCURS('ann',Name)", 6, 4, "0", 6, 4},
    {"LASTAUTOINC('T')", eoLastAutoInc, "LASTAUTOINC('T')", 6, 4, "0", 6, 4},
    {"IDENT_CURRENT('T')", eoIdentCurrent, "IDENT_CURRENT('T')", 6, 4, "0", 6, 4},
    {"CURRENT_DATE", eoCurrentDate, "CURRENT_DATE()", 2, 4, nullptr, 2, 4},
    {"CURRENT_TIME()", eoCurrentTime, "CURRENT_TIME()", 10, 4, nullptr, 10, 4},
    {"CURRENT_TIMESTAMP", eoCurrentTimestamp, "CURRENT_TIMESTAMP()", 11, 8, nullptr, 11, 8},
    {"CURRENT_GUID()", eoCurrentGuid, "CURRENT_GUID()", 1, 39, nullptr, 1, 39},
    {"NULLIF(Qty, 5)", eoNullIf, "NULLIF(Qty,5,)", 6, 4, "NULL", 6, 4},
    {"NULLIF(Name, 'x')", eoNullIf, "NULLIF(Name,'x',)", 1, 21, "Ann", 1, 4},
    {"CASE Qty WHEN 1 THEN 'one' WHEN 5 THEN 'five' END", eoCase,
     "CASE(CASE(Qty = 1,Qty = 5),CASE('one','five',NULL))", 1, 5, "five", 1, 5},
    {"CASE WHEN Qty > 9 THEN 1 ELSE 2 END", eoCase, "CASE(CASE(Qty > 9),CASE(1,2))", 6, 4, "2", 6, 4},
};

TExpErrorContext FilterContext() { return test::FilterErrorContext(); }

class FunctionCallTest : public ::testing::Test {
 protected:
  // Columns that are not set read as NULL, and the samples count on it: with B unset, IF(B, 1,
  // 2.5) takes its last argument, and ABS(C) is NULL.
  FunctionCallTest() : columns_(test::TableTFields()), row_(columns_.Fields()) {
    // A date is a day number with 1 January of year 1 as day 1, and a time is milliseconds since
    // midnight: 12 * 3600000 + 34 * 60000 + 56 * 1000 + 789 is 45296789. A timestamp joins the two
    // as milliseconds in a double, the days times 86400000 plus the time.
    row_.Set<std::int32_t>("D", 731639)  // 2004-02-28
        .Set<std::int32_t>("Qty", 5)
        .Set<std::int32_t>("Tm", 45296789)  // 12:34:56.789
        .Set<double>("Ts", 731639.0 * 86400000 + 45296789)
        .Set<double>("F", 2.5)
        .SetText("Name", "Ann");
  }

  // Must stay declared ahead of row_, which is built from these fields, since members are
  // initialized in the order of their declaration.
  TFieldListColumns columns_;
  test::Row row_;
};

TEST_F(FunctionCallTest, EveryCallParsesVerifiesEvaluatesAndWritesBack) {
  for (const Call& c : kCalls) {
    SCOPED_TRACE(c.text);
    TExpTree tree = test::ParsedAndVerified(c.text, columns_);
    ASSERT_EQ(tree->Kind, TExpNodeKind::Function);
    EXPECT_EQ(tree->Operator, c.code);
    // The verified type and size have to be read before evaluation, which replaces both on this
    // same node.
    EXPECT_EQ(tree->DataType, c.type);
    EXPECT_EQ(tree->Size, c.size);
    EvaluateExpression(*tree, {row_.Data(), &columns_, 0});
    // Writing the text after evaluation shows that values stored in the nodes do not leak into it:
    // Qty still prints as Qty and not as 5.
    EXPECT_EQ(ExpressionToText(tree.get()), c.written);
    EXPECT_EQ(tree->DataType, c.value_type);
    EXPECT_EQ(tree->Size, c.value_size);
    if (c.value) EXPECT_EQ(test::ValueText(*tree), c.value);
  }
}

// A verified call travels as bytes and comes back the same tree; the received
// tree passes the receiver's checks unless it holds an aggregate, and gives
// the value the sent tree gives.  NULLIF travels with the verifier's hidden
// Boolean argument.
TEST_F(FunctionCallTest, EveryCallTravelsAndPassesTheReceiversChecks) {
  for (const Call& c : kCalls) {
    SCOPED_TRACE(c.text);
    TExpTree tree = test::ParsedAndVerified(c.text, columns_);
    std::vector<std::uint8_t> bytes;
    // The bytes are taken before the tree is evaluated, so they carry the verified types and sizes
    // and not those of a value.
    SerializeExpressionTree(tree.get(), bytes);
    TExpTree received;
    ASSERT_EQ(DeserializeExpressionTree(bytes, received), bytes.size());
    EXPECT_TRUE(SameExpressionTree(tree.get(), received.get()));
    std::vector<std::uint8_t> again;
    SerializeExpressionTree(received.get(), again);
    // Writing the received tree must give the same bytes again, a check that does not depend on
    // which fields the tree comparison looks at.
    EXPECT_EQ(again, bytes);
    if (IsAggregateCode(c.code)) {
      // An aggregate has to be refused with some message, whatever its wording, and is not
      // evaluated afterwards.
      EXPECT_EQ(test::EngineErrorText([&] { CheckReceivedTree(*received, columns_); }).empty(), false);
      continue;
    }
    EXPECT_EQ(test::EngineErrorText([&] { CheckReceivedTree(*received, columns_); }), "");
    // Two readings of the clock, two GUIDs or two unseeded RAND calls may differ, so there is
    // nothing to compare.
    if (c.value == nullptr) continue;
    EvaluateExpression(*tree, {row_.Data(), &columns_, 0});
    EvaluateExpression(*received, {row_.Data(), &columns_, 0});
    EXPECT_EQ(test::ValueText(*received), test::ValueText(*tree));
    EXPECT_EQ(test::ValueText(*received), c.value);
  }
}

// NULLIF's hidden argument is accepted only as the verifier makes it (a
// Boolean slot of no kind with nothing under it) or as folding leaves it (the
// same slot as a constant); any other third argument, and a node of no kind
// anywhere else, is refused.
TEST_F(FunctionCallTest, OnlyTheVerifiersHiddenNullIfArgumentIsReceived) {
  struct Case {
    const char* what;
    // Edit made to the received tree before it is checked. Argument 0 is the value, 1 what it is
    // compared with and 2 the hidden slot; the empty edit shows that an untouched tree passes.
    std::function<void(TExpToken&)> change;
    bool accepted;
  } cases[] = {
      {"as the verifier leaves it", [](TExpToken&) {}, true},
      {"as a filter's folding leaves it", [](TExpToken& t) { t.Arguments[2]->Kind = TExpNodeKind::Constant; }, true},
      {"without it", [](TExpToken& t) { t.Arguments.pop_back(); }, true},
      {"a column in its place",
       [](TExpToken& t) { t.SetArgument(2, CopyExpressionTree(t.Arguments[0].get())); }, false},
      {"of another type", [](TExpToken& t) { t.Arguments[2]->DataType = 6; }, false},
      {"with an operand under it",
       [](TExpToken& t) { t.Arguments[2]->Left = CopyExpressionTree(t.Arguments[0].get()); }, false},
      {"a fourth argument after it",
       [](TExpToken& t) { t.AddArgument(CopyExpressionTree(t.Arguments[2].get())); }, false},
      {"a node of no kind as the compared value", [](TExpToken& t) { t.Arguments[1]->Kind = TExpNodeKind::None; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TExpTree tree = test::ParsedAndVerified("NULLIF(Qty, 5)", columns_);
    std::vector<std::uint8_t> bytes;
    SerializeExpressionTree(tree.get(), bytes);
    TExpTree received;
    ASSERT_EQ(DeserializeExpressionTree(bytes, received), bytes.size());
    // The edits index the third argument directly, so a tree that came back without it has to end
    // the test here.
    ASSERT_EQ(received->ArgumentCount(), 3u);
    c.change(*received);
    // Stays 0 when no error is raised, which is how acceptance shows. A refusal has to carry this
    // one code, so an error of another kind fails the case.
    int code = 0;
    test::EngineErrorText([&] { CheckReceivedTree(*received, columns_); }, &code);
    EXPECT_EQ(code, c.accepted ? 0 : TARN_REMOTEINVREQUEST);
  }
}


// Every entry the parser finds by name has calls above, under its name and
// its synonym.
TEST(FunctionCallCases, CoverEveryNamedFunction) {
  // A name counts as called only where the text ends after it or goes on with a parenthesis or a
  // space. Without that, LOG10(1000) would pass for LOG and ATAN2(1, 1) for ATAN. The space admits
  // CASE Qty WHEN, and the end of the text admits a bare PI.
  auto called = [](std::string_view name) {
    for (const Call& c : kCalls) {
      const std::string_view text = c.text;
      // substr throws when the start lies past the end, and a name can be longer than the text, as
      // CURRENT_DATE is against PI, so the start is held to the text's size.
      const std::string_view after = text.substr(std::min(name.size(), text.size()));
      if (text.starts_with(name) && (after.empty() || after[0] == '(' || after[0] == ' ')) return true;
    }
    return false;
  };
  for (const TExpFunctionDef* f : AllFunctions()) {
    if (f->Form == TExpCallForm::NotNamed) continue;
    SCOPED_TRACE(f->Name);
    // Code and names are checked apart. LTRIM shares its code with TRIM(LEADING ...), so a
    // matching code alone would not show that the name LTRIM is understood.
    EXPECT_TRUE(std::any_of(std::begin(kCalls), std::end(kCalls), [&](const Call& c) { return c.code == f->Code; }));
    EXPECT_TRUE(called(f->Name));
    if (!f->Synonym.empty()) EXPECT_TRUE(called(f->Synonym));
  }
}

// The messages of a call written wrongly, each at the token where it goes wrong.
TEST(FunctionCallErrors, NameWhatTheCallLacks) {
  struct Case {
    const char* text;
    const char* expected;  // "Expected X but instead found Y"
    // Where the unexpected token starts, counted from 1: in LEFT(Name 2) the 2 is the 11th
    // character.
    int column;
  } cases[] = {
      {"EXTRACT(CENTURY FROM D) = 1",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "CENTURY",
       9},
      {"LEFT(Name 2) = 'a'", "Expected FOR or , but instead found 2", 11},
      {"CONCAT(Name 'a') = 'a'", "Expected WITH or , but instead found 'a'", 13},
      {"SUBSTRING(Name 2) = 'a'", "Expected FROM or , but instead found 2", 16},
      {"SUBSTRING(Name FROM 2 3) = 'a'", "Expected ) but instead found 3", 23},
      {"REPLACE('a' WITH 'b' Name) = 'a'", "Expected IN or , but instead found Name", 22},
      {"POSITION('a' Name) = 1", "Expected IN or , but instead found Name", 14},
      {"POWER(2 3) = 1", "Expected TO or , but instead found 3", 9},
      {"ROUND(2 3) = 1", "Expected ) but instead found 3", 9},
      {"IF(B 1 ELSE 2) = 1", "Expected THEN or , but instead found 1", 6},
      {"IFNULL(B, 1 2) = 1", "Expected ELSE or , but instead found 2", 13},
      {"CAST(Qty VARCHAR(2)) = 'a'", "Expected AS or , but instead found VARCHAR", 10},
      {"CAST(Qty AS NUMBER) = 1", "Expected SQL data type but instead found NUMBER", 13},
      {"NULLIF(Qty 1) = 1", "Expected , but instead found 1", 12},
      {"MOD(7 3) = 1", "Expected , but instead found 3", 7},
      {"ATAN2(1 1) = 1", "Expected , but instead found 1", 9},
      {"PI(1) = 1", "Expected ) but instead found 1", 4},
      {"CURRENT_DATE( = D", "Expected ) but instead found =", 15},
      {"RAND(RANGE) = 1", "Expected expression but instead found )", 11},
      {"RAND(1 2) = 1", "Expected ) but instead found 2", 8},
      {"TRIM(LEADING 'x' 'y') = 'a'", "Expected FROM or , but instead found 'y'", 18},
      {"TRIM('x' FROM 'y') = 'a'", "Expected LEADING, TRAILING, or BOTH but instead found 'x'", 6},
      {"LTRIM('x', 'y') = 'a'", "Expected ) but instead found ,", 10},
      {"COALESCE(1, ) = 1", "Expected expression but instead found )", 13},
      {"TEXTSEARCH('a' Name)", "Expected IN or , but instead found Name", 16},
      {"UPPER Name = 'A'", "Expected ( but instead found Name", 7},
      {"LENGTH(Name, 1) = 1", "Expected ) but instead found ,", 12},
  };
  for (const Case& c : cases) {
    // Only the parser runs, with no columns given to it, so these errors come from the form of the
    // call and not from the types of its arguments.
    const std::string message = test::EngineErrorText([&] { ParseFilterExpression(c.text, FilterContext()); });
    // The whole message is compared, with the table name taken from the context. The line is fixed
    // at 1 because each text is a single line.
    EXPECT_EQ(message, "Filter error for the table 'T' - " + std::string(c.expected) +
                           " in filter expression at line 1, column " + std::to_string(c.column))
        << c.text;
  }
}

}  // namespace
}  // namespace tarn::exp_function_calls_test
