// Computed fields of a table cursor made from expression texts over its
// stored fields.
//
// Each expression is parsed (nothing may follow it) and verified against the
// cursor's fields; errors are 10051 with the table's name and the context
// "computed field".  The fields are typed as their expressions' results (a
// text as long as the expression's size) and installed on the cursor, after
// its stored record; every record the cursor reads and every stored value set
// in a record image computes them again.  The object must outlive the
// cursor's use of it (until the cursor closes).
//
// A server-made result cursor receives its computed fields' definitions with
// their expressions in the wire form (exp_serialize.h); the second form reads
// those trees with the sender's numbering, binds their columns to the
// stored fields of the cursor's table (a live result's column may read a
// field the result does not show) (11308 when a tree does not read or does not fit)
// and fills the fields as the first form does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/expr/exp_token.h"
#include "db/expr/expression_filter.h"
#include "db/table/computed_fields.h"
#include "db/table/data_cursor.h"

namespace tarn {

struct TComputedFieldSpec {
  std::string Name;
  std::string Expression;
};

class TExpressionComputedFields : public TComputedFieldEvaluator {
 public:
  TExpressionComputedFields(TCursorBase& cursor, const std::vector<TComputedFieldSpec>& specs);
  // trees: (field number, serialized tree) for fields the cursor already has.
  using TSentTrees = std::vector<std::pair<int, std::vector<std::uint8_t>>>;
  TExpressionComputedFields(TCursorBase& cursor, const TSentTrees& trees, std::int32_t peer_version);
  void ComputeFields(const TCursorBase& cursor, std::uint8_t* record) override;
  std::vector<std::uint8_t> SerializedExpression(int n, std::int32_t peer_version) const override;

 private:
  struct TField {
    int Number = 0;
    TExpTree Tree;
  };
  TCursorColumns columns_;
  std::int32_t locale_;
  std::vector<TField> fields_;
};

}  // namespace tarn
