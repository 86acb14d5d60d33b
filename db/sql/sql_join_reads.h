// How many records a join reads from its joined table over a whole run.
//
// The join order weighs these: a joined table reached through its index is
// read at random, record by record, while the driver is read in file
// order.  The estimate counts, for a sample of the driver's records spread
// over the table, the index entries the join condition finds for each
// (counted from the index pages, no record read), and scales the sum to the
// driver's record count.
#pragma once

#include <cstdint>

#include "db/sql/sql_model.h"

namespace tarn {

// The records join would read from its joined table, or -1 when it cannot
// tell: the join does not start at the driver, its condition reads columns
// of a third table, or it is not one comparison an index of the joined
// table answers, or a table is remote.  The driver's cursor is left before
// its first record.
std::int64_t EstimateJoinedRecords(TDataQuery& query, TJoin& join);

}  // namespace tarn
