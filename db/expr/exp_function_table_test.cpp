#include <gtest/gtest.h>

#include <set>

#include "db/expr/exp_function_table.h"

namespace tarn::exp_function_table_test {
namespace {

// The function codes: the aggregates, the string, date, numeric and
// conditional functions, custom functions and the CASE lists.
std::set<int> FunctionCodes() {
  std::set<int> codes;
  for (int c = eoSum; c <= eoStdDev; ++c) codes.insert(c);
  for (int c : {eoUpper, eoLower}) codes.insert(c);
  for (int c = eoSubstring; c <= eoCurrentGuid; ++c) codes.insert(c);
  for (int c = eoNullIf; c <= eoThenList; ++c) codes.insert(c);
  return codes;
}

TEST(FunctionTable, HoldsOneEntryForEachFunctionCodeAndNoOther) {
  std::size_t entries = 0;
  for (auto family : {StringFunctionDefs(), NumericFunctionDefs(), DateFunctionDefs(), ConditionalFunctionDefs(),
                      CustomFunctionDefs()})
    entries += family.size();
  std::set<int> codes;
  for (const TExpFunctionDef* f : AllFunctions()) {
    codes.insert(f->Code);
    EXPECT_EQ(FindFunction(f->Code), f);
  }
  EXPECT_EQ(codes, FunctionCodes());
  EXPECT_EQ(entries, codes.size());  // no code in two families
  for (TExpOperator op : {eoNone, eoEqual, eoOr, eoAdd, eoDivide, eoLike, eoNotInSelect, static_cast<TExpOperator>(103),
                          static_cast<TExpOperator>(109), static_cast<TExpOperator>(255)})
    EXPECT_EQ(FindFunction(op), nullptr) << int(op);
}

// What the parser, the verifier and the evaluator rely on in every entry.
TEST(FunctionTable, EntriesAgreeWithThemselves) {
  for (const TExpFunctionDef* f : AllFunctions()) {
    SCOPED_TRACE(f->Code);
    EXPECT_LE(f->Arity.Least, f->Arity.Most);
    EXPECT_NE(f->Evaluate, nullptr);
    if (f->Form != TExpCallForm::NotNamed) EXPECT_FALSE(f->Name.empty());
    // The keyword of a code chosen by keyword, and only there.
    const bool by_keyword = f->Form == TExpCallForm::Variant || f->Form == TExpCallForm::Trim;
    EXPECT_EQ(!f->Keyword.empty(), by_keyword);
    // An argument is checked only at a position a call can have.
    for (std::size_t i = 0; i < kMaxArgumentSlots; ++i)
      if (f->Checks[i] != TExpArgumentCheck::None) EXPECT_LT(i, f->Arity.Most);
    // Slots are read in order: a left-out slot ends the list.
    bool optional = false;
    for (const TExpArgumentSlot& slot : f->Slots) {
      if (slot.Level == TExpArgumentLevel::None) break;
      if (optional) EXPECT_TRUE(slot.Optional);
      optional = optional || slot.Optional;
      if (slot.Optional) EXPECT_NE(slot.Separator, TExpSeparator::None);
      EXPECT_EQ(slot.Separator == TExpSeparator::KeywordOrComma, !slot.Keyword.empty());
    }
  }
}

}  // namespace
}  // namespace tarn::exp_function_table_test
