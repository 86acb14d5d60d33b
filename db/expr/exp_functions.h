// The function branches of the evaluation driver, one file per family.  Each
// evaluates the arguments it needs through EvaluateExpression and leaves the
// result in the function node.
#pragma once

#include "db/expr/exp_evaluate.h"

namespace tarn {

void EvaluateStringFunction(TExpToken& node, const TExpEvalContext& context);
void EvaluateNumericFunction(TExpToken& node, const TExpEvalContext& context);
void EvaluateDateFunction(TExpToken& node, const TExpEvalContext& context);
void EvaluateConditionalFunction(TExpToken& node, const TExpEvalContext& context);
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
