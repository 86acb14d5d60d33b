// The evaluation driver: the walk, columns, AND and OR, and the extended
// operators LIKE, IN and BETWEEN.
#include "db/expr/exp_evaluate.h"

#include <cstring>
#include <limits>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/pattern_match.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_errors.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "db/expr/exp_tree.h"

namespace tarn {

// Makes sure the node's text ends in a zero byte and returns a pointer into the node's own buffer,
// so the node may be changed. A text of Size 3 filling a 3-byte buffer without a zero gives limit
// 3: the buffer grows to 4 and Value[3] becomes 0. A node without a value gives "".
const char* TerminatedText(TExpToken& node) {
  if (node.Size <= 0 || node.Value.empty()) return "";
  std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(node.Size), node.Value.size());
  if (std::memchr(node.Value.data(), 0, limit) == nullptr) {
    // When the buffer ends exactly at the limit, the write below would land one byte past it.
    if (node.Value.size() <= limit) node.SetValueCapacity(static_cast<std::int64_t>(limit) + 1);
    node.Value[limit] = 0;
  }
  return node.Chars();
}

std::string ValueTooLargeMessage(const TExpToken& node, std::int64_t bytes) {
  return "Value of " + std::to_string(bytes) + " bytes exceeds the maximum value size of " +
         std::to_string(GetEngine().Settings.MaxValueSize) + " bytes for " + ExpressionToText(&node);
}

// Bytes for a text repeated count times plus its terminator: 2 * 2000000000 + 1 = 4000000001. A
// length or count of zero or less leaves just the terminator, 1. The division tests for overflow
// before multiplying, and a product that would overflow gives the largest 64-bit value, which a
// size check can still refuse.
std::int64_t RepeatedTextSize(std::int64_t length, std::int64_t count) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  if (length <= 0 || count <= 0) return 1;
  return count > (kMost - 1) / length ? kMost : length * count + 1;
}

// Called with the size a value is going to have, so that an oversized one fails before its memory
// is taken; a size equal to the maximum passes. A node with a query reports through it, any other
// raises the filter error with empty database and table names.
void CheckValueSize(const TExpToken& node, std::int64_t bytes) {
  if (bytes <= GetEngine().Settings.MaxValueSize) return;
  const std::string message = ValueTooLargeMessage(node, bytes);
  if (node.Query != nullptr) node.Query->RaiseEvaluationError(message);
  RaiseExpressionError(TExpErrorContext{}, node.Line, node.Column, message);
}

// The stored size counts the terminator, so an empty text has size 1. The text must not lie in the
// node's own buffer, as memcpy allows no overlap. IsNull is only ever set here; the walk clears it
// before a function runs.
void StoreTextResult(TExpToken& node, std::string_view text, bool empty_is_null) {
  node.SetValueSize(static_cast<std::int64_t>(text.size()) + 1);
  if (!text.empty()) std::memcpy(node.Value.data(), text.data(), text.size());
  node.Value[text.size()] = 0;
  if (empty_is_null && text.empty()) node.IsNull = true;
}

namespace {

// Truth values are 16 bits wide, the same width in which AND and OR read their operands back.
void SetTruth(TExpToken& node, bool value) { node.Set<std::uint16_t>(value ? 1 : 0); }

// A NULL text or pattern never matches, so LIKE gives false and NOT LIKE true. The escape is the
// first byte of its text; a NULL or empty one gives 0, as if no ESCAPE had been written.
void EvaluateLike(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& text = *node.Arguments[0];
  TExpToken& pattern = *node.Arguments[1];
  EvaluateExpression(text, ctx);
  EvaluateExpression(pattern, ctx);
  char escape = 0;
  if (TExpToken* e = node.GetArgument(2)) {
    EvaluateExpression(*e, ctx);
    escape = e->IsNull ? 0 : TerminatedText(*e)[0];
  }
  bool match = false;
  if (!text.IsNull && !pattern.IsNull)
    match = MatchLikePattern(ctx.Locale, TerminatedText(text), TerminatedText(pattern), escape);
  SetTruth(node, node.Operator == eoNotLike ? !match : match);
}

// Items after the first match are not evaluated and may still hold an earlier row's value. A NULL
// item matches a NULL value, because CompareValues treats two NULLs as equal.
void EvaluateIn(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& value = *node.Arguments[0];
  EvaluateExpression(value, ctx);
  bool found = false;
  for (std::size_t i = 1; i < node.Arguments.size() && !found; ++i) {
    TExpToken& item = *node.Arguments[i];
    EvaluateExpression(item, ctx);
    found = CompareValues(eoEqual, value, item, ctx.Locale);
  }
  SetTruth(node, node.Operator == eoNotIn ? !found : found);
}

// Both bounds belong to the range and are not swapped: 5 BETWEEN 6 AND 1 fails at 5 >= 6.
void EvaluateBetween(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& value = *node.Arguments[0];
  TExpToken& low = *node.Arguments[1];
  TExpToken& high = *node.Arguments[2];
  EvaluateExpression(value, ctx);
  EvaluateExpression(low, ctx);
  EvaluateExpression(high, ctx);
  bool inside = CompareValues(eoGreaterEqual, value, low, ctx.Locale) &&
                CompareValues(eoLessEqual, value, high, ctx.Locale);
  SetTruth(node, node.Operator == eoNotBetween ? !inside : inside);
}

// A code without an evaluator does nothing.
void EvaluateFunction(TExpToken& node, const TExpEvalContext& ctx) {
  const TExpFunctionDef* f = FindFunction(node.Operator);
  if (f != nullptr && f->Evaluate != nullptr) f->Evaluate(node, ctx);
}

}  // namespace

// Nodes are reused from row to row, so the NULL flag of a computed node is cleared before its new
// value is worked out. Constants take the default branch and keep both their value and their NULL
// flag.
void EvaluateExpression(TExpToken& node, const TExpEvalContext& ctx) {
  node.ConversionOverflow = false;
  switch (node.Kind) {
    case TExpNodeKind::Unary:
      node.IsNull = false;
      EvaluateExpression(*node.Left, ctx);
      EvaluateUnaryOperator(node.Operator, *node.Left, node);
      break;
    case TExpNodeKind::Binary:
      node.IsNull = false;
      if (node.Operator == eoAnd || node.Operator == eoOr) {
        EvaluateExpression(*node.Left, ctx);
        bool left = node.Left->Get<std::uint16_t>() != 0;
        // True for OR with a true left side and for AND with a false one; the left side then
        // settles the result. Otherwise the left side is neutral and the result is the right
        // side's truth alone.
        if (left == (node.Operator == eoOr)) {
          SetTruth(node, left);
          break;
        }
        EvaluateExpression(*node.Right, ctx);
        SetTruth(node, node.Right->Get<std::uint16_t>() != 0);
        break;
      }
      EvaluateExpression(*node.Left, ctx);
      EvaluateExpression(*node.Right, ctx);
      EvaluateBinaryOperator(node.Operator, *node.Left, *node.Right, node, ctx.Locale);
      break;
    case TExpNodeKind::Compare:
      node.IsNull = false;
      EvaluateExpression(*node.Left, ctx);
      EvaluateExpression(*node.Right, ctx);
      // The prefix length and the case flag matter to the text comparison alone; for other types
      // the node acts as an ordinary comparison.
      if (node.Left->DataType == 1 || node.Left->DataType == 3)
        EvaluateFilterStringCompare(node.Operator, node.PartialLength, node.CaseInsensitive, *node.Left,
                                    *node.Right, node, ctx.Locale);
      else
        EvaluateBinaryOperator(node.Operator, *node.Left, *node.Right, node, ctx.Locale);
      break;
    case TExpNodeKind::Extended:
      node.IsNull = false;
      switch (node.Operator) {
        case eoLike: case eoNotLike: EvaluateLike(node, ctx); break;
        case eoIn: case eoNotIn: EvaluateIn(node, ctx); break;
        case eoBetween: case eoNotBetween: EvaluateBetween(node, ctx); break;
        case eoInSelect:
        case eoNotInSelect: {
          TExpToken* sub = node.GetArgument(1);
          // The sub-query gets the whole IN node, whose first argument is not evaluated here. A
          // missing sub-query counts as no match, which makes NOT IN true.
          bool any = sub != nullptr && sub->Query != nullptr && sub->Query->ApplySubQueryFilter(node) > 0;
          SetTruth(node, node.Operator == eoNotInSelect ? !any : any);
          break;
        }
        default: break;
      }
      break;
    case TExpNodeKind::Column:
      node.IsNull = false;
      if (ctx.Columns == nullptr) {
        // The evaluation context carries no error context, so the SQL one is built on the spot.
        TExpErrorContext sql{TARN_SQLPARSE, "", "", ""};
        RaiseExpressionError(sql, 0, 0, "Internal error: Column \"" + node.ColumnName + "\" specified illegally");
      }
      ctx.Columns->ReadColumn(ctx.Record, node);
      break;
    case TExpNodeKind::Function:
      node.IsNull = false;
      EvaluateFunction(node, ctx);
      break;
    default:
      break;
  }
}

}  // namespace tarn
