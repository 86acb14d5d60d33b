// EvaluateExpression: the value of a verified expression tree for one row.
//
// The walk is depth first; every node's result is left in its own value buffer
// and NULL flag, the root's being the expression's value.  Column nodes are
// read through the context's column reader; a tree that holds no column may be
// evaluated without one (a column then raises 11949).  AND and OR evaluate
// their right operand only when it decides; IN stops at the first match; the
// conditional functions evaluate only the arguments they choose.
//
// NULL: comparisons never give NULL (NULL = NULL is TRUE; a NULL text orders as
// the empty text); arithmetic with a NULL operand and division or MOD by zero
// give NULL.  Floating-point overflow and invalid operations raise
// rtl::EOverflow / rtl::EInvalidOp unless a function turns them into NULL.
#pragma once

#include <cstdint>

#include "db/expr/exp_columns.h"
#include "db/expr/exp_token.h"

namespace tarn {

struct TExpEvalContext {
  const std::uint8_t* Record = nullptr;
  TExpColumnReader* Columns = nullptr;
  std::int32_t Locale = 0;
};

void EvaluateExpression(TExpToken& node, const TExpEvalContext& context);

// The operators on evaluated operands, for the driver and the SQL engine.
void EvaluateBinaryOperator(TExpOperator op, TExpToken& left, TExpToken& right, TExpToken& result,
                            std::int32_t locale);
void EvaluateUnaryOperator(TExpOperator op, TExpToken& operand, TExpToken& result);
void EvaluateFilterStringCompare(TExpOperator op, std::int32_t partial_length, bool case_insensitive,
                                 TExpToken& left, TExpToken& right, TExpToken& result, std::int32_t locale);

// True when a comparison of the two evaluated operands holds.
bool CompareValues(TExpOperator op, TExpToken& left, TExpToken& right, std::int32_t locale);
// Whether a three-way comparison's result c (below, equal to or above zero)
// satisfies the comparison operator op; false for any other operator.
bool OperatorHolds(TExpOperator op, int c);

}  // namespace tarn
