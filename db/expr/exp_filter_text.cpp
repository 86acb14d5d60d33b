/*
 * Takes a filter from text to a tree ready for evaluation. Verification must come first, since the
 * Boolean check reads the data type it settles, and folding comes last, because it converts a
 * constant on the right to the type of the left side.
 */
#include "db/expr/exp_filter_text.h"

#include "db/expr/exp_parser.h"
#include "db/expr/exp_tree.h"

namespace tarn {

// Looks through a single unary operator and no deeper, so comparisons below AND or OR keep their
// order. 5 < Qty becomes Qty > 5; with columns on both sides or on neither, nothing changes.
void NormalizeFilterComparison(TExpToken& root) {
  TExpToken* node = &root;
  if (node->Kind == TExpNodeKind::Unary && node->Left) node = node->Left.get();
  if (node->Kind != TExpNodeKind::Binary || !IsComparisonCode(node->Operator)) return;
  if (!ExpressionHasColumns(node->Left.get()) && ExpressionHasColumns(node->Right.get())) ReverseComparison(*node);
}

TExpTree CompileFilterExpression(std::string_view text, const TExpErrorContext& context,
                                 TExpColumnResolver& columns) {
  TExpTree tree = ParseFilterExpression(text, context);
  TExpressionVerifier verifier;
  verifier.ErrorContext = context;
  verifier.SetColumnResolver(&columns);
  verifier.Verify(*tree, {.ConditionRewrite = true, .NullAllowed = true});
  if (tree->DataType != 4) {
    const TExpToken* last = LastTokenNode(tree.get());
    RaiseExpressionError(context, last->Line, last->Column, "filter expression must be a boolean expression");
  }
  NormalizeFilterComparison(*tree);
  return tree;
}

}  // namespace tarn

namespace tarn {

TExpTree PrepareFilterExpression(std::string_view text, const TExpErrorContext& context,
                                 TExpColumnResolver& columns, const TExpEvalContext& evaluation,
                                 const TExpFoldOptions& options) {
  TExpTree tree = CompileFilterExpression(text, context, columns);
  return FoldExpressionTree(tree.get(), evaluation, options);
}

}  // namespace tarn
