/*
 * Checks the value buffer and argument rules of a single node, then copying, comparing, searching
 * and rewriting on small trees. The trees are parsed from filter text, so a parser change can
 * break these tests too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/expr/exp_parser.h"
#include "db/expr/exp_tree.h"

namespace tarn {
namespace {

TExpTree Parse(const std::string& text) {
  return ParseFilterExpression(text, {TARN_INVALIDFILTER, "", "T", "filter expression"});
}

bool AllZero(const TExpToken& t) {
  return std::all_of(t.Value.begin(), t.Value.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(ExpTokenTest, ValueBufferCapacityRules) {
  TExpToken t;
  EXPECT_EQ(t.ValueCapacity(), 1016);
  EXPECT_TRUE(AllZero(t));
  t.SetValueSize(2);
  EXPECT_EQ(t.ValueCapacity(), 1016);
  // Marks the last byte of the minimum buffer, so that growing to 5000 must keep it and zero only
  // the bytes from 1016 on.
  t.Value[1015] = 7;
  t.SetValueSize(5000);
  EXPECT_EQ(t.ValueCapacity(), 5000);
  EXPECT_EQ(t.Value[1015], 7);
  EXPECT_TRUE(std::all_of(t.Value.begin() + 1016, t.Value.end(), [](std::uint8_t b) { return b == 0; }));
  t.SetValueSize(2);
  EXPECT_EQ(t.ValueCapacity(), 1016);
  EXPECT_EQ(t.Size, 2);
  EXPECT_EQ(t.GetArgument(0), nullptr);
  // Setting argument 3 of an empty list fills places 0 to 2 with null.
  t.SetArgument(3, std::make_unique<TExpToken>());
  EXPECT_EQ(t.ArgumentCount(), 4u);
  EXPECT_EQ(t.GetArgument(0), nullptr);
  EXPECT_NE(t.GetArgument(3), nullptr);
}

TEST(ExpTreeTest, CopyCompareSearchAndRewrite) {
  TExpTree a = Parse("a = 1");
  // The parsed temporary lives until the whole expression ends, so the raw pointer stays good for
  // the check.
  EXPECT_TRUE(SameExpressionTree(a.get(), Parse("A = 1").get()));
  EXPECT_FALSE(SameExpressionTree(a.get(), Parse("a = 1.0").get()));
  EXPECT_FALSE(SameExpressionTree(Parse("'abc' = x").get(), Parse("'ABC' = x").get()));
  TExpTree copy = CopyExpressionTree(a.get());
  EXPECT_NE(copy->Left.get(), a->Left.get());
  // The original is written out after the copy is freed, which would fail if they shared nodes.
  copy.reset();
  EXPECT_EQ(ExpressionToText(a.get()), "a = 1");

  EXPECT_FALSE(ExpressionHasColumns(Parse("1 + 2 = 3").get()));
  EXPECT_TRUE(ExpressionHasNot(Parse("NOT x = 1").get()));
  EXPECT_EQ(FirstColumnToken(Parse("1 + ABS(2) + b + c = 0").get())->ColumnName, "b");
  EXPECT_EQ(LastTokenNode(Parse("a + b = c").get())->ColumnName, "c");

  TExpTree ge = Parse("a >= 1");
  ReverseComparison(*ge);
  EXPECT_EQ(ge->Operator, eoLessEqual);
  EXPECT_EQ(ge->Left->Kind, TExpNodeKind::Constant);

  TExpTree chain;
  AppendAndCondition(chain, Parse("c1"));
  AppendAndCondition(chain, Parse("c2"));
  AppendAndCondition(chain, Parse("c3"));
  EXPECT_EQ(ExpressionToText(chain.get()), "c1 AND c2 AND c3");
  EXPECT_EQ(chain->Right->ColumnName, "c3");
  EXPECT_EQ(chain->Left->Operator, eoAnd);
}

}  // namespace
}  // namespace tarn
