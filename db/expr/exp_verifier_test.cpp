/*
 * Runs short expressions over a test table through the parser and verifier and compares the
 * resulting trees with expected values. The first test reads the type, sub type, size and scale at
 * the root, with the condition rewrite off. The second mostly compiles whole filters, where the
 * rewrite shows in the text regenerated from the tree.
 */
#include <gtest/gtest.h>

#include "db/expr/exp_filter_text.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_test_support.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_verifier.h"

namespace tarn::exp_verifier_test {
namespace {

TExpErrorContext FilterContext() { return {TARN_INVALIDFILTER, "", "T", "filter expression"}; }

// Parses and verifies an expression over T without the filter's Boolean check.
TExpTree Verified(const std::string& text, bool rewrite = false) {
  // With the rewrite off, an integral root such as COALESCE(NULL, 3) keeps its own type instead of
  // becoming a comparison with TRUE.
  TFieldListColumns columns(test::TableTFields());
  return test::ParsedAndVerified(text, columns, rewrite);
}

// String sizes include a terminator: 'a' + 'bc' is 2 + 3 - 1 = 4. The two mixed IF rows show that
// argument order does not change the common type.
TEST(ExpressionVerifierTest, ResultTypesSizesAndScales) {
  struct Case {
    const char* text;
    std::uint8_t type;
    std::uint8_t sub_type;
    std::int32_t size;
  } cases[] = {
      {"D - D", 6, 0, 4},
      {"Ts - D", 7, 0, 8},
      {"7 / 2", 7, 0, 8},
      {"7 MOD 2", 6, 0, 4},
      {"M * 2", 7, 21, 8},
      {"'a' + 'bc'", 1, 0, 4},
      {"1 + NULL", 0, 0, 0},
      {"IF(B, 'ab', 'abcd')", 1, 0, 5},
      {"IF(B, 1, 2.5)", 7, 0, 8},
      {"IF(B, 2.5, 1)", 7, 0, 8},
      {"CAST(Qty AS VARCHAR(512))", 1, 0, 513},
      {"CAST(Qty AS DECIMAL)", 8, 0, 34},
      {"REPEAT('ab', 3)", 1, 0, 7},
      {"REPEAT('ab', Qty)", 1, 0, 3},
      {"SUM(S)", 6, 0, 4},
      {"SUM(Qty)", 18, 0, 8},
      {"AVG(D)", 2, 0, 4},
      {"CONCAT(Name, 'xy')", 1, 0, 23},
      {"COALESCE(NULL, 3)", 6, 0, 4},
      {"CEILING(F)", 18, 0, 8},
  };
  for (const Case& c : cases) {
    TExpTree t = Verified(c.text);
    EXPECT_EQ(t->DataType, c.type) << c.text;
    EXPECT_EQ(t->SubType, c.sub_type) << c.text;
    EXPECT_EQ(t->Size, c.size) << c.text;
  }
  // Checked apart because the table rows hold no scale.
  TExpTree cast = Verified("CAST(Qty AS DECIMAL(10, 2))");
  EXPECT_EQ(cast->Scale, 2);
}

TEST(ExpressionVerifierTest, DateConstantsAndConditionRewrite) {
  TFieldListColumns columns(test::TableTFields());
  for (const char* text : {"D = '2001-02-03'", "'2001-02-03' = D"}) {
    TExpTree t = CompileFilterExpression(text, FilterContext(), columns);
    // The constant may be on either side, so it is found by its kind.
    const TExpToken* constant = t->Left->Kind == TExpNodeKind::Constant ? t->Left.get() : t->Right.get();
    EXPECT_EQ(constant->DataType, 2) << text;
    // Days counted with 1 January of year 1 as day 1: 730485 for the years 1 to 2000, plus 31 and
    // 3.
    EXPECT_EQ(constant->Get<std::int32_t>(), 730519) << text;  // 2001-02-03
  }
  TExpTree qty = CompileFilterExpression("Qty", FilterContext(), columns);
  EXPECT_EQ(ExpressionToText(qty.get()), "Qty = TRUE");
  // The column is now the left operand of the added comparison and is still resolved.
  EXPECT_EQ(qty->Left->FieldNumber, 2);
  TExpTree both = CompileFilterExpression("B AND Qty", FilterContext(), columns);
  EXPECT_EQ(ExpressionToText(both.get()), "B = TRUE AND Qty = TRUE");
  TExpTree reversed = CompileFilterExpression("5 < Qty", FilterContext(), columns);
  EXPECT_EQ(ExpressionToText(reversed.get()), "Qty < 5");
  EXPECT_EQ(reversed->Operator, eoGreater);
  TExpTree inner = CompileFilterExpression("5 < Qty AND B", FilterContext(), columns);
  EXPECT_EQ(inner->Left->Operator, eoLess);  // only the top comparison is turned around
  // The text has both a date and a time, so only the last of the three tries, the timestamp,
  // accepts it.
  TExpTree extract = Verified("EXTRACT(HOUR FROM '2001-02-03 10:30')");
  EXPECT_EQ(extract->GetArgument(0)->DataType, 11);
}

}  // namespace
}  // namespace tarn::exp_verifier_test
