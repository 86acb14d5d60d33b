// IF, IFNULL, COALESCE, NULLIF, CASE, CAST, the aggregates' per-row values,
// CURRENT_GUID, LASTAUTOINC, IDENT_CURRENT, TEXTSEARCH and TEXTOCCURS.
#include <cstring>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_functions.h"
#include "db/expr/exp_tree.h"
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

}  // namespace tarn
