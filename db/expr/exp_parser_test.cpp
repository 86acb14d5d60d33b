/*
 * Checks the expression parser at several depths: raw tokens with their positions, the trees built
 * from them, and the exact messages of texts that fail. Cases often sit in tables of a text and
 * its expected outcome, with the text streamed into the failure output. Error cases run the whole
 * compile against the columns of a test table, while token and tree cases drive TExpressionParser
 * directly or through ParseFilterExpression, which takes no columns. Trees are compared by
 * printing them back as text or by looking at their nodes.
 */
#include <gtest/gtest.h>

#include "db/expr/exp_filter_text.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_test_support.h"
#include "db/expr/exp_tree.h"

namespace tarn::exp_parser_test {
namespace {

using test::EngineErrorText;

TExpErrorContext FilterContext() { return {TARN_INVALIDFILTER, "", "T", "filter expression"}; }

// Runs parsing and column checks together and returns the engine error's text, or an empty string
// when the text compiles. The lambda captures columns by reference, so that object must last
// through the compile.
std::string CompileError(const std::string& text) {
  TFieldListColumns columns(test::TableTFields());
  return EngineErrorText([&] { CompileFilterExpression(text, FilterContext(), columns); });
}

// Whole messages are compared, so wording, quoted token and position are all fixed. The column is
// that of the offending token: in T.Qty = 1 it is 2, because ParseColumn has moved on to the
// period before it finds that qualified names are not permitted. With nothing left to quote, as in
// "Qty = ", the message changes to Missing and column 7 lies one past the text.
TEST(ExpressionParserTest, FilterErrorsNameTheOffendingTokenAndPosition) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Qty = 'x'",
       "Filter error for the table 'T' - Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, or BCD expression but instead found 'x' in filter expression at line 1, column 7"},
      {"Name = 'abc",
       "Filter error for the table 'T' - Expected ' but instead found 'ab in filter expression at line 1, column 8"},
      {"Nme = 1",
       "Filter error for the table 'T' - Expected column name but instead found Nme in filter expression at line "
       "1, column 1"},
      {"Qty + 1", "Filter error for the table 'T' - filter expression must be a boolean expression at line 1, column 7"},
      {"Name = 'x' Qty",
       "Filter error for the table 'T' - Expected end of expression but instead found Qty in filter expression at "
       "line 1, column 12"},
      {"Qty = ", "Filter error for the table 'T' - Missing expression in filter expression at line 1, column 7"},
      {"Qty IS 5",
       "Filter error for the table 'T' - Expected NULL or NOT but instead found 5 in filter expression at line 1, "
       "column 8"},
      {"Qty /* open", "Filter error for the table 'T' - Expected / but instead found Qty /* open in filter expression at line 1, column 1"},
      {"x IN ()", "Filter error for the table 'T' - Expected expression but instead found ) in filter expression at line 1, column 7"},
      {"Qty NOT 5", "Filter error for the table 'T' - Expected expression but instead found 5 in filter expression at line 1, column 9"},
      {"T.Qty = 1", "Filter error for the table 'T' - Invalid expression . found  in filter expression at line 1, column 2"},
      {"1.2.3 = Qty",
       "Filter error for the table 'T' - Expected numeric expression but instead found 1.2.3 in filter expression "
       "at line 1, column 1"},
      {"Name = #256",
       "Filter error for the table 'T' - Expected character constant but instead found #256 in filter expression "
       "at line 1, column 8"},
      {"Name = #00256",
       "Filter error for the table 'T' - Expected character constant but instead found #00256 in filter expression "
       "at line 1, column 8"},
      {"Name = #",
       "Filter error for the table 'T' - Expected character constant but instead found # in filter expression "
       "at line 1, column 8"},
      {"D = 'tomorrow'",
       "Filter error for the table 'T' - Expected NULL, Date, Time, or Timestamp expression but instead found "
       "'tomorrow' in filter expression at line 1, column 5"},
      {"G = 'x'",
       "Filter error for the table 'T' - Expected NULL expression but instead found 'x' in filter expression at "
       "line 1, column 5"},
      {"Name = 'a'\r\n AND\n  Qty = 'x'",
       "Filter error for the table 'T' - Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, or BCD expression but instead found 'x' in filter expression at line 3, column 9"},
      {"SUM(Qty) > 1", "Filter error for the table 'T' - Invalid expression SUM found  in filter expression at line 1, column 1"},
      {"IF(Qty > 1 THEN NULL ELSE NULL)",
       "Filter error for the table 'T' - At least one of the IF expression arguments must be a non-NULL value in "
       "filter expression at line 1, column 17"},
      {"CAST(Qty AS VARCHAR(513)) = 'a'",
       "Filter error for the table 'T' - Length argument must be greater than 0 and less than or equal to 512 in "
       "filter expression at line 1, column 1"},
      {"CAST(Qty AS VARCHAR(4294967297)) = 'a'",
       "Filter error for the table 'T' - Length argument must be greater than 0 and less than or equal to 512 in "
       "filter expression at line 1, column 1"},
      {"CAST(Qty AS DECIMAL(10, 5)) = 1",
       "Filter error for the table 'T' - Scale argument must be an integer less than or equal to 4 but greater "
       "than or equal to 0 in filter expression at line 1, column 25"},
      {"CAST(Qty AS DECIMAL(10)) = 1",
       "Filter error for the table 'T' - Expected , but instead found ) in filter expression at line 1, column 23"},
      {"TRIM(MIDDLE 'x' FROM Name) = 'a'",
       "Filter error for the table 'T' - Expected LEADING, TRAILING, or BOTH but instead found MIDDLE in filter "
       "expression at line 1, column 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileError(c.text), c.message) << c.text;
}

// Both openers nest without ever closing, one through the parenthesis case of ParsePrimary and the
// other through a function argument. At 5000 levels each goes well past kMaxNesting, 1000, so an
// ordinary engine error must come long before the text runs out.
TEST(ExpressionParserTest, DeepNestingIsAParseErrorNotAStackOverflow) {
  for (const std::string& opener : {std::string("("), std::string("ABS(")}) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += opener;
    text += "1";
    int code = 0;
    std::string message =
        EngineErrorText([&] { ParseFilterExpression(text, FilterContext()); }, &code);
    EXPECT_EQ(code, TARN_INVALIDFILTER) << opener;
    EXPECT_NE(message.find("Invalid expression"), std::string::npos) << message;
  }
  // A flat chain of 5001 comparisons must be refused too, although it has no parentheses. The
  // check asks for some error and leaves its wording open.
  std::string chain = "Qty = 1";
  for (int i = 0; i < 5000; ++i) chain += " AND Qty = 1";
  EXPECT_NE(CompileError(chain), "");
  // A hundred levels stay far below the limit, so this text must compile, which shows as an empty
  // error.
  std::string ok;
  for (int i = 0; i < 100; ++i) ok += "(";
  ok += "Qty = 1";
  for (int i = 0; i < 100; ++i) ok += ")";
  EXPECT_EQ(CompileError(ok), "");
}

TEST(ExpressionParserTest, TokensCommentsAndPositions) {
  TExpressionParser p;
  p.SetText("a--comment\r\n[it's] 'it''s' \"q\"\"n\" /* x\n y */ #65 .5 1e+5 12abc", 1, 1);
  struct Expect {
    int type;
    std::string text;
    int line;
    int column;
  } expected[] = {{ttIdentifier, "a", 1, 1},       {ttBracketName, "it's", 2, 1}, {ttString, "it's", 2, 8},
                  {ttQuotedName, "q\"n", 2, 16},   {ttCharConst, "#65", 3, 7},    {ttFloat, ".5", 3, 11},
                  {ttFloat, "1e+5", 3, 14},        {ttInteger, "12", 3, 19},      {ttIdentifier, "abc", 3, 21},
                  {ttEnd, "", 3, 24}};
  for (const Expect& e : expected) {
    // NextToken comes first, since the text, line and column read below belong to the token it has
    // just made current.
    EXPECT_EQ(p.NextToken(), e.type) << e.text;
    EXPECT_EQ(p.TokenText(), e.text);
    EXPECT_EQ(p.TokenLine(), e.line) << e.text;
    EXPECT_EQ(p.TokenColumn(), e.column) << e.text;
  }
  // The blank between the two minus signs matters, as -- would start a comment. In 5-3 the minus
  // is a token of its own, so signs are left to the grammar.
  p.SetText("a - -b 5-3", 1, 1);
  std::vector<int> types;
  while (p.NextToken() != ttEnd) types.push_back(p.TokenType());
  EXPECT_EQ(types, (std::vector<int>{ttIdentifier, '-', '-', ttIdentifier, ttInteger, '-', ttInteger}));
}

TEST(ExpressionParserTest, TreeShapesAndNodeTexts) {
  // The printed form is rebuilt from the tree, so a+b*c gains blanks and - 2 * 3 shows the sign
  // folded into its constant. LTRIM(s) prints an argument its text lacks, the blank that
  // ParseFunction adds.
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"a+b*c", "a + b * c"},
      {"a<>b", "a <> b"},
      {"a < > b", "a < > b"},
      {"a > < b", "a > < b"},
      {"NOT a = b", "NOT a = b"},
      {"- 2 * 3", "-2 * 3"},
      {"x NOT BETWEEN 1 AND 5", "x NOT BETWEEN 1 AND 5"},
      {"x IN (1,2,3)", "x IN (1 , 2 , 3)"},
      {"x IS NOT NULL", "x IS NOT NULL "},
      {"EXTRACT(MONTH FROM d) = 1", "EXTRACT(MONTH,d) = 1"},
      {"LTRIM(s) = 'a'", "LTRIM(LEADING  ,s) = 'a'"},
      {"a || b = 'x'", "a | b = 'x'"},
  };
  for (const Case& c : cases) {
    TExpTree tree = ParseFilterExpression(c.text, FilterContext());
    EXPECT_EQ(ExpressionToText(tree.get()), c.printed) << c.text;
  }
  // Precedence: a AND NOT b OR c is (a AND (NOT b)) OR c; a sign binds to its primary.
  TExpTree t = ParseFilterExpression("a AND NOT b OR c", FilterContext());
  // ASSERT ends the test here if the root is wrong, before the lines below follow Left and Right.
  ASSERT_EQ(t->Operator, eoOr);
  EXPECT_EQ(t->Left->Operator, eoAnd);
  EXPECT_EQ(t->Left->Right->Operator, eoNot);
  t = ParseFilterExpression("- 2 * 3", FilterContext());
  EXPECT_EQ(t->Operator, eoMultiply);
  EXPECT_EQ(t->Left->Text, "-2");
  // Comparisons do not chain: the parse stops before the second "=".
  TExpressionParser p;
  // A parser used directly gets its error context by hand. NextToken must then load the first
  // token, because the grammar methods start from the current one.
  p.ErrorContext = FilterContext();
  p.SetText("a = b = c", 1, 1);
  p.NextToken();
  TExpTree ab = p.ParseExpression(epExtended);
  EXPECT_TRUE(p.TokenIs('='));
  EXPECT_EQ(ExpressionToText(ab.get()), "a = b");
}

TEST(ExpressionParserTest, PrimariesAndFunctionForms) {
  // The type is 0 where parsing alone does not settle it, as for a column or CASE. 2147483647 fits
  // 32 bits, one more needs 64, and twenty nines fit neither and become a float. Brackets make
  // COUNT a column name.
  struct Case {
    const char* text;
    TExpNodeKind kind;
    std::uint8_t type;
    std::size_t arguments;
  } cases[] = {
      {"2147483647", TExpNodeKind::Constant, 6, 0},
      {"2147483648", TExpNodeKind::Constant, 18, 0},
      {"99999999999999999999", TExpNodeKind::Constant, 7, 0},
      {"SUBSTRING(s, 2 FOR 3)", TExpNodeKind::Function, 1, 3},
      {"SUBSTRING(s FROM 2, 3)", TExpNodeKind::Function, 1, 3},
      {"LTRIM(s)", TExpNodeKind::Function, 1, 2},
      {"CASE WHEN a THEN 1 END", TExpNodeKind::Function, 0, 2},
      {"x IN (1)", TExpNodeKind::Extended, 4, 2},
      {"[COUNT]", TExpNodeKind::Column, 0, 0},
      {"PI", TExpNodeKind::Function, 7, 0},
      {"RAND(RANGE 5)", TExpNodeKind::Function, 7, 1},
      {"CAST(x AS DECIMAL(10, 2))", TExpNodeKind::Function, 8, 3},
  };
  for (const Case& c : cases) {
    TExpTree t = ParseFilterExpression(c.text, FilterContext());
    EXPECT_EQ(t->Kind, c.kind) << c.text;
    EXPECT_EQ(t->DataType, c.type) << c.text;
    EXPECT_EQ(t->ArgumentCount(), c.arguments) << c.text;
  }
  // An empty string constant counts as NULL, but #0 is a value even though its byte is zero.
  TExpTree empty = ParseFilterExpression("''", FilterContext());
  EXPECT_TRUE(empty->IsNull);
  TExpTree zero = ParseFilterExpression("#0", FilterContext());
  EXPECT_FALSE(zero->IsNull);
  // A character constant is any decimal code from 0 to 255, leading zeros allowed.
  const std::vector<std::pair<std::string, int>> characters = {
      {"#65", 65}, {"#0065", 65}, {"#000", 0}, {"#00000255", 255}, {"#9", 9}, {"#255", 255}};
  for (const auto& [text, code] : characters) {
    TExpTree c = ParseFilterExpression(text, FilterContext());
    EXPECT_EQ(c->DataType, 1) << text;
    EXPECT_EQ(c->Size, 2) << text;
    EXPECT_EQ(c->Value[0], code) << text;
    EXPECT_EQ(c->Value[1], 0) << text;
    EXPECT_FALSE(c->IsNull) << text;
  }
  TExpTree simple_case =
      ParseFilterExpression("CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", FilterContext());
  const TExpToken* when = simple_case->GetArgument(0);
  ASSERT_EQ(when->ArgumentCount(), 2u);
  EXPECT_EQ(ExpressionToText(when->GetArgument(1)), "x = 2");
  // Each WHEN needs its own copy of x, since a node is owned by a single parent.
  EXPECT_NE(when->GetArgument(0)->Left.get(), when->GetArgument(1)->Left.get());
  EXPECT_EQ(simple_case->GetArgument(1)->ArgumentCount(), 3u);
}

}  // namespace
}  // namespace tarn::exp_parser_test
