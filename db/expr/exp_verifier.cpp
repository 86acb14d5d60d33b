// The verifier's walk, its messages, and the typing of operators.
#include "db/expr/exp_verifier.h"

#include <algorithm>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/user_format_text.h"
#include "db/expr/exp_functions.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {



// Gives the type for the operands in just this order, or 0 when no rule fits; BinaryResultType
// then tries them swapped, so a mixed pair needs listing only once. Cases that break go on to the
// numeric pairs at the end, while division and eoMod return 0 because their own lists are
// complete.
std::uint8_t TryResultType(TExpOperator op, std::uint8_t l, std::uint8_t r) {
  switch (op) {
    case eoAdd:
      if (l == kString && r == kString) return kString;
      if ((l == kString && r == kBlob) || (l == kBlob && (r == kString || r == kBlob))) return kBlob;
      if (l == kDate && IsIntegral(r)) return kDate;
      if (l == kTime && IsIntegral(r)) return kTime;
      if (l == kTimestamp && IsIntegral(r)) return kTimestamp;
      break;
    case eoSubtract:
      if (l == kDate && r == kDate) return kInteger;
      if (l == kDate && IsIntegral(r)) return kDate;
      if (l == kTime && r == kTime) return kInteger;
      if (l == kTime && IsIntegral(r)) return kTime;
      if (l == kTimestamp && (r == kDate || r == kTime || r == kTimestamp)) return kFloat;
      if (l == kTimestamp && IsIntegral(r)) return kTimestamp;
      break;
    case eoMultiply:
      break;
    case eoDivide:
      // Integer divided by integer is typed as float; falling through to the numeric pairs would
      // make it an integer.
      if (IsIntegral(l) && (IsIntegral(r) || r == kFloat)) return kFloat;
      if (IsIntegral(l) && r == kBcd) return kBcd;
      if (l == kFloat && IsNumeric(r)) return kFloat;
      if (l == kBcd && (IsIntegral(r) || r == kBcd)) return kBcd;
      if (l == kBcd && r == kFloat) return kFloat;
      return 0;
    case eoMod:
      if (IsIntegral(l) && IsIntegral(r)) return (l == kLargeInt || r == kLargeInt) ? kLargeInt : kInteger;
      return 0;
    default:
      return 0;
  }
  // Numeric pairs of +, - and *.
  if (IsIntegral(l) && IsIntegral(r)) return (l == kLargeInt || r == kLargeInt) ? kLargeInt : kInteger;
  if (IsIntegral(l) && r == kFloat) return kFloat;
  if (IsIntegral(l) && r == kBcd) return kBcd;
  if (l == kFloat && (r == kFloat || r == kBcd)) return kFloat;
  if (l == kBcd && r == kBcd) return kBcd;
  return 0;
}

std::int32_t FixedSize(std::uint8_t t) {
  switch (t) {
    case kDate: case kInteger: case kTime: return 4;
    case kBlob: case kFloat: case kTimestamp: case kLargeInt: return 8;
    case kBoolean: case kSmallInt: case kWord: return 2;
    case kBcd: return 34;
    default: return 0;
  }
}

}  // namespace

// Integer + Date finds no rule as given and becomes Date once swapped. The swap applies to
// subtraction as well, where Integer - Date would also come out as Date, so CheckBinaryOperands
// must have turned that pair down first.
std::uint8_t BinaryResultType(TExpOperator op, std::uint8_t l, std::uint8_t r) {
  if (IsComparisonCode(op) || op == eoAnd || op == eoOr) return kBoolean;
  if (std::uint8_t t = TryResultType(op, l, r)) return t;
  return TryResultType(op, r, l);
}

// ---- Messages ----------------------------------------------------------------

void TExpressionVerifier::RaiseTypeError(const TExpToken& node, const TExpTypeSet& set) const {
  RaiseExpressionError(ErrorContext, node.Line, node.Column,
                       "Expected " + set.Text() + " but instead found " + node.Text + " in " + ErrorContext.Context);
}

void TExpressionVerifier::RaiseExpectedKinds(const TExpToken& node, std::uint32_t kinds) const {
  static const char* const kWords[] = {"",          "unary operator", "binary operator", "compare operator",
                                       "extended binary operator", "column name", "constant value", "",
                                       "function name"};
  std::vector<std::string> words;
  for (int k = 1; k <= 8; ++k)
    if ((kinds & (1u << k)) && kWords[k][0] != '\0') words.emplace_back(kWords[k]);
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += (i + 1 == words.size()) ? ", or " : ", ";
    text += words[i];
  }
  RaiseExpressionError(ErrorContext, node.Line, node.Column,
                       "Expected " + text + " but instead found " + node.Text + " in " + ErrorContext.Context);
}

void TExpressionVerifier::RaiseErrorAtNode(const TExpToken& node, std::string_view message) const {
  // Points at the last token of the node's source span, as LastTokenNode finds it, not at the
  // operator. The result is not null because node itself exists.
  const TExpToken* last = LastTokenNode(&node);
  RaiseExpressionError(ErrorContext, last->Line, last->Column,
                       std::string(message) + " in " + ErrorContext.Context);
}

void TExpressionVerifier::CheckResultSize(const TExpToken& node, std::int64_t size) const {
  if (size > GetEngine().Settings.MaxValueSize) RaiseErrorAtNode(node, ValueTooLargeMessage(node, size));
}

// ---- Checks ------------------------------------------------------------------

void TExpressionVerifier::CheckTypeAllowed(const TExpToken& node, const TExpTypeSet& set, bool null_allowed) const {
  if (!set.Contains(node.DataType, node.SubType, null_allowed)) RaiseTypeError(node, set);
}

void TExpressionVerifier::CheckStringType(const TExpToken& node) const {
  CheckTypeAllowed(node, node.DataType == kString ? ExpTypes::Strings : ExpTypes::MemoOnly, options_.NullAllowed);
}

void TExpressionVerifier::CheckIntegerType(const TExpToken& node, bool null_allowed) const {
  CheckTypeAllowed(node, ExpTypes::Integral, null_allowed);
}

void TExpressionVerifier::CheckCompatibleType(const TExpToken& first, const TExpToken& second,
                                              bool null_allowed) const {
  // The set for the second node follows from the type of the first. An untyped first node makes no
  // demand, so the second is then not checked. A string second node is held to Strings because
  // StringsOrMemo would also let type 1 pass with sub type 22.
  CheckTypeAllowed(first, ExpTypes::Any, null_allowed);
  const TExpTypeSet* set = nullptr;
  switch (first.DataType) {
    case kString: set = second.DataType == kString ? &ExpTypes::Strings : &ExpTypes::StringsOrMemo; break;
    case kBlob:
      if (first.SubType == 22) set = second.DataType == kString ? &ExpTypes::Strings : &ExpTypes::MemoOnly;
      else set = &ExpTypes::AnyBlob;
      break;
    case kSmallInt: case kInteger: case kWord: case kLargeInt: set = &ExpTypes::NumericOrBoolean; break;
    case kFloat: case kBcd: set = &ExpTypes::Numeric; break;
    case kDate: case kTimestamp: set = &ExpTypes::DateOrTimestamp; break;
    case kTime: set = &ExpTypes::TimeOnly; break;
    case kBoolean: set = &ExpTypes::IntegralOrBoolean; break;
    case kBytes: case kVarBytes: set = &ExpTypes::BytesAny; break;
    default: return;
  }
  CheckTypeAllowed(second, *set, null_allowed);
}

void TExpressionVerifier::CheckBinaryOperands(TExpOperator op, const TExpToken& left,
                                              const TExpToken& right) const {
  // The left operand is checked against the operator alone, then the right against the operator
  // and the left's type. The sets are therefore not symmetric: Date + Integer wants an integral
  // right side, while Integer + Date passes through NumericOrDateTime.
  const bool nulls = options_.NullAllowed;
  const TExpTypeSet* left_set;
  switch (op) {
    case eoAnd: case eoOr: left_set = &ExpTypes::Boolean; break;
    case eoEqual: case eoNotEqual: left_set = &ExpTypes::Any; break;
    case eoGreater: case eoLess: case eoGreaterEqual: case eoLessEqual: left_set = &ExpTypes::Ordered; break;
    case eoAdd: left_set = &ExpTypes::Addable; break;
    case eoSubtract: left_set = &ExpTypes::NumericOrDateTime; break;
    case eoMultiply: case eoDivide: left_set = &ExpTypes::Numeric; break;
    case eoMod: left_set = &ExpTypes::Integral; break;
    default: return;
  }
  CheckTypeAllowed(left, *left_set, nulls);
  // A NULL on the left gives nothing to match, so the right operand is accepted as it is.
  if (left.DataType == 0) return;
  const std::uint8_t t = left.DataType;
  const bool text_like = t == kString || (t == kBlob && left.SubType == 22);
  const TExpTypeSet* text_set = right.DataType == kString ? &ExpTypes::Strings : &ExpTypes::StringsOrMemo;
  const TExpTypeSet* set = nullptr;
  switch (op) {
    case eoAnd: case eoOr:
      if (t == kBoolean) set = &ExpTypes::Boolean;
      break;
    case eoEqual: case eoNotEqual:
      if (text_like) set = text_set;
      else if (t == kBlob) set = &ExpTypes::Nothing;
      else if (t == kDate || t == kTimestamp) set = &ExpTypes::DateOrTimestamp;
      else if (t == kTime) set = &ExpTypes::TimeOnly;
      else if (t == kBoolean) set = &ExpTypes::IntegralOrBoolean;
      else if (IsIntegral(t)) set = &ExpTypes::NumericOrBoolean;
      else if (t == kFloat || t == kBcd) set = &ExpTypes::Numeric;
      else if (t == kBytes || t == kVarBytes) set = &ExpTypes::BytesAny;
      break;
    case eoGreater: case eoLess: case eoGreaterEqual: case eoLessEqual:
      if (text_like) set = text_set;
      else if (t == kBlob) set = &ExpTypes::Nothing;
      else if (t == kDate || t == kTimestamp) set = &ExpTypes::DateOrTimestamp;
      else if (t == kTime) set = &ExpTypes::TimeOnly;
      else if (IsNumeric(t)) set = &ExpTypes::Numeric;
      break;
    case eoAdd:
      if (text_like) set = text_set;
      else if (t == kBlob) set = &ExpTypes::Nothing;
      else if (t == kDate || t == kTime || t == kTimestamp) set = &ExpTypes::Integral;
      else if (IsIntegral(t)) set = &ExpTypes::NumericOrDateTime;
      else if (t == kFloat || t == kBcd) set = &ExpTypes::Numeric;
      break;
    case eoSubtract:
      // A numeric left side takes only numbers, which keeps Integer - Date from reaching the swap
      // in BinaryResultType.
      if (IsNumeric(t)) set = &ExpTypes::Numeric;
      else if (t == kDate) set = &ExpTypes::IntegralOrDate;
      else if (t == kTime) set = &ExpTypes::IntegralOrTime;
      else if (t == kTimestamp) set = &ExpTypes::IntegralOrDateTimes;
      break;
    case eoMultiply: case eoDivide: set = &ExpTypes::Numeric; break;
    case eoMod: set = &ExpTypes::Integral; break;
    default: break;
  }
  if (set != nullptr) CheckTypeAllowed(right, *set, nulls);
}

// ---- Date and time constants -------------------------------------------------

void TExpressionVerifier::ResolveDateTimeConstant(const TExpToken& typed, TExpToken& other) const {
  // Turns a string constant beside a date, time or timestamp into a value of that type. It runs
  // before the operand check, which would otherwise turn the string down. The operator plays no
  // part, so text that cannot be parsed as the typed side's type raises an error whatever the
  // operator is.
  if (typed.DataType != kDate && typed.DataType != kTime && typed.DataType != kTimestamp) return;
  if (other.Kind != TExpNodeKind::Constant || other.DataType != kString) return;
  std::string text(other.TextValue());
  // The parse works in place: it reads the text and leaves the binary value in the same buffer, so
  // there must be room for the longer of the two. 16 bytes is the floor, and the extra byte ends
  // the text with zero.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(text.size() + 1, 16), 0);
  std::copy(text.begin(), text.end(), buffer.begin());
  if (!ParseCanonicalDateTimeValue(buffer.data(), typed.DataType, buffer.size()))
    RaiseTypeError(other, ExpTypes::DateTimes);
  other.DataType = typed.DataType;
  other.SubType = 0;
  other.SetValueSize(typed.Size > 0 ? typed.Size : FixedSize(typed.DataType));
  other.Scale = typed.Scale;
  other.ClearValue();
  std::copy_n(buffer.begin(), FixedSize(typed.DataType), other.Value.begin());
  other.IsNull = false;
}

void TExpressionVerifier::ResolveBothWays(TExpToken& a, TExpToken& b) const {
  // At most one of the two calls changes anything: once one side has been converted, neither is a
  // string constant.
  ResolveDateTimeConstant(a, b);
  ResolveDateTimeConstant(b, a);
}

// ---- Condition rewrite -------------------------------------------------------

void TExpressionVerifier::RewriteAsCondition(TExpToken& node) const {
  // Makes a bare Boolean or integral node that stands as a condition into a comparison with TRUE:
  // flag AND a = 1 becomes flag = TRUE AND a = 1. The a is left alone because its parent is a
  // comparison. An untyped NULL fails the type test and stays as it is.
  if (!options_.ConditionRewrite) return;
  std::uint8_t t = node.DataType;
  if (t != kBoolean && !IsIntegral(t)) return;
  // Needs Parent to be set already, which VerifyNode does on entry. A null parent means the root,
  // which is a condition itself.
  const TExpToken* p = node.Parent;
  bool condition_place = p == nullptr || (p->Kind == TExpNodeKind::Unary && p->Operator == eoNot) ||
                         (p->Kind == TExpNodeKind::Binary && (p->Operator == eoAnd || p->Operator == eoOr));
  if (!condition_place) return;
  // The node becomes the = itself and its old content moves into a new child, because the parent
  // owns this object and the callers in VerifyNode hold references to it.
  auto copy = std::make_unique<TExpToken>();
  // Has to come before the node's fields are overwritten. Line and column are set apart because
  // AssignAttributes does not copy them.
  copy->AssignAttributes(node);
  copy->Line = node.Line;
  copy->Column = node.Column;
  copy->Left = std::move(node.Left);
  copy->Right = std::move(node.Right);
  copy->Arguments = std::move(node.Arguments);
  copy->Parent = &node;
  for (auto* child : {copy->Left.get(), copy->Right.get()})
    if (child) child->Parent = copy.get();
  for (auto& a : copy->Arguments)
    if (a) a->Parent = copy.get();
  auto truth = std::make_unique<TExpToken>();
  truth->Text = "TRUE";
  truth->Kind = TExpNodeKind::Constant;
  truth->DataType = kBoolean;
  truth->SetValueSize(2);
  truth->Set<std::uint16_t>(1);
  truth->Line = node.Line;
  truth->Column = node.Column;
  truth->Parent = &node;
  node.Text = "=";
  node.Kind = TExpNodeKind::Binary;
  node.Operator = eoEqual;
  node.DataType = kBoolean;
  node.SubType = 0;
  node.Scale = 0;
  node.IsNull = false;
  // Without this the comparison would still carry the field number and names of the column it
  // replaced.
  node.FieldNumber = 0;
  node.ColumnName.clear();
  node.TableName.clear();
  node.SetValueSize(2);
  node.ClearValue();
  node.Arguments.clear();
  node.Left = std::move(copy);
  node.Right = std::move(truth);
}

// ---- The walk ----------------------------------------------------------------

void TExpressionVerifier::Verify(TExpToken& root, const TExpVerifyOptions& options) {
  options_ = options;
  VerifyNode(root, nullptr);
}

// Children are typed first, since a node's type, size and scale come from theirs. A child can be
// rewritten in place on the way, so its type must be read only after its visit.
void TExpressionVerifier::VerifyNode(TExpToken& node, TExpToken* parent) {
  node.Parent = parent;
  switch (node.Kind) {
    case TExpNodeKind::Unary: {
      TExpToken& operand = *node.Left;
      VerifyNode(operand, &node);
      if (node.Operator == eoNot) {
        // With the rewrite on, an integral column under NOT has by now become a comparison, so it
        // passes as Boolean.
        CheckTypeAllowed(operand, ExpTypes::Boolean, options_.NullAllowed);
        node.DataType = kBoolean;
        node.SubType = 0;
      } else {
        CheckTypeAllowed(operand, ExpTypes::Numeric, options_.NullAllowed);
        node.DataType = operand.DataType;
        node.SubType = operand.SubType;
      }
      node.SetValueSize(std::max(operand.Size, node.DataType == kBoolean ? 2 : 0));
      node.Scale = operand.Scale;
      break;
    }
    case TExpNodeKind::Binary: {
      TExpToken& l = *node.Left;
      TExpToken& r = *node.Right;
      VerifyNode(l, &node);
      VerifyNode(r, &node);
      // The order matters: the check must see date constants already converted, and the result
      // rules expect pairs that the check has passed.
      ResolveBothWays(l, r);
      CheckBinaryOperands(node.Operator, l, r);
      // The operands' types as the result rules see them: with
      // NullTakesOperandType a NULL takes its partner's type and sub type.
      std::uint8_t lt = l.DataType, rt = r.DataType, ls = l.SubType, rs = r.SubType;
      std::int64_t lsize = l.Size, rsize = r.Size;
      const bool one_null = (lt == 0) != (rt == 0);
      if (options_.NullTakesOperandType && one_null) {
        // The NULL counts as one byte, so in the text sum below it adds nothing: 11 + 1 - 1 is 11.
        if (lt == 0) lt = rt, ls = rs, lsize = 1;
        else rt = lt, rs = ls, rsize = 1;
      }
      node.DataType = BinaryResultType(node.Operator, lt, rt);
      // Date + NULL: the NULL stands for the number of days it could add.
      if (node.DataType == 0 && options_.NullTakesOperandType && one_null)
        node.DataType = BinaryResultType(node.Operator, lt, kInteger);
      std::uint8_t sub = 0;
      if (node.Operator == eoAdd && ((lt == kString && rt == kBlob) || lt == kBlob)) sub = 22;
      // Sub type 21 survives + - * / when the other side is numeric, so a float of sub type 21
      // times an integer keeps it. The range test relies on eoAdd to eoDivide standing together in
      // TExpOperator.
      if (node.Operator >= eoAdd && node.Operator <= eoDivide &&
          ((ls == 21 && IsNumeric(rt)) || (rs == 21 && IsNumeric(lt))))
        sub = 21;
      node.SubType = sub;
      bool texts = (lt == kString || lt == kBlob) && (rt == kString || rt == kBlob);
      if (node.Operator == eoAdd && texts) {
        // Checked before SetValueSize, which would otherwise grow the buffer to a size over the
        // limit.
        CheckResultSize(node, lsize + rsize - 1);
        node.SetValueSize(lsize + rsize - 1);
        node.Scale = 0;
      } else if (node.DataType == kString) {
        node.SetValueSize(std::max(lsize, rsize));
        node.Scale = 0;
      } else if (std::int32_t size = FixedSize(node.DataType)) {
        node.SetValueSize(size);
        // A BCD result keeps the larger scale, 4 for operands with 2 and 4; the other fixed types
        // get 0.
        node.Scale = node.DataType == kBcd ? std::max(l.Scale, r.Scale) : 0;
      }
      break;
    }
    case TExpNodeKind::Extended: {
      // The arguments are tested up front because the code below dereferences them.
      for (auto& a : node.Arguments)
        if (!a) RaiseExpectedKinds(node, 1u << 4);
      if (node.Operator == eoLike || node.Operator == eoNotLike) {
        for (auto& a : node.Arguments) {
          VerifyNode(*a, &node);
          CheckStringType(*a);
        }
      } else {
        TExpToken& first = *node.Arguments[0];
        VerifyNode(first, &node);
        // Each item is checked as if it were compared with the first by =, so a BETWEEN 1 AND 5
        // checks a with 1 and then a with 5.
        for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
          TExpToken& item = *node.Arguments[i];
          if (item.Kind == TExpNodeKind::Column && item.Query != nullptr &&
              (node.Operator == eoInSelect || node.Operator == eoNotInSelect)) {
            item.Parent = &node;  // the sub-query's column is typed by its statement
          } else {
            VerifyNode(item, &node);
          }
          // This also runs for the sub-query's column, so its DataType must have been set before
          // the walk gets here.
          ResolveBothWays(first, item);
          CheckBinaryOperands(eoEqual, first, item);
        }
      }
      node.DataType = kBoolean;
      node.SubType = 0;
      node.SetValueSize(2);
      node.Scale = 0;
      break;
    }
    case TExpNodeKind::Column:
      // Without a resolver the column keeps the type it came with. The type must be known before
      // RewriteAsCondition, which decides by it.
      if (!node.IsStar() && resolver_ != nullptr && !resolver_->ResolveColumn(node))
        RaiseExpectedKinds(node, 1u << 5);
      RewriteAsCondition(node);
      break;
    case TExpNodeKind::Constant:
      // With the rewrite on, a filter that is just the integer 1 becomes 1 = TRUE.
      RewriteAsCondition(node);
      break;
    case TExpNodeKind::Function:
      VerifyFunction(node);
      break;
    default:
      break;
  }
}

}  // namespace tarn
