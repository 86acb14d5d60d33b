/*
 * Copies, compares, searches and rewrites expression trees, and turns them back into text. The
 * tests for what a tree holds share one walk, AnyNode, and differ only in the condition they look
 * for and in which nodes they go below. Searches that return a node hand out a pointer into the
 * given tree, good only while that tree lives. The copying and rewriting code sets no Parent links
 * itself, so a tree that needs them has to go through the verifier's walk afterwards.
 */
#include "db/expr/exp_tree.h"

#include "db/engine/text/sql_names.h"
#include "db/expr/exp_function_table.h"

namespace tarn {

TExpTree CopyExpressionTree(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  auto copy = std::make_unique<TExpToken>();
  copy->AssignAttributes(*tree);
  copy->Left = CopyExpressionTree(tree->Left.get());
  copy->Right = CopyExpressionTree(tree->Right.get());
  copy->Arguments.reserve(tree->Arguments.size());
  for (const auto& arg : tree->Arguments) copy->Arguments.push_back(CopyExpressionTree(arg.get()));
  return copy;
}

// Operands are compared place by place and no reordering is tried. The node's own data is left to
// SameNode, once the children have matched.
bool SameExpressionTree(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameExpressionTree(a->Left.get(), b->Left.get())) return false;
  if (!SameExpressionTree(a->Right.get(), b->Right.get())) return false;
  if (a->Arguments.size() != b->Arguments.size()) return false;
  for (std::size_t i = 0; i < a->Arguments.size(); ++i)
    if (!SameExpressionTree(a->Arguments[i].get(), b->Arguments[i].get())) return false;
  return a->SameNode(*b);
}

namespace {

// Tests a node before asking whether to go below it, so a node that blocks the descent is still
// seen itself. descend is a plain function pointer, so a lambda given for it cannot capture
// anything.
template <typename Pred>
bool AnyNode(const TExpToken* t, Pred&& stop_here, bool (*descend)(const TExpToken*)) {
  if (t == nullptr) return false;
  if (stop_here(t)) return true;
  if (!descend(t)) return false;
  if (AnyNode(t->Left.get(), stop_here, descend) || AnyNode(t->Right.get(), stop_here, descend)) return true;
  for (const auto& a : t->Arguments)
    if (AnyNode(a.get(), stop_here, descend)) return true;
  return false;
}

bool DescendAll(const TExpToken*) { return true; }

}  // namespace

// Relies on the aggregate codes standing together in TExpOperator, from eoSum to eoStdDev; a new
// one has to go between them.
bool IsAggregateCode(TExpOperator op) { return op >= eoSum && op <= eoStdDev; }
bool IsComparisonCode(TExpOperator op) { return op >= eoEqual && op <= eoLessEqual; }

bool ExpressionHasNot(const TExpToken* tree) {
  return AnyNode(
      tree, [](const TExpToken* t) { return t->Kind == TExpNodeKind::Unary && t->Operator == eoNot; },
      [](const TExpToken* t) { return t->Kind != TExpNodeKind::Unary; });
}

bool ExpressionHasColumns(const TExpToken* tree) {
  return AnyNode(tree, [](const TExpToken* t) { return t->Kind == TExpNodeKind::Column; }, DescendAll);
}

// SUM(a) gives false and SUM(a) + b gives true, because the arguments of an aggregate are not
// entered.
bool ExpressionHasColumnsOutsideAggregates(const TExpToken* tree) {
  return AnyNode(
      tree, [](const TExpToken* t) { return t->Kind == TExpNodeKind::Column; },
      [](const TExpToken* t) { return !(t->Kind == TExpNodeKind::Function && IsAggregateCode(t->Operator)); });
}

bool ExpressionHasConstants(const TExpToken* tree) {
  return AnyNode(tree, [](const TExpToken* t) { return t->Kind == TExpNodeKind::Constant; }, DescendAll);
}

bool ExpressionHasTextSearch(const TExpToken* tree) {
  return AnyNode(tree, [](const TExpToken* t) { return IsTextSearchNode(t); }, DescendAll);
}

bool ExpressionHasAggregates(const TExpToken* tree) {
  // Compare nodes are not entered, so an aggregate found only below one does not count.
  return AnyNode(
      tree, [](const TExpToken* t) { return t->Kind == TExpNodeKind::Function && IsAggregateCode(t->Operator); },
      [](const TExpToken* t) { return t->Kind != TExpNodeKind::Compare; });
}

bool IsCaseFunction(const TExpToken* n) {
  return n != nullptr && n->Kind == TExpNodeKind::Function && (n->Operator == eoUpper || n->Operator == eoLower);
}

bool IsCaseFunctionOfColumn(const TExpToken* n) {
  return IsCaseFunction(n) && n->Arguments.size() == 1 && n->Arguments[0] &&
         n->Arguments[0]->Kind == TExpNodeKind::Column;
}

bool IsTextSearchNode(const TExpToken* n) {
  return n != nullptr && n->Kind == TExpNodeKind::Function && n->Operator == eoTextSearch;
}

const TExpToken* FirstColumnToken(const TExpToken* t) {
  if (t == nullptr) return nullptr;
  if (t->Kind == TExpNodeKind::Column) return t;
  if (auto* c = FirstColumnToken(t->Left.get())) return c;
  if (auto* c = FirstColumnToken(t->Right.get())) return c;
  for (const auto& a : t->Arguments)
    if (auto* c = FirstColumnToken(a.get())) return c;
  return nullptr;
}

// Operands are judged by source position because a rewrite such as ReverseComparison can put the
// later one on the left. In a + b = c the answer is c. Extended and function nodes answer for
// themselves, and the result is null only for a null tree.
const TExpToken* LastTokenNode(const TExpToken* t) {
  if (t == nullptr) return nullptr;
  if (t->Kind == TExpNodeKind::Unary) return t->Left ? LastTokenNode(t->Left.get()) : t;
  if (t->Kind == TExpNodeKind::Binary || t->Kind == TExpNodeKind::Compare) {
    const TExpToken* l = LastTokenNode(t->Left.get());
    const TExpToken* r = LastTokenNode(t->Right.get());
    if (l == nullptr) return r ? r : t;
    if (r == nullptr) return l;
    if (l->Line > r->Line || (l->Line == r->Line && l->Column > r->Column)) return l;
    return r;
  }
  return t;
}

// Mirrors for swapped operands, which is not negation: a >= 1 becomes 1 <= a, so >= turns into <=
// and not into <. Equality and the other codes stay as they are.
void MirrorCompareOperator(TExpToken& n) {
  switch (n.Operator) {
    case eoLess: n.Operator = eoGreater; break;
    case eoGreater: n.Operator = eoLess; break;
    case eoLessEqual: n.Operator = eoGreaterEqual; break;
    case eoGreaterEqual: n.Operator = eoLessEqual; break;
    default: break;
  }
}

TExpToken& SwapOperands(TExpToken& n) {
  std::swap(n.Left, n.Right);
  return n;
}

void ReverseComparison(TExpToken& n) {
  MirrorCompareOperator(n);
  SwapOperands(n);
}

// Grows to the left: c1, c2 and c3 become (c1 AND c2) AND c3. condition must not be null once tree
// holds something. Type 4 and size 2 match what the verifier gives a Boolean node.
void AppendAndCondition(TExpTree& tree, TExpTree condition) {
  if (!tree) {
    tree = std::move(condition);
    return;
  }
  auto node = std::make_unique<TExpToken>();
  node->Text = "AND";
  node->Kind = TExpNodeKind::Binary;
  node->Operator = eoAnd;
  node->DataType = 4;
  node->SetValueSize(2);
  // The old tree has to move into the new node before tree is overwritten, or it would be freed.
  node->Left = std::move(tree);
  node->Right = std::move(condition);
  tree = std::move(node);
}

std::string ExpressionToText(const TExpToken* t) {
  if (t == nullptr) return {};
  auto arg = [&](std::size_t i) { return ExpressionToText(t->GetArgument(i)); };
  switch (t->Kind) {
    case TExpNodeKind::Unary:
      // For a sign only Text is written, so changes to the operand below it do not show.
      if (t->Operator == eoNegate || t->Operator == eoPlusSign) return t->Text;
      return t->Text + " " + ExpressionToText(t->Left.get());
    case TExpNodeKind::Binary:
    case TExpNodeKind::Compare:
      return ExpressionToText(t->Left.get()) + " " + t->Text + " " + ExpressionToText(t->Right.get());
    case TExpNodeKind::Extended: {
      std::string s = arg(0) + " " + t->Text;
      // With three arguments this gives a BETWEEN 1 AND 2, or a IN (1 , 2).
      switch (t->Operator) {
        case eoBetween:
        case eoNotBetween:
          s += " " + arg(1);
          for (std::size_t i = 2; i < t->Arguments.size(); ++i) s += " AND " + arg(i);
          break;
        case eoIn:
        case eoNotIn:
          s += " (" + arg(1);
          for (std::size_t i = 2; i < t->Arguments.size(); ++i) s += " , " + arg(i);
          s += ")";
          break;
        default:
          for (std::size_t i = 1; i < t->Arguments.size(); ++i) s += " " + arg(i);
          break;
      }
      return s;
    }
    case TExpNodeKind::Function: {
      std::string s = t->Text + "(";
      const TExpFunctionDef* f = FindFunction(t->Operator);
      // A function without a table entry is written with its plain argument list. The Cast form
      // writes the node's own result type as its second part.
      switch (f != nullptr ? f->Text : TExpTextForm::Arguments) {
        case TExpTextForm::Trim: s += std::string(f->Keyword) + " " + arg(0) + "," + arg(1); break;
        case TExpTextForm::Cast:
          s += arg(0) + "," +
               DataTypeToSQLTypeText(t->DataType, t->SubType, static_cast<std::uint16_t>(t->Size), t->Scale);
          break;
        case TExpTextForm::Extract: s += std::string(f->Keyword) + "," + arg(0); break;
        case TExpTextForm::Arguments:
          for (std::size_t i = 0; i < t->Arguments.size(); ++i) s += (i ? "," : "") + arg(i);
          break;
      }
      return s + ")";
    }
    default:
      return t->Text;
  }
}

}  // namespace tarn
