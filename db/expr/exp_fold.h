// Constant folding: the evaluation copy of a verified filter or WHERE tree.
//
// Column-free operands are evaluated once and replaced by constants in the
// type of what they are compared with.  A constant is converted only when its
// value is exact in that type; otherwise the comparison is settled: = never
// holds, <> always holds, and an ordering uses the equivalent whole bound
// (IntCol < 3.5 is IntCol <= 3).  Equality with a String constant becomes a
// string-compare node carrying the case-insensitive option and, for a trailing
// "*" (or a LIKE pattern ending in "%" with no other wildcard), a partial
// length.  The tree given is left as it was.
#pragma once

#include <string_view>

#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_token.h"

namespace tarn {

struct TExpFoldOptions {
  bool NoPartialCompare = false;
  bool CaseInsensitive = false;
};

TExpTree FoldExpressionTree(const TExpToken* tree, const TExpEvalContext& context, const TExpFoldOptions& options);

// A constant holding the value of source, in target's type where it converts.
TExpTree FoldConstantToken(const TExpToken& target, const TExpToken& source, const TExpEvalContext& context);

// Whether text is a run of characters followed only by wildcards (or only
// wildcards), escaped wildcards counting as characters.
bool IsPrefixPattern(std::string_view text, char wildcard, char escape);

}  // namespace tarn
