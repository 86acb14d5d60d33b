// IF, IFNULL, COALESCE, NULLIF, CASE, CAST, the aggregates' per-row values,
// CURRENT_GUID, LASTAUTOINC, IDENT_CURRENT, TEXTSEARCH and TEXTOCCURS.
// The file ends with these functions' entries of the function table
// (exp_function_table.h), each naming its evaluator here.
#include <cstring>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "platform/os/guid.h"

namespace tarn {

namespace {

// Looks at the 16-bit word alone and not at IsNull, so a NULL condition is decided by the word
// left in its value.
bool Truth(const TExpToken& n) { return n.Get<std::uint16_t>() != 0; }

// Evaluates the one argument picked and converts it to the node's type, size and scale, which must
// already be set. A value that can't be converted makes the node NULL.
void Choose(TExpToken& node, TExpToken& chosen, const TExpEvalContext& ctx) {
  EvaluateExpression(chosen, ctx);
  AssignConvertedValue(node, chosen);
}

}  // namespace

// The evaluators and the table read their names unqualified.
namespace conditional_defs {

// Only the branch taken is evaluated, so an overflow in the other one can't raise an error.
void EvaluateIf(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& condition = *node.Arguments[0];
  EvaluateExpression(condition, ctx);
  Choose(node, Truth(condition) ? *node.Arguments[1] : *node.Arguments[2], ctx);
}

// Argument 0 is only tested and never becomes the result: IFNULL(NULL THEN 1 ELSE 2) gives 1, and
// a non-NULL first argument gives 2.
void EvaluateIfNull(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& value = *node.Arguments[0];
  EvaluateExpression(value, ctx);
  Choose(node, value.IsNull ? *node.Arguments[1] : *node.Arguments[2], ctx);
}

// Stops at the first non-NULL item and leaves those after it unevaluated. If all are NULL, so is
// the result.
void EvaluateCoalesce(TExpToken& node, const TExpEvalContext& ctx) {
  for (auto& item : node.Arguments) {
    EvaluateExpression(*item, ctx);
    if (!item->IsNull) {
      AssignConvertedValue(node, *item);
      return;
    }
  }
  node.SetNull();
}

void EvaluateNullIf(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& a = *node.Arguments[0];
  TExpToken& b = *node.Arguments[1];
  EvaluateExpression(a, ctx);
  EvaluateExpression(b, ctx);
  // Follows the rules of CompareValues, where two NULLs are equal and a NULL never equals a value.
  bool same = CompareValues(eoEqual, a, b, ctx.Locale);
  // The optional third argument keeps the outcome of the comparison as a Boolean. With only two
  // arguments there is nowhere to put it, hence the test.
  if (TExpToken* hidden = node.GetArgument(2)) hidden->Set<std::uint16_t>(same ? 1 : 0);
  if (same) node.SetNull();
  else node.AssignValue(a);
}

// WHEN item i belongs to THEN item i. Conditions are tried in order and the first true one ends
// the search, so later conditions and the results not chosen are never evaluated.
void EvaluateCase(TExpToken& node, const TExpEvalContext& ctx) {
  // The two lists are taken apart here and not evaluated as nodes, because EvaluateList would run
  // every item.
  TExpToken& whens = *node.Arguments[0];
  TExpToken& thens = *node.Arguments[1];
  for (std::size_t i = 0; i < whens.Arguments.size(); ++i) {
    TExpToken& condition = *whens.Arguments[i];
    EvaluateExpression(condition, ctx);
    if (Truth(condition)) {
      Choose(node, *thens.Arguments[i], ctx);
      return;
    }
  }
  // The ELSE is the THEN item whose index equals the number of WHENs: with three WHENs, item 3.
  // Without one the result is NULL.
  if (TExpToken* otherwise = thens.GetArgument(whens.Arguments.size())) Choose(node, *otherwise, ctx);
  else node.SetNull();
}

// The WHEN and THEN lists on their own: every item.
void EvaluateList(TExpToken& node, const TExpEvalContext& ctx) {
  for (auto& item : node.Arguments) EvaluateExpression(*item, ctx);
}

// The target type, size and scale are those of the node itself, so the assignment in Choose does
// the whole cast. Arguments 1 and 2 aren't read here, and a failed cast gives NULL, not an
// exception.
void EvaluateCast(TExpToken& node, const TExpEvalContext& ctx) { Choose(node, *node.Arguments[0], ctx); }

// An aggregate's value for one row is its argument's; the statement adds them up.
void EvaluateAggregateArgument(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& a = *node.Arguments[0];
  EvaluateExpression(a, ctx);
  // The value is taken over without conversion, unlike in Choose.
  node.AssignValue(a);
}

void EvaluateCurrentGuid(TExpToken& node, const TExpEvalContext&) {
  StoreTextResult(node, os::NewGuidString(), false);
}

// LASTAUTOINC and IDENT_CURRENT: the bound table's last AutoInc value.
void EvaluateLastAutoInc(TExpToken& node, const TExpEvalContext&) {
  // A node without a binding gives 0, not NULL.
  node.Set<std::int32_t>(node.Binding != nullptr ? node.Binding->LastAutoInc() : 0);
}

// TEXTSEARCH and TEXTOCCURS: the search text and the column, evaluated.
struct TTextSearch {
  // Views and a reference, not copies, so the structure has to be used before the argument nodes
  // are evaluated again or changed.
  std::string_view Search, Text;
  TExpToken& Column;
};

// Evaluates both arguments and replaces a NULL by empty text, so the binding never has to deal
// with NULLs. The column node itself is handed on because its binding, field number and name are
// needed for the search.
TTextSearch EvaluateTextSearchArguments(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& search = *node.Arguments[0];
  TExpToken& column = *node.Arguments[1];
  EvaluateExpression(search, ctx);
  EvaluateExpression(column, ctx);
  std::string_view s = search.IsNull ? std::string_view() : std::string_view(TerminatedText(search));
  std::string_view text = column.IsNull ? std::string_view() : std::string_view(TerminatedText(column));
  return {s, text, column};
}

void EvaluateTextSearch(TExpToken& node, const TExpEvalContext& ctx) {
  TTextSearch a = EvaluateTextSearchArguments(node, ctx);
  TExpBinding* b = a.Column.Binding;
  // The column's binding does the search, given both the field's identity and the text of the
  // current row. A column without a binding is never found.
  const bool found = b != nullptr && b->TextSearch(a.Column.FieldNumber, a.Column.ColumnName, a.Search, a.Text);
  node.Set<std::uint16_t>(found ? 1 : 0);
}

void EvaluateTextOccurs(TExpToken& node, const TExpEvalContext& ctx) {
  TTextSearch a = EvaluateTextSearchArguments(node, ctx);
  TExpBinding* b = a.Column.Binding;
  // As in TEXTSEARCH the binding does the work; without one the count is 0.
  node.Set<std::int32_t>(b != nullptr ? b->TextOccurs(a.Column.FieldNumber, a.Column.ColumnName, a.Search, a.Text) : 0);
}

using namespace expslot;
using enum TExpArgumentCheck;
using enum TExpTypeRule;
using namespace exptype;

// Each entry ties an operator code to its syntax, argument checks, result type rule and evaluator;
// fields left out keep their defaults. Most evaluators index Arguments without a check, so Arity
// has to guarantee what they read: EvaluateIf uses arguments 0 to 2 and is listed with {3, 3}.
// From = 1 stands where argument 0 is a condition or a tested value and never the result, as in
// IF, IFNULL and CASE.
constexpr TExpFunctionDef kConditionalFunctions[] = {
    {.Code = eoSum, .Name = "SUM", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Sum,
     .Evaluate = EvaluateAggregateArgument},
    {.Code = eoRunSum, .Name = "RUNSUM", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Sum,
     .Evaluate = EvaluateAggregateArgument},
    {.Code = eoCount, .Name = "COUNT", .Slots = {Arg(AdditiveOrStar)}, .Arity = {1, 1}, .Rule = Fixed,
     .Result = {kInteger, 4}, .Evaluate = EvaluateAggregateArgument},
    {.Code = eoMin, .Name = "MIN", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Comparable}, .Rule = MinMax,
     .Evaluate = EvaluateAggregateArgument},
    {.Code = eoMax, .Name = "MAX", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Comparable}, .Rule = MinMax,
     .Evaluate = EvaluateAggregateArgument},
    {.Code = eoAvg, .Name = "AVG", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {NumericOrDateTime}, .Rule = Sum,
     .Evaluate = EvaluateAggregateArgument},
    {.Code = eoStdDev, .Name = "STDDEV", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Fixed,
     .Result = {kFloat, 8}, .Evaluate = EvaluateAggregateArgument},
    // The type's own length, precision and scale become arguments 1 and 2.
    {.Code = eoCast, .Name = "CAST", .Form = TExpCallForm::Cast, .Arity = {1, 3}, .Rule = TExpTypeRule::Cast,
     .ConditionRewrite = true, .Evaluate = EvaluateCast, .Text = TExpTextForm::Cast},
    {.Code = eoIf, .Name = "IF",
     .Slots = {Arg(ExtendedExpression), After("THEN", ExtendedExpression), After("ELSE", ExtendedExpression)},
     .Arity = {3, 3}, .Checks = {Condition}, .Rule = Unify, .From = 1, .Evaluate = EvaluateIf},
    {.Code = eoCoalesce, .Name = "COALESCE", .Slots = {Arg(Expression), MoreAfterComma(Expression)},
     .Arity = {1, kAnyArgumentCount}, .Rule = Unify, .Evaluate = EvaluateCoalesce},
    {.Code = eoIfNull, .Name = "IFNULL",
     .Slots = {Arg(Expression), After("THEN", Expression), After("ELSE", Expression)}, .Arity = {3, 3}, .Rule = Unify,
     .From = 1, .Evaluate = EvaluateIfNull},
    {.Code = eoTextSearch, .Name = "TEXTSEARCH", .Slots = {Arg(), After("IN", Primary)}, .Arity = {2, 2},
     .ParseType = {kBoolean, 2}, .Checks = {String, StringColumn}, .Rule = Fixed, .Result = {kBoolean, 2},
     .ConditionRewrite = true, .Evaluate = EvaluateTextSearch},
    {.Code = eoTextOccurs, .Name = "TEXTOCCURS", .Slots = {Arg(), After("IN", Primary)}, .Arity = {2, 2},
     .ParseType = {kWord, 2}, .Checks = {String, StringColumn}, .Rule = Fixed, .Result = {kInteger, 4},
     .Evaluate = EvaluateTextOccurs},
    {.Code = eoLastAutoInc, .Name = "LASTAUTOINC", .Slots = {Arg(Primary)}, .Arity = {1, 1}, .ParseType = {kInteger, 4},
     .Checks = {StringConstant}, .Rule = Fixed, .Result = {kInteger, 4}, .Evaluate = EvaluateLastAutoInc},
    {.Code = eoIdentCurrent, .Name = "IDENT_CURRENT", .Slots = {Arg(Primary)}, .Arity = {1, 1},
     .ParseType = {kInteger, 4}, .Checks = {StringConstant}, .Rule = Fixed, .Result = {kInteger, 4},
     .Evaluate = EvaluateLastAutoInc},
    {.Code = eoCurrentGuid, .Name = "CURRENT_GUID", .Form = TExpCallForm::NoArguments, .ParseType = {kString, 39},
     .Evaluate = EvaluateCurrentGuid},
    // The verifier adds a third, hidden argument.
    {.Code = eoNullIf, .Name = "NULLIF", .Slots = {Arg(Expression), AfterExpectedComma(Expression)}, .Arity = {2, 3},
     .Rule = NullIf, .Evaluate = EvaluateNullIf},
    // Argument 0 the WHEN list, argument 1 the THEN list (one entry more: the ELSE).
    {.Code = eoCase, .Name = "CASE", .Form = TExpCallForm::Case, .Arity = {2, 2}, .Rule = Same, .From = 1,
     .Evaluate = EvaluateCase},
    {.Code = eoWhenList, .Form = TExpCallForm::NotNamed, .Arity = {1, kAnyArgumentCount}, .Rule = Conditions,
     .Evaluate = EvaluateList},
    // Named as the unification message names the results of a CASE.
    {.Code = eoThenList, .Name = "CASE..THEN", .Form = TExpCallForm::NotNamed, .Arity = {1, kAnyArgumentCount},
     .Rule = Unify, .Evaluate = EvaluateList},
};

}  // namespace conditional_defs

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const TExpFunctionDef> ConditionalFunctionDefs() { return conditional_defs::kConditionalFunctions; }

}  // namespace tarn
