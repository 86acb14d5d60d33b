// The verifier's typing of function nodes: the argument checks and the type
// rule of each function's table entry (result types and sizes, the common type
// of the conditional functions, CAST targets).
#include <algorithm>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/user_format_text.h"
#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_verifier.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;
using TEngineDataType::SubTypeAutoInc, TEngineDataType::SubTypeGuid, TEngineDataType::SubTypeMemo,
    TEngineDataType::SubTypeWideChar;

namespace {

// Overwrites all four type attributes, so nothing the parser left in the node survives; the
// defaults clear the sub type and scale.
void SetResult(TExpToken& node, std::uint8_t type, std::int32_t size, std::uint8_t sub_type = 0,
               std::uint8_t scale = 0) {
  node.DataType = type;
  node.SubType = sub_type;
  node.SetValueSize(size);
  node.Scale = scale;
}

// Like argument: its type and sub type (a BLOB as a memo), scale 0.
void SetLike(TExpToken& node, const TExpToken& arg, std::int64_t size) {
  node.DataType = arg.DataType;
  node.SubType = arg.DataType == kBlob ? SubTypeMemo : arg.SubType;
  node.SetValueSize(size);
  node.Scale = 0;
}

// Unlike SetLike, keeps the argument's scale and leaves a BLOB's sub type as it is.
void CopyType(TExpToken& node, const TExpToken& arg) {
  node.DataType = arg.DataType;
  node.SubType = arg.SubType;
  node.SetValueSize(arg.Size);
  node.Scale = arg.Scale;
}

// The argument at index; a call without it raises at the call.
TExpToken& RequiredArgument(const TExpressionVerifier& verifier, TExpToken& node, std::size_t index) {
  // RaiseExpectedKinds does not return, so the dereference below is reached only with an argument
  // present.
  TExpToken* a = node.GetArgument(index);
  if (a == nullptr) verifier.RaiseExpectedKinds(node, 1u << 8);
  return *a;
}

// The bounds in these two texts repeat the limits tested in CheckCast, so change both together.
const char* const kLengthMessage = "Length argument must be greater than 0 and less than or equal to 512";
const char* const kScaleMessage =
    "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";

}  // namespace

// Gives a conditional function one result type from its arguments at first and beyond; earlier
// ones take no part. The arguments may be changed in place while neighbours are resolved against
// each other.
void TExpressionVerifier::UnifyArguments(TExpToken& node, std::string_view name, std::size_t first) const {
  std::size_t n = node.Arguments.size();
  // With no argument to point at, the error goes to the call itself. This also guards the indexing
  // by first below.
  if (first >= n) RaiseErrorAtNode(node, "At least one of the " + std::string(name) + " expression arguments must be a non-NULL value");
  bool any = false;
  for (std::size_t i = first; i < n; ++i)
    if (!node.Arguments[i]->IsNull) any = true;
  if (!any)
    RaiseErrorAtNode(*node.Arguments[first],
                     "At least one of the " + std::string(name) + " expression " + "arguments must be a non-NULL value");
  // Walks neighbouring pairs, so a constant converted in one pair enters the next pair with its
  // new type. NULLs pass here whatever NullAllowed says, since the check above found a non-NULL
  // value.
  for (std::size_t k = first; k + 1 < n; ++k) {
    ResolveBothWays(*node.Arguments[k], *node.Arguments[k + 1]);
    CheckCompatibleType(*node.Arguments[k], *node.Arguments[k + 1], true);
  }
  // The widest argument wins, by size or by scale, and an equal one leaves the earlier choice
  // standing. IF(B, 1, 2.5) starts as an integer of size 4 and moves to the float of size 8; IF(B,
  // 2.5, 1) starts with the float and stays there.
  CopyType(node, *node.Arguments[first]);
  for (std::size_t i = first; i < n; ++i) {
    const TExpToken& a = *node.Arguments[i];
    if (a.Size > node.Size || a.Scale > node.Scale) CopyType(node, a);
  }
  // Comes last so that the node already carries its unified type when it is considered for "=
  // TRUE".
  RewriteAsCondition(node);
}

void TExpressionVerifier::ConvertExtractOperand(TExpToken& a) const {
  if (a.DataType == kString) {
    std::string text(a.TextValue());
    // The first type that accepts the whole text decides. '2001-02-03 10:30' is refused as a date
    // and as a time and ends as a timestamp.
    static constexpr std::uint8_t kTries[] = {kDate, kTime, kTimestamp};
    bool done = false;
    for (std::uint8_t type : kTries) {
      // The parser replaces the text with the binary value in this same buffer, so each try starts
      // from a fresh copy. The minimum of 16 bytes leaves room for an 8-byte timestamp even when
      // the text is short, and the extra byte keeps a terminating zero.
      std::vector<std::uint8_t> buffer(std::max<std::size_t>(text.size() + 1, 16), 0);
      std::copy(text.begin(), text.end(), buffer.begin());
      if (!ParseCanonicalDateTimeValue(buffer.data(), type, buffer.size())) continue;
      std::int32_t size = type == kTimestamp ? 8 : 4;
      a.DataType = type;
      a.SubType = 0;
      a.SetValueSize(size);
      a.Scale = 0;
      // The value is written after the old text is cleared, and IsNull is reset after that, so the
      // operand ends as a non-NULL constant.
      a.ClearValue();
      std::copy_n(buffer.begin(), size, a.Value.begin());
      a.IsNull = false;
      done = true;
      break;
    }
    // The operand is still untouched when every try has failed, so the error shows the text as
    // written.
    if (!done) RaiseTypeError(a, ExpTypes::DateTimes);
  }
  CheckTypeAllowed(a, ExpTypes::DateTimes, options_.NullAllowed);
}

// The node already holds the target type from parsing; this checks the source against it, then
// sets the size and scale. Argument 0 is the source, 1 the length and 2 the scale.
void TExpressionVerifier::CheckCast(TExpToken& node) const {
  TExpToken* source = node.GetArgument(0);
  // A NULL constant skips the type checks and can be cast to any target; its size and scale are
  // still set below.
  if (source != nullptr && !source->IsNullConstant()) {
    if (!ExpTypes::Any.Contains(node.DataType, node.SubType, false)) RaiseTypeError(node, ExpTypes::Any);
    // Stays null for string, byte and BLOB targets, which therefore put no limit on the source
    // type.
    const TExpTypeSet* set = nullptr;
    switch (node.DataType) {
      case kDate: set = &ExpTypes::CastToDate; break;
      case kTime: set = &ExpTypes::CastToTime; break;
      case kTimestamp: set = &ExpTypes::CastToTimestamp; break;
      case kBoolean: case kSmallInt: case kInteger: case kFloat: case kBcd: case kWord: case kLargeInt:
        set = &ExpTypes::CastToNumber;
        break;
      default: break;
    }
    if (set != nullptr) CheckTypeAllowed(*source, *set, options_.NullAllowed);
  }
  // The length, precision and scale are constants read by their type; a length
  // beyond 32 bits is out of range like any other.
  auto length_of = [&](const TExpToken& arg) -> std::int64_t {
    // The value is read according to its data type, so the type must be known to be integral
    // first. A NULL length is refused even where NULL operands are allowed.
    CheckIntegerType(arg, false);
    return Int64ValueOfType(arg.DataType, arg.Value.data());
  };
  TExpToken* length = node.GetArgument(1);
  switch (node.DataType) {
    case kString: {
      // A GUID has one fixed size, so a length given with it has no effect.
      if (node.SubType == SubTypeGuid) {
        node.SetValueSize(39);
        break;
      }
      if (length != nullptr) {
        std::int64_t n = length_of(*length);
        // Wide characters count double against the limit: a length of 256 gives 512 and passes,
        // 257 gives 514 and raises. The stored size counts characters plus a terminator, so
        // VARCHAR(512) gets 513.
        std::int64_t checked = node.SubType == SubTypeWideChar ? 2 * n : n;
        if (checked < 1 || checked > 512) RaiseErrorAtNode(node, kLengthMessage);
        node.SetValueSize(n + 1);
      } else {
        node.SetValueSize(source ? source->Size : 10);
      }
      break;
    }
    case kBytes:
    case kVarBytes: {
      // Bytes have no terminator, so the size is n itself. The range test also covers a size taken
      // from the source: without a length, a source larger than 512 raises.
      std::int64_t n = length != nullptr ? length_of(*length) : (source ? source->Size : 10);
      if (n < 1 || n > 512) RaiseErrorAtNode(node, kLengthMessage);
      node.SetValueSize(n);
      break;
    }
    case kBcd: {
      // DECIMAL(10, 2) gets size 34 and scale 2; without a scale argument the scale is 0.
      node.SetValueSize(34);
      node.Scale = 0;
      if (TExpToken* scale = node.GetArgument(2)) {
        CheckIntegerType(*scale, false);
        std::uint8_t s = static_cast<std::uint8_t>(IntegerValueOfType(scale->DataType, scale->Value.data()));
        if (s > 4) RaiseErrorAtNode(*scale, kScaleMessage);
        node.Scale = s;
      }
      break;
    }
    case kBlob:
      if (source != nullptr) node.SetValueSize(source->Size);
      break;
    case kDate: case kTime: case kInteger: node.SetValueSize(4); break;
    case kTimestamp: case kLargeInt: case kFloat: node.SetValueSize(8); break;
    case kBoolean: case kSmallInt: case kWord: node.SetValueSize(2); break;
    default: break;
  }
  // Only BCD carries a scale, so one left from parsing is dropped for the other targets.
  if (node.DataType != kBcd) node.Scale = 0;
}

// Raises when the argument is missing, so callers must skip optional ones that were not given.
// DateTimeText is the one check that may rewrite the argument.
void TExpressionVerifier::CheckFunctionArgument(TExpToken& node, std::size_t index, TExpArgumentCheck check) const {
  TExpToken* a = &RequiredArgument(*this, node, index);
  const bool nulls = options_.NullAllowed;
  switch (check) {
    case TExpArgumentCheck::None: break;
    case TExpArgumentCheck::String: CheckStringType(*a); break;
    case TExpArgumentCheck::Integer: CheckIntegerType(*a, nulls); break;
    case TExpArgumentCheck::Numeric: CheckTypeAllowed(*a, ExpTypes::Numeric, nulls); break;
    case TExpArgumentCheck::NumericOrDateTime: CheckTypeAllowed(*a, ExpTypes::NumericOrDateTime, nulls); break;
    case TExpArgumentCheck::Comparable: CheckTypeAllowed(*a, ExpTypes::Comparable, nulls); break;
    case TExpArgumentCheck::Condition: CheckTypeAllowed(*a, ExpTypes::IntegralOrBoolean, nulls); break;
    case TExpArgumentCheck::DateTimeText: ConvertExtractOperand(*a); break;
    case TExpArgumentCheck::StringColumn:
      // The type is tested before the node kind, so a number gets the type error and a computed
      // string gets the expected-kind error.
      CheckStringType(*a);
      if (a->Kind != TExpNodeKind::Column) RaiseExpectedKinds(*a, 1u << 5);
      break;
    case TExpArgumentCheck::StringConstant:
      CheckStringType(*a);
      if (a->Kind != TExpNodeKind::Constant) RaiseExpectedKinds(*a, 1u << 6);
      break;
  }
}

void TExpressionVerifier::CheckCustomFunctionArguments(TExpToken& node) const {
  const TCustomFunctionDefinition* def = GetEngine().FindCustomFunction(node.Text);
  // A name the engine does not know is left unchecked here.
  if (def == nullptr) return;
  for (std::size_t i = 0; i < def->Params.size() && i < node.ArgumentCount(); ++i) {
    const TExpToken* a = &RequiredArgument(*this, node, i);
    // Stands in for the declared parameter, because the compatibility check compares two nodes. It
    // borrows the argument's position and text so that an error points at what the user wrote.
    TExpToken scratch;
    scratch.DataType = def->Params[i].DataType;
    scratch.SubType = def->Params[i].SubType;
    scratch.Line = a->Line;
    scratch.Column = a->Column;
    scratch.Text = a->Text;
    CheckCompatibleType(scratch, *a, options_.NullAllowed);
  }
}

// Derives the node's result type from its arguments, which must already be verified and checked.
void TExpressionVerifier::ApplyTypeRule(TExpToken& node, const TExpFunctionDef& f) {
  auto arg = [&](std::size_t i) -> TExpToken& { return RequiredArgument(*this, node, i); };
  switch (f.Rule) {
    case TExpTypeRule::AsParsed: break;
    case TExpTypeRule::Fixed: SetResult(node, f.Result.DataType, f.Result.Size); break;
    case TExpTypeRule::Like: SetLike(node, arg(f.From), arg(f.From).Size); break;
    case TExpTypeRule::Same: CopyType(node, arg(f.From)); break;
    // Widens integers so that totals have room: SmallInt and Word become Integer, Integer becomes
    // LargeInt. An untyped NULL gives a float, and other types stay as they are.
    case TExpTypeRule::Sum: {
      const TExpToken& a = arg(0);
      if (a.DataType == kSmallInt || a.DataType == kWord) SetResult(node, kInteger, 4);
      else if (a.DataType == kInteger) SetResult(node, kLargeInt, 8);
      else if (a.DataType == 0) SetResult(node, kFloat, 8);
      else CopyType(node, a);
      break;
    }
    case TExpTypeRule::MinMax: {
      const TExpToken& a = arg(0);
      if (a.DataType == 0) SetResult(node, kFloat, 8);
      else {
        CopyType(node, a);
        // The result is a computed value, not an auto-increment column.
        if (node.SubType == SubTypeAutoInc) node.SubType = 0;
      }
      break;
    }
    case TExpTypeRule::Repeat: {
      const TExpToken& count = arg(1);
      // With a count known only at run time, the size stays that of the text, so REPEAT('ab', Qty)
      // gets 3.
      std::int64_t size = arg(0).Size;
      if (count.Kind == TExpNodeKind::Constant) {
        // A negative count is taken as 0. The text length goes in without its terminator: 'ab' has
        // size 3, so REPEAT('ab', 3) repeats 2 characters 3 times and gets 7.
        std::int64_t n = std::max<std::int64_t>(0, Int64ValueOfType(count.DataType, count.Value.data()));
        size = RepeatedTextSize(static_cast<std::int64_t>(arg(0).Size) - 1, n);
      }
      // Tested while the size is still 64 bits wide, before it is stored in the node.
      CheckResultSize(node, size);
      SetLike(node, arg(0), size);
      break;
    }
    case TExpTypeRule::Concat: {
      const TExpToken& a = arg(0);
      const TExpToken& b = arg(1);
      node.DataType = BinaryResultType(eoAdd, a.DataType, b.DataType);
      node.SubType = ((a.DataType == kString && b.DataType == kBlob) || a.DataType == kBlob) ? SubTypeMemo : 0;
      // Both sizes include a terminator and the result needs one, hence the minus 1: sizes 21 and
      // 3 give 23.
      CheckResultSize(node, static_cast<std::int64_t>(a.Size) + b.Size - 1);
      node.SetValueSize(static_cast<std::int64_t>(a.Size) + b.Size - 1);
      node.Scale = 0;
      break;
    }
    case TExpTypeRule::Mod: {
      std::uint8_t t = BinaryResultType(eoMod, arg(0).DataType, arg(1).DataType);
      SetResult(node, t, t == kLargeInt ? 8 : t == kInteger ? 4 : 2);
      break;
    }
    case TExpTypeRule::Cast: CheckCast(node); break;
    case TExpTypeRule::Unify: UnifyArguments(node, f.Name, f.From); break;
    case TExpTypeRule::NullIf: {
      // Must run before the hidden node is added, or that Boolean would be unified with the two
      // values as a third argument.
      UnifyArguments(node, f.Name, f.From);
      auto hidden = std::make_unique<TExpToken>();
      hidden->DataType = kBoolean;
      hidden->SetValueSize(2);
      hidden->Parent = &node;
      node.SetArgument(2, std::move(hidden));
      break;
    }
    case TExpTypeRule::Conditions:
      // Checks the operands only; the node keeps the type it was parsed with.
      for (auto& c : node.Arguments) CheckTypeAllowed(*c, ExpTypes::IntegralOrBoolean, options_.NullAllowed);
      break;
    case TExpTypeRule::Custom: CheckCustomFunctionArguments(node); break;
  }
}

void TExpressionVerifier::VerifyFunction(TExpToken& node) {
  // Arguments come first, since the checks and the type rule read their types.
  for (auto& a : node.Arguments)
    if (a) VerifyNode(*a, &node);
  const TExpFunctionDef* f = FindFunction(node.Operator);
  // An operator without a table entry keeps its parsed type.
  if (f == nullptr) return;
  // An argument past the least count is checked only when given.
  for (std::size_t i = 0; i < kMaxArgumentSlots; ++i)
    if (f->Checks[i] != TExpArgumentCheck::None && (i < f->Arity.Least || i < node.ArgumentCount()))
      CheckFunctionArgument(node, i, f->Checks[i]);
  // Follows the checks because one of them can convert a text argument to a date or time, and the
  // rule must see the converted type.
  ApplyTypeRule(node, *f);
  if (f->ConditionRewrite) RewriteAsCondition(node);
}

}  // namespace tarn
