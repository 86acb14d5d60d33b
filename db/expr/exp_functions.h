// What the evaluators of the functions share.  Each function's evaluator
// (its entry in exp_function_table.h, beside it in its family's file)
// evaluates the arguments it needs through EvaluateExpression and leaves the
// result in the function node.
#pragma once

#include "db/expr/exp_evaluate.h"

namespace tarn {

void EvaluateCustomFunction(TExpToken& node, const TExpEvalContext& context);

// The text of an evaluated String or BLOB node, terminated in its buffer.
const char* TerminatedText(TExpToken& node);
// Sizes a node for a text result of length n and writes it (NULL when empty
// and empty_is_null is set).
void StoreTextResult(TExpToken& node, std::string_view text, bool empty_is_null);
// Raises, before a String or BLOB value of `bytes` bytes is built into node,
// when that is more than the engine's MaxValueSize: the statement's execution
// error for a node of an SQL statement, else the filter error.
void CheckValueSize(const TExpToken& node, std::int64_t bytes);
// The message of a value over the maximum size, naming the expression.
std::string ValueTooLargeMessage(const TExpToken& node, std::int64_t bytes);
// The size of a text of `length` characters written `count` times with its
// terminator, the largest 64-bit value when that does not fit.
std::int64_t RepeatedTextSize(std::int64_t length, std::int64_t count);

}  // namespace tarn
