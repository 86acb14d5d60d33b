/*
 * Checks what folding makes of a compiled filter, first by the shape of the folded tree and then
 * by whether that tree matches a row. A filter text is compiled against the fixture's columns,
 * folded with no row at hand, and evaluated over a row built for the case. Shape checks read node
 * kinds, partial lengths and constants straight from the tree, while matching checks use column
 * values at the edge where a clamped or truncated constant would give the wrong answer.
 */
#include <gtest/gtest.h>

#include "db/expr/exp_filter_text.h"
#include "db/expr/exp_fold.h"
#include "db/expr/exp_test_support.h"
#include "db/expr/exp_tree.h"

namespace tarn::exp_fold_test {
namespace {

TExpErrorContext FilterContext() { return {TARN_INVALIDFILTER, "", "T", "filter expression"}; }

class FoldTest : public ::testing::Test {
 protected:
  FoldTest() : columns_(test::TableTFields()) {}

  // Copies the compiled tree before folding and compares the two afterwards, so every test that
  // folds through here also proves that the input was left alone. The context holds a null row, so
  // folding has to get by on operands that read no column.
  TExpTree Fold(const std::string& text, TExpFoldOptions options = {}) {
    TExpTree tree = CompileFilterExpression(text, FilterContext(), columns_);
    TExpTree before = CopyExpressionTree(tree.get());
    TExpTree folded = FoldExpressionTree(tree.get(), {nullptr, &columns_, 0}, options);
    EXPECT_TRUE(SameExpressionTree(tree.get(), before.get())) << text;
    return folded;
  }
  // Evaluation stores its result in the root node itself, so the answer is read back from the tree
  // as a 16-bit Boolean where anything but 0 is a match.
  bool Matches(const TExpTree& folded, const test::Row& row) {
    EvaluateExpression(*folded, {row.Data(), &columns_, 0});
    return folded->Get<std::uint16_t>() != 0;
  }

  TFieldListColumns columns_;
};

TEST_F(FoldTest, ShapesOfTheEvaluationCopy) {
  struct Case {
    const char* text;
    TExpFoldOptions options;
    const char* printed;
    TExpNodeKind root_kind;
    // Length of the prefix compared, or 0 where no prefix compare is made. It is counted after
    // unescaping: 'ab!%%' with the escape '!' keeps a, b and a literal %, which makes 3.
    std::int32_t partial;
  } cases[] = {
      {"Name = 'Sm*'", {}, "Name = 'Sm'", TExpNodeKind::Compare, 2},
      {"Name = 'Sm*'", {.NoPartialCompare = true}, "Name = 'Sm*'", TExpNodeKind::Compare, 0},
      {"Name = 'Smith'", {}, "Name = 'Smith'", TExpNodeKind::Binary, 0},
      {"Name = 'Smith'", {.CaseInsensitive = true}, "Name = 'Smith'", TExpNodeKind::Compare, 0},
      {"Name = '*'", {}, "TRUE = TRUE", TExpNodeKind::Binary, 0},
      {"Name <> '**'", {}, "TRUE <> TRUE", TExpNodeKind::Binary, 0},
      {"Name LIKE 'ab%'", {}, "Name LIKE 'ab%'", TExpNodeKind::Compare, 2},
      {"Name LIKE 'a_b%'", {}, "Name LIKE 'a_b%'", TExpNodeKind::Extended, 0},
      {"Name LIKE 'a%b'", {}, "Name LIKE 'a%b'", TExpNodeKind::Extended, 0},
      {"Name LIKE 'ab!%%' ESCAPE '!'", {}, "Name LIKE 'ab!%%'", TExpNodeKind::Compare, 3},
      {"Name LIKE 'a!%b%' ESCAPE '!'", {}, "Name LIKE 'a!%b%'", TExpNodeKind::Compare, 3},
      {"F > -5", {}, "F > -5", TExpNodeKind::Binary, 0},
      {"Qty = 1 + 2", {}, "Qty = 1 + 2", TExpNodeKind::Binary, 0},
  };
  for (const Case& c : cases) {
    TExpTree t = Fold(c.text, c.options);
    EXPECT_EQ(t->Kind, c.root_kind) << c.text;
    EXPECT_EQ(t->PartialLength, c.partial) << c.text;
    if (c.root_kind == TExpNodeKind::Compare && c.partial > 0) {
      EXPECT_EQ(static_cast<std::int32_t>(t->Right->TextValue().size()), c.partial) << c.text;
    }
  }
  // The escaped prefix compares without its escape character.
  EXPECT_EQ(Fold("Name LIKE 'a!%b%' ESCAPE '!'")->Right->TextValue(), "a%b");
  EXPECT_EQ(Fold("Name LIKE 'ab!%%' ESCAPE '!'")->Right->TextValue(), "ab%");
  TExpTree sum = Fold("Qty = 1 + 2");
  EXPECT_EQ(sum->Right->Kind, TExpNodeKind::Constant);
  EXPECT_EQ(sum->Right->Get<std::int32_t>(), 3);
  // The literal -5 is an integer, but the constant takes the type of F, so it has to be read as a
  // double.
  TExpTree negative = Fold("F > -5");
  EXPECT_EQ(negative->Right->DataType, 7);
  EXPECT_EQ(negative->Right->Get<double>(), -5.0);
  TExpTree constant = Fold("NOT (1 = 1)");
  EXPECT_EQ(constant->Kind, TExpNodeKind::Constant);
  EXPECT_EQ(constant->Get<std::uint16_t>(), 0);
  // UPPER on both sides makes the comparison case-insensitive even with the option off.
  EXPECT_TRUE(Fold("UPPER(Name) = UPPER('smith')")->CaseInsensitive);
}

TEST_F(FoldTest, PrefixCompareAndEscapedLikeMatchAsTheirPatterns) {
  struct Case {
    const char* text;
    const char* name;
    bool match;
  } cases[] = {
      {"Name = 'Smi*'", "Smith", true},    {"Name = 'Smi*'", "Sm", false},       {"Name <> 'Smi*'", "Smith", false},
      {"Name LIKE 'a!%b%' ESCAPE '!'", "a%bc", true},
      {"Name LIKE 'a!%b%' ESCAPE '!'", "a!%bc", false},
      {"Name LIKE 'a!%b%' ESCAPE '!'", "axbc", false},
      {"Name NOT LIKE 'ab%'", "abc", false}, {"Name NOT LIKE 'ab%'", "xbc", true},
  };
  for (const Case& c : cases) {
    test::Row row(columns_.Fields());
    row.SetText("Name", c.name);
    EXPECT_EQ(Matches(Fold(c.text), row), c.match) << c.text << " / " << c.name;
  }
  test::Row row(columns_.Fields());
  row.SetText("Name", "smith");
  EXPECT_TRUE(Matches(Fold("Name = 'SMI*'", {.CaseInsensitive = true}), row));
  EXPECT_FALSE(Matches(Fold("Name = 'SMI*'"), row));
}

// Constants the column's type cannot hold exactly never match by their clamped
// or truncated value; orderings keep their meaning.
TEST_F(FoldTest, MendLossyConstantsAreSettledExactly) {
  struct Case {
    const char* text;
    const char* column;
    // Column value that would expose a bad conversion. 40000 clamped to 16 bits would be 32767,
    // and 3.9 cut to an integer would be 3, so rows holding just those values must not equal the
    // constant.
    std::int64_t value;
    bool match;
  } cases[] = {
      {"S = 40000", "S", 32767, false},       {"S <> 40000", "S", 32767, true},
      {"S < 40000", "S", 32767, true},        {"S > 40000", "S", 32767, false},
      {"S >= -40000", "S", -32768, true},     {"Qty = 3.9", "Qty", 3, false},
      {"Qty <> 3.9", "Qty", 3, true},         {"Qty < 3.5", "Qty", 3, true},
      {"Qty < 3.5", "Qty", 4, false},         {"Qty <= 3.5", "Qty", 3, true},
      {"Qty > 3.5", "Qty", 3, false},         {"Qty > 3.5", "Qty", 4, true},
      {"Qty >= 3.5", "Qty", 4, true},         {"W = -1", "W", 0, false},
      {"W > -1", "W", 0, true},               {"3.5 > Qty", "Qty", 3, true},
      {"Qty IN (3.9, 4)", "Qty", 3, false},   {"Qty IN (3.9, 4)", "Qty", 4, true},
      {"Qty BETWEEN 2.5 AND 3.5", "Qty", 3, true},
      {"Qty = 3.0", "Qty", 3, true},
      {"L = 1e30", "L", 9223372036854775807LL, false},
  };
  for (const Case& c : cases) {
    test::Row row(columns_.Fields());
    std::string col = c.column;
    // The value is narrowed to the C++ type of its column, and a name other than S, W or L writes
    // to Qty.
    if (col == "S") row.Set<std::int16_t>("S", static_cast<std::int16_t>(c.value));
    else if (col == "W") row.Set<std::uint16_t>("W", static_cast<std::uint16_t>(c.value));
    else if (col == "L") row.Set<std::int64_t>("L", c.value);
    else row.Set<std::int32_t>("Qty", static_cast<std::int32_t>(c.value));
    EXPECT_EQ(Matches(Fold(c.text), row), c.match) << c.text << " with " << c.value;
  }
  TExpTree bound = Fold("Qty < 3.5");
  EXPECT_EQ(bound->Operator, eoLessEqual);
  EXPECT_EQ(bound->Right->DataType, 6);
  EXPECT_EQ(bound->Right->Get<std::int32_t>(), 3);
}

TEST_F(FoldTest, PrepareRunsTheWholeFilterPipeline) {
  TExpTree t = PrepareFilterExpression("5 < Qty", FilterContext(), columns_, {nullptr, &columns_, 0}, {});
  EXPECT_EQ(ExpressionToText(t.get()), "Qty < 5");
  // Moving the column to the left turns less-than into greater-than in Operator, while the text
  // keeps the symbol as it was typed. Evaluation goes by Operator, so a Qty of 6 matches.
  EXPECT_EQ(t->Operator, eoGreater);
  test::Row row(columns_.Fields());
  row.Set<std::int32_t>("Qty", 6);
  EXPECT_TRUE(Matches(t, row));
  // A bare numeric column serves as a condition of its own: 6 matches and 0 does not.
  TExpTree bare = PrepareFilterExpression("Qty", FilterContext(), columns_, {nullptr, &columns_, 0}, {});
  EXPECT_TRUE(Matches(bare, row));
  row.Set<std::int32_t>("Qty", 0);
  EXPECT_FALSE(Matches(bare, row));
}

// A CASE whose THEN values are all constants keeps its THEN list a list (only
// the items fold), so that the evaluation still picks a THEN by its WHEN.
TEST_F(FoldTest, ACaseOfConstantThensKeepsItsLists) {
  TExpTree t = Fold("CASE WHEN Qty > 5 THEN 1 WHEN Qty > 2 THEN 2 ELSE 0 END = 2");
  const TExpToken& call = *t->Left;
  ASSERT_EQ(call.Operator, eoCase);
  ASSERT_EQ(call.ArgumentCount(), 2u);
  EXPECT_EQ(call.GetArgument(0)->Operator, eoWhenList);
  EXPECT_EQ(call.GetArgument(1)->Operator, eoThenList);
  // Two THEN values and the ELSE value, which sits last in the THEN list with no WHEN to pair
  // with.
  EXPECT_EQ(call.GetArgument(1)->ArgumentCount(), 3u);
  test::Row row(columns_.Fields());
  // 9 meets both WHENs and must take the first, giving 1 and not 2. 4 meets the second only, and 1
  // falls through to the ELSE value 0.
  for (const auto& [qty, matches] : {std::pair{9, false}, {4, true}, {1, false}}) {
    row.Set<std::int32_t>("Qty", qty);
    EXPECT_EQ(Matches(t, row), matches) << qty;
  }
}

}  // namespace
}  // namespace tarn::exp_fold_test
