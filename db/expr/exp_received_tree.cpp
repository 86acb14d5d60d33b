#include "db/expr/exp_received_tree.h"

#include <cstddef>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

namespace {

[[noreturn]] void RaiseUnfit() { GetEngine().RaiseError(TARN_REMOTEINVREQUEST); }

void Require(bool condition) {
  if (!condition) RaiseUnfit();
}

// The arguments each function takes, as the parser gives them (and the
// verifier: NULLIF's hidden third); nullptr for the codes a received tree may
// not hold: aggregates and no function at all.  The CASE lists and custom
// functions are counted by their CASE and their definition.
const TExpFunctionDef* ReceivableFunction(TExpOperator op) {
  const TExpFunctionDef* f = FindFunction(op);
  return f == nullptr || IsAggregateCode(op) ? nullptr : f;
}

void CheckNode(const TExpToken& node, bool in_case);

// NULLIF's hidden third argument, where the evaluator keeps its comparison: a
// Boolean slot with nothing under it, of no kind as the verifier adds it or a
// constant once a filter's folding has replaced it.  A node of no kind is
// accepted there and nowhere else.
bool IsNullIfSlot(const TExpToken* node) {
  return node != nullptr && (node->Kind == TExpNodeKind::None || node->Kind == TExpNodeKind::Constant) &&
         node->Operator == eoNone && !node->Left && !node->Right && node->Arguments.empty() &&
         node->DataType == exptype::kBoolean && node->Size == 2 && node->PartialLength == 0;
}

void CheckArguments(const TExpToken& node, TExpArity arity, bool in_case) {
  const std::size_t n = node.Arguments.size();
  Require(n >= arity.Least && n <= arity.Most);
  for (const auto& a : node.Arguments) {
    Require(a != nullptr);
    CheckNode(*a, in_case);
  }
}

void CheckFunction(const TExpToken& node, bool in_case) {
  if (node.Operator == eoWhenList || node.Operator == eoThenList) {
    Require(in_case);
    CheckArguments(node, FindFunction(node.Operator)->Arity, false);
    return;
  }
  if (node.Operator == eoCustomFunction) {
    const TCustomFunctionDefinition* def = GetEngine().FindCustomFunction(node.Text);
    Require(def != nullptr);
    CheckArguments(node, {def->Params.size(), def->Params.size()}, false);
    return;
  }
  const TExpFunctionDef* f = ReceivableFunction(node.Operator);
  Require(f != nullptr);
  const TExpArity arity = f->Arity;
  if (node.Operator == eoNullIf) {
    const std::size_t n = node.Arguments.size();
    Require(n == 2 || (n == 3 && IsNullIfSlot(node.Arguments[2].get())));
    for (std::size_t i = 0; i < 2; ++i) {
      Require(node.Arguments[i] != nullptr);
      CheckNode(*node.Arguments[i], false);
    }
    return;
  }
  if (node.Operator == eoCase) {
    Require(node.Arguments.size() == 2 && node.Arguments[0] && node.Arguments[1]);
    const TExpToken& whens = *node.Arguments[0];
    const TExpToken& thens = *node.Arguments[1];
    Require(whens.Kind == TExpNodeKind::Function && whens.Operator == eoWhenList);
    Require(thens.Kind == TExpNodeKind::Function && thens.Operator == eoThenList);
    // One THEN per WHEN, and the ELSE after them.
    Require(thens.Arguments.size() == whens.Arguments.size() + 1);
    CheckArguments(node, arity, true);
    return;
  }
  CheckArguments(node, arity, false);
}

// Kinds, operators, operands and argument counts.
void CheckNode(const TExpToken& node, bool in_case) {
  const bool function = node.Kind == TExpNodeKind::Function;
  Require(function || (node.Operator != eoWhenList && node.Operator != eoThenList));
  const bool has_left = node.Left != nullptr;
  const bool has_right = node.Right != nullptr;
  switch (node.Kind) {
    case TExpNodeKind::Unary:
      Require(node.Operator == eoNot || node.Operator == eoNegate || node.Operator == eoPlusSign);
      Require(has_left && !has_right && node.Arguments.empty());
      break;
    case TExpNodeKind::Binary:
      Require(IsComparisonCode(node.Operator) || node.Operator == eoAnd || node.Operator == eoOr ||
              (node.Operator >= eoAdd && node.Operator <= eoDivide) || node.Operator == eoMod);
      Require(has_left && has_right && node.Arguments.empty());
      break;
    case TExpNodeKind::Compare:
      Require(IsComparisonCode(node.Operator) && has_left && has_right && node.Arguments.empty());
      break;
    case TExpNodeKind::Extended: {
      Require(!has_left && !has_right);
      TExpArity arity{};
      switch (node.Operator) {
        case eoLike: case eoNotLike: arity = {2, 3}; break;
        case eoIn: case eoNotIn: arity = {2, kAnyArgumentCount}; break;
        case eoBetween: case eoNotBetween: arity = {3, 3}; break;
        default: RaiseUnfit();  // sub-queries belong to statements
      }
      CheckArguments(node, arity, false);
      break;
    }
    case TExpNodeKind::Column:
    case TExpNodeKind::Constant:
      Require(node.Operator == eoNone && !has_left && !has_right && node.Arguments.empty());
      Require(node.Kind == TExpNodeKind::Constant || !node.IsStar());
      break;
    case TExpNodeKind::Function:
      Require(!has_left && !has_right);
      CheckFunction(node, in_case);
      break;
    default:
      RaiseUnfit();
  }
  // Only a comparison made partial by folding compares a prefix, and never a
  // longer one than its constant holds.
  if (node.Kind == TExpNodeKind::Compare && node.PartialLength > 0) {
    const TExpToken& value = *node.Right;
    Require(value.Kind == TExpNodeKind::Constant && value.DataType == 1 && !value.IsNull &&
            static_cast<std::size_t>(node.PartialLength) <= value.TextValue().size());
  } else {
    Require(node.PartialLength == 0);
  }
  if (has_left) CheckNode(*node.Left, false);
  if (has_right) CheckNode(*node.Right, false);
}

// The copy the verifier types: a folded comparison is typed as the operator
// it came from, and NULLIF's hidden argument is the verifier's to add.
void PrepareCopy(TExpToken& node) {
  if (node.Kind == TExpNodeKind::Compare) node.Kind = TExpNodeKind::Binary;
  if (node.Kind == TExpNodeKind::Function && node.Operator == eoNullIf && node.Arguments.size() == 3)
    node.Arguments.pop_back();
  if (node.Left) PrepareCopy(*node.Left);
  if (node.Right) PrepareCopy(*node.Right);
  for (auto& a : node.Arguments) PrepareCopy(*a);
}

// Every node's result type is the one the verifier gives the same node.
void CompareTypes(const TExpToken& sent, const TExpToken& typed) {
  Require(sent.DataType == typed.DataType);
  if (sent.Left) CompareTypes(*sent.Left, *typed.Left);
  if (sent.Right) CompareTypes(*sent.Right, *typed.Right);
  const std::size_t n = sent.Kind == TExpNodeKind::Function && sent.Operator == eoNullIf ? 2 : sent.Arguments.size();
  for (std::size_t i = 0; i < n; ++i) CompareTypes(*sent.Arguments[i], *typed.Arguments[i]);
}

}  // namespace

void CheckReceivedTree(const TExpToken& tree, TExpColumnResolver& columns) {
  CheckNode(tree, false);
  TExpTree copy = CopyExpressionTree(&tree);
  PrepareCopy(*copy);
  try {
    TExpressionVerifier verifier;
    verifier.SetColumnResolver(&columns);
    verifier.Verify(*copy, {.ConditionRewrite = false, .NullAllowed = true});
  } catch (const ETarnEngineError&) {
    RaiseUnfit();
  }
  CompareTypes(tree, *copy);
}

}  // namespace tarn
