// GROUP BY one column that leads an index, with a select list of that
// column, COUNT(*) and COUNT of that column alone: the groups and their
// counts read from the index's pages instead of every record of the table.
//
// The statement qualifies when it reads one local table (no join, no
// sub-query, no set operation, no row limit) and groups by one column of
// INTEGER, DATE, TIME, SMALLINT or (under the built-in locale, in a
// case-sensitive index) string type whose whole value the index's key
// holds; every result column is that column, COUNT(*) or COUNT of that
// column; an ORDER BY is on that column alone (either way, with regard to
// case); and the WHERE is absent or key ranges and IS NOT NULL on that
// column joined by AND.  Each
// group of equal keys is then one group of the general path (the key holds
// the value exactly and in one form only; all NULLs are one group), and
// its entries are its records: every entry of an index stands for one live
// record, and the WHERE's records are the entries of its one key range.
// The rows are made from the group's value as a record holding it would
// make them, so HAVING, ORDER BY and TOP then work on them as on any
// groups; and as the result's index orders the groups by a value unique to
// each, their order is that of the general path whatever order they come
// in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/expr/exp_token.h"
#include "db/expr/filter_conditions.h"

namespace tarn {

class TDataQuery;

class TIndexGroupCounts {
 public:
  // Whether the statement qualifies (its WHERE folded with this run's
  // parameters); false otherwise, and the WHERE is applied as filters then.
  bool Prepare(TDataQuery& query);
  // Reads the groups from the index; false, none read, when the index
  // cannot count them after all.
  bool Read(TDataQuery& query);
  std::size_t Count() const { return counts_.size(); }
  // Sets the grouped field of the source table's record to group i's value.
  void Load(TDataQuery& query, std::size_t i) const;
  // Sets each COUNT of the result row to group i's count: its entries for
  // COUNT(*), and for COUNT of the grouped column none in the NULL group.
  void SetCounts(TDataQuery& query, std::size_t i, uint8_t* row) const;

 private:
  TExpTree where_;
  std::vector<TIndexCondition> conditions_;
  int16_t field_ = 0;
  uint8_t index_ = 0;
  uint16_t key_size_ = 0;           // the grouped field's key bytes, its has-value byte first
  std::vector<uint8_t> keys_;       // key_size_ bytes per group
  std::vector<int32_t> counts_;
};

}  // namespace tarn
