// A cursor filter's text made into a verified tree: parsed with the extended
// operators allowed and nothing after the expression, verified against the
// table's columns with the condition rewrite on, required to be Boolean, and
// with a top-level "constant <op> column" turned around into "column <op'>
// constant".  Errors are 10051 with the table's names in the context.
#pragma once

#include <string_view>

#include "db/expr/exp_errors.h"
#include "db/expr/exp_fold.h"
#include "db/expr/exp_token.h"
#include "db/expr/exp_verifier.h"

namespace tarn {

TExpTree CompileFilterExpression(std::string_view text, const TExpErrorContext& context,
                                 TExpColumnResolver& columns);

// The compiled filter's evaluation copy (constant folding with the filter's
// options), ready to be evaluated record by record.
TExpTree PrepareFilterExpression(std::string_view text, const TExpErrorContext& context,
                                 TExpColumnResolver& columns, const TExpEvalContext& evaluation,
                                 const TExpFoldOptions& options);

// The top node, or the operand of a top-level unary operator, when it is a
// comparison with a column only on its right: operands exchanged, operator
// mirrored.
void NormalizeFilterComparison(TExpToken& root);

}  // namespace tarn
