// The check of an expression tree a peer sent, before anything evaluates it.
//
// The wire reader (exp_serialize.h) sees that the bytes read; this sees that
// the tree fits: every node's kind goes with its operator, every operator has
// the operands and exactly the number of arguments it takes (a CASE's WHEN and
// THEN lists agree, a custom function's count is its definition's), nothing
// is left that only a statement can evaluate (aggregates, sub-queries), a
// node of no kind is only NULLIF's hidden Boolean third argument, a
// partial comparison compares no more than its constant holds, and a copy of
// the tree passes the verifier against the columns with every node's result
// type the one the verifier gives it.  Anything else raises 11308.
#pragma once

#include "db/expr/exp_token.h"
#include "db/expr/exp_verifier.h"

namespace tarn {

void CheckReceivedTree(const TExpToken& tree, TExpColumnResolver& columns);

}  // namespace tarn
