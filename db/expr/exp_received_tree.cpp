#include "db/expr/exp_received_tree.h"

#include <cstddef>
#include <limits>

#include "db/engine/data_engine.h"
#include "db/engine/engine_error_exception.h"
#include "db/expr/exp_tree.h"

namespace tarn {

namespace {

constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

[[noreturn]] void RaiseUnfit() { GetEngine().RaiseError(TARN_REMOTEINVREQUEST); }

void Require(bool condition) {
  if (!condition) RaiseUnfit();
}

struct TArity {
  std::size_t Least;
  std::size_t Most;
};

// The arguments each function takes, as the parser gives them; false for the
// codes a received tree may not hold (aggregates, the CASE lists outside a
// CASE, custom functions, which are counted by their definition).
bool FunctionArity(TExpOperator op, TArity& arity) {
  switch (op) {
    case eoPi: case eoCurrentDate: case eoCurrentTime: case eoCurrentTimestamp: case eoCurrentGuid:
      arity = {0, 0};
      return true;
    case eoRand: arity = {0, 1}; return true;
    case eoUpper: case eoLower: case eoLength: case eoAbs: case eoSign: case eoCeiling: case eoFloor:
    case eoAcos: case eoAsin: case eoAtan: case eoCos: case eoCot: case eoDegrees: case eoExp: case eoLog:
    case eoLog10: case eoRadians: case eoSin: case eoSqrt: case eoTan: case eoLastAutoInc: case eoIdentCurrent:
    case eoExtractYear: case eoExtractMonth: case eoExtractWeek: case eoExtractDay: case eoExtractDayOfWeek:
    case eoExtractDayOfYear: case eoExtractHour: case eoExtractMinute: case eoExtractSecond:
    case eoExtractMSecond: case eoYearsFromMSecs: case eoDaysFromMSecs: case eoHoursFromMSecs:
    case eoMinsFromMSecs: case eoSecsFromMSecs: case eoMSecsFromMSecs:
      arity = {1, 1};
      return true;
    case eoRound: case eoTruncate: arity = {1, 2}; return true;
    case eoCast: arity = {1, 3}; return true;
    case eoLeft: case eoRight: case eoRepeat: case eoConcat: case eoPosition: case eoOccurs:
    case eoTrimLeading: case eoTrimTrailing: case eoTrimBoth: case eoMod: case eoAtan2: case eoPower:
    case eoTextSearch: case eoTextOccurs:
      arity = {2, 2};
      return true;
    case eoSubstring: arity = {2, 3}; return true;
    case eoReplace: case eoIf: case eoIfNull: arity = {3, 3}; return true;
    // The verifier gives NULLIF a third, hidden argument that a sender writes too.
    case eoNullIf: arity = {2, 3}; return true;
    case eoCoalesce: arity = {1, kAny}; return true;
    case eoCase: arity = {2, 2}; return true;
    default: return false;
  }
}

void CheckNode(const TExpToken& node, bool in_case);

void CheckArguments(const TExpToken& node, TArity arity, bool in_case) {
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
    CheckArguments(node, {1, kAny}, false);
    return;
  }
  if (node.Operator == eoCustomFunction) {
    const TCustomFunctionDefinition* def = GetEngine().FindCustomFunction(node.Text);
    Require(def != nullptr);
    CheckArguments(node, {def->Params.size(), def->Params.size()}, false);
    return;
  }
  TArity arity{};
  Require(FunctionArity(node.Operator, arity));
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
      TArity arity{};
      switch (node.Operator) {
        case eoLike: case eoNotLike: arity = {2, 3}; break;
        case eoIn: case eoNotIn: arity = {2, kAny}; break;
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
