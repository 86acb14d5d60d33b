// TGroupMerge: merges a grouped SELECT's candidate row into the row of its
// group.  Each aggregate column of a candidate holds that row's own
// contribution; merging counts COUNT, sums SUM, RUNSUM and AVG (AVG's exact
// sum and count in its system columns), keeps MIN's and MAX's extreme and
// sums STDDEV's squares.  An integer sum that leaves its type raises the
// aggregate overflow error, the group row's column unchanged.
//
// The columns are planned once per run.  INTEGER, LARGEINT and FLOAT fields
// of a result table without computed fields are merged where they lie in the
// two rows (the has-value byte and the value after it), giving the bytes
// GetFieldValue and SetFieldValue would; other columns go through the result
// cursor's field access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/sql/sql_model.h"

namespace tarn {

[[noreturn]] void RaiseAggregateOverflow(TDataQuery& q, const TResultField& column);

class TGroupMerge {
 public:
  // Plans the aggregate columns of the query's result table.
  explicit TGroupMerge(TDataQuery& q);
  void Merge(uint8_t* group, const uint8_t* cand) const;

 private:
  struct TColumn {
    std::size_t Index = 0;  // in the query's result columns
    bool InPlace = false;
    // In place: the fields' offsets in a row, the value's type and size.
    std::size_t Value = 0, Sum = 0, Count = 0;
    uint8_t ValueType = 0;
    uint16_t ValueSize = 0;
  };
  void MergeInPlace(const TColumn& c, uint8_t* group, const uint8_t* cand) const;
  void MergeByFields(std::size_t i, uint8_t* group, const uint8_t* cand) const;

  TDataQuery& q_;
  std::vector<TColumn> columns_;
};

}  // namespace tarn
