// IF, IFNULL, COALESCE, NULLIF, CASE, CAST, the aggregates' per-row values,
// CURRENT_GUID, LASTAUTOINC, IDENT_CURRENT, TEXTSEARCH and TEXTOCCURS.
#include <cstring>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "platform/os/guid.h"

namespace tarn {

namespace {

bool Truth(const TExpToken& n) { return n.Get<std::uint16_t>() != 0; }

void Choose(TExpToken& node, TExpToken& chosen, const TExpEvalContext& ctx) {
  EvaluateExpression(chosen, ctx);
  AssignConvertedValue(node, chosen);
}

}  // namespace

void EvaluateConditionalFunction(TExpToken& node, const TExpEvalContext& ctx) {
  auto arg = [&](std::size_t i) -> TExpToken& { return *node.Arguments[i]; };
  switch (node.Operator) {
    case eoIf:
      EvaluateExpression(arg(0), ctx);
      Choose(node, Truth(arg(0)) ? arg(1) : arg(2), ctx);
      break;
    case eoIfNull:
      EvaluateExpression(arg(0), ctx);
      Choose(node, arg(0).IsNull ? arg(1) : arg(2), ctx);
      break;
    case eoCoalesce: {
      for (auto& item : node.Arguments) {
        EvaluateExpression(*item, ctx);
        if (!item->IsNull) {
          AssignConvertedValue(node, *item);
          return;
        }
      }
      node.SetNull();
      break;
    }
    case eoNullIf: {
      TExpToken& a = arg(0);
      TExpToken& b = arg(1);
      EvaluateExpression(a, ctx);
      EvaluateExpression(b, ctx);
      bool same = CompareValues(eoEqual, a, b, ctx.Locale);
      if (TExpToken* hidden = node.GetArgument(2)) hidden->Set<std::uint16_t>(same ? 1 : 0);
      if (same) node.SetNull();
      else node.AssignValue(a);
      break;
    }
    case eoCase: {
      TExpToken& whens = arg(0);
      TExpToken& thens = arg(1);
      for (std::size_t i = 0; i < whens.Arguments.size(); ++i) {
        TExpToken& condition = *whens.Arguments[i];
        EvaluateExpression(condition, ctx);
        if (Truth(condition)) {
          Choose(node, *thens.Arguments[i], ctx);
          return;
        }
      }
      if (TExpToken* otherwise = thens.GetArgument(whens.Arguments.size())) Choose(node, *otherwise, ctx);
      else node.SetNull();
      break;
    }
    case eoWhenList:
    case eoThenList:
      for (auto& item : node.Arguments) EvaluateExpression(*item, ctx);
      break;
    case eoCast:
      Choose(node, arg(0), ctx);
      break;
    case eoSum: case eoRunSum: case eoCount: case eoMin: case eoMax: case eoAvg: case eoStdDev: {
      TExpToken& a = arg(0);
      EvaluateExpression(a, ctx);
      node.AssignValue(a);
      break;
    }
    case eoCurrentGuid:
      StoreTextResult(node, os::NewGuidString(), false);
      break;
    case eoLastAutoInc:
    case eoIdentCurrent:
      node.Set<std::int32_t>(node.Binding != nullptr ? node.Binding->LastAutoInc() : 0);
      break;
    case eoTextSearch:
    case eoTextOccurs: {
      TExpToken& search = arg(0);
      TExpToken& column = arg(1);
      EvaluateExpression(search, ctx);
      EvaluateExpression(column, ctx);
      std::string_view s = search.IsNull ? std::string_view() : std::string_view(TerminatedText(search));
      std::string_view text = column.IsNull ? std::string_view() : std::string_view(TerminatedText(column));
      TExpBinding* b = column.Binding;
      if (node.Operator == eoTextSearch)
        node.Set<std::uint16_t>(b != nullptr && b->TextSearch(column.FieldNumber, column.ColumnName, s, text) ? 1 : 0);
      else
        node.Set<std::int32_t>(b != nullptr ? b->TextOccurs(column.FieldNumber, column.ColumnName, s, text) : 0);
      break;
    }
    default:
      break;
  }
}

// The table reads its enumerators unqualified.
namespace conditional_defs {

using namespace expslot;
using enum TExpArgumentCheck;
using enum TExpTypeRule;
using namespace exptype;

constexpr TExpFunctionDef kConditionalFunctions[] = {
    {.Code = eoSum, .Name = "SUM", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Sum},
    {.Code = eoRunSum, .Name = "RUNSUM", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Sum},
    {.Code = eoCount, .Name = "COUNT", .Slots = {Arg(AdditiveOrStar)}, .Arity = {1, 1}, .Rule = Fixed,
     .Result = {kInteger, 4}},
    {.Code = eoMin, .Name = "MIN", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Comparable}, .Rule = MinMax},
    {.Code = eoMax, .Name = "MAX", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Comparable}, .Rule = MinMax},
    {.Code = eoAvg, .Name = "AVG", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {NumericOrDateTime}, .Rule = Sum},
    {.Code = eoStdDev, .Name = "STDDEV", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Fixed,
     .Result = {kFloat, 8}},
    // The type's own length, precision and scale become arguments 1 and 2.
    {.Code = eoCast, .Name = "CAST", .Form = TExpCallForm::Cast, .Arity = {1, 3}, .Rule = TExpTypeRule::Cast,
     .ConditionRewrite = true, .Text = TExpTextForm::Cast},
    {.Code = eoIf, .Name = "IF",
     .Slots = {Arg(ExtendedExpression), After("THEN", ExtendedExpression), After("ELSE", ExtendedExpression)},
     .Arity = {3, 3}, .Checks = {Condition}, .Rule = Unify, .From = 1},
    {.Code = eoCoalesce, .Name = "COALESCE",
     .Slots = {Arg(Expression), {.Level = Expression, .Separator = TExpSeparator::Comma, .Optional = true, .Repeats = true}},
     .Arity = {1, kAnyArgumentCount}, .Rule = Unify},
    {.Code = eoIfNull, .Name = "IFNULL", .Slots = {Arg(Expression), After("THEN", Expression), After("ELSE", Expression)},
     .Arity = {3, 3}, .Rule = Unify, .From = 1},
    {.Code = eoTextSearch, .Name = "TEXTSEARCH", .Slots = {Arg(), After("IN", Primary)}, .Arity = {2, 2},
     .ParseType = {kBoolean, 2}, .Checks = {String, StringColumn}, .Rule = Fixed, .Result = {kBoolean, 2},
     .ConditionRewrite = true},
    {.Code = eoTextOccurs, .Name = "TEXTOCCURS", .Slots = {Arg(), After("IN", Primary)}, .Arity = {2, 2},
     .ParseType = {kWord, 2}, .Checks = {String, StringColumn}, .Rule = Fixed, .Result = {kInteger, 4}},
    {.Code = eoLastAutoInc, .Name = "LASTAUTOINC", .Slots = {Arg(Primary)}, .Arity = {1, 1},
     .ParseType = {kInteger, 4}, .Checks = {StringConstant}, .Rule = Fixed, .Result = {kInteger, 4}},
    {.Code = eoIdentCurrent, .Name = "IDENT_CURRENT", .Slots = {Arg(Primary)}, .Arity = {1, 1},
     .ParseType = {kInteger, 4}, .Checks = {StringConstant}, .Rule = Fixed, .Result = {kInteger, 4}},
    {.Code = eoCurrentGuid, .Name = "CURRENT_GUID", .Form = TExpCallForm::NoArguments, .ParseType = {kString, 39}},
    // The verifier adds a third, hidden argument.
    {.Code = eoNullIf, .Name = "NULLIF",
     .Slots = {Arg(Expression), {.Level = Expression, .Separator = TExpSeparator::ExpectedComma}}, .Arity = {2, 3},
     .Rule = NullIf},
    // Argument 0 the WHEN list, argument 1 the THEN list (one entry more: the ELSE).
    {.Code = eoCase, .Name = "CASE", .Form = TExpCallForm::Case, .Arity = {2, 2}, .Rule = Same, .From = 1},
    {.Code = eoWhenList, .Form = TExpCallForm::NotNamed, .Arity = {1, kAnyArgumentCount}, .Rule = Conditions},
    // Named as the unification message names the results of a CASE.
    {.Code = eoThenList, .Name = "CASE..THEN", .Form = TExpCallForm::NotNamed, .Arity = {1, kAnyArgumentCount},
     .Rule = Unify},
};

}  // namespace conditional_defs

std::span<const TExpFunctionDef> ConditionalFunctionDefs() { return conditional_defs::kConditionalFunctions; }

}  // namespace tarn
