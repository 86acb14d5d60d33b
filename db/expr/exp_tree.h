// Operations on whole expression trees: copying, structural comparison, the
// searches that tell what a tree holds, positions, and the small rewrites of
// the optimisers.  Every walk visits a unary node's operand, a binary or compare
// node's left then right operand, and an extended or function node's arguments
// in order.  Trees are freed by their owning pointer.
#pragma once

#include <string>

#include "db/expr/exp_token.h"

namespace tarn {

// A deep copy (line and column are not copied); nullptr for nullptr.
TExpTree CopyExpressionTree(const TExpToken* tree);
bool SameExpressionTree(const TExpToken* a, const TExpToken* b);

bool ExpressionHasNot(const TExpToken* tree);
bool ExpressionHasColumns(const TExpToken* tree);
bool ExpressionHasColumnsOutsideAggregates(const TExpToken* tree);
bool ExpressionHasConstants(const TExpToken* tree);
bool ExpressionHasTextSearch(const TExpToken* tree);
bool ExpressionHasAggregates(const TExpToken* tree);
bool IsAggregateCode(TExpOperator op);
bool IsComparisonCode(TExpOperator op);
bool IsCaseFunction(const TExpToken* node);
bool IsCaseFunctionOfColumn(const TExpToken* node);
bool IsTextSearchNode(const TExpToken* node);

const TExpToken* FirstColumnToken(const TExpToken* tree);
const TExpToken* LastTokenNode(const TExpToken* tree);

void MirrorCompareOperator(TExpToken& node);
TExpToken& SwapOperands(TExpToken& node);
void ReverseComparison(TExpToken& node);
// tree := tree AND condition (or condition when tree is empty).
void AppendAndCondition(TExpTree& tree, TExpTree condition);

// The tree written back as text from the nodes' source texts.
std::string ExpressionToText(const TExpToken* tree);

}  // namespace tarn
