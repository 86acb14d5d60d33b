// Records a selective WHERE passes, found by one read of the table as its
// records lie and then walked in the order of the driver's index.
//
// A WHERE that no index answers is tested on each row as the generation
// walks its driver in the order of an index; when the records do not lie in
// that order, each step of the walk reads a record of its own, so a WHERE
// that passes a few records costs a read of every record, one at a time.
// Read first as the records lie, in runs, the table gives the records that
// pass; the index's entries alone (no record read) put them in the walk's
// order, and the generation reads just those, by number, in that order: the
// same rows in the same order as the walk along every record.  The WHERE is
// tested again on each listed record as the walk reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "db/sql/sql_model.h"

namespace tarn {

class TSourceReadLocks;
struct TSourceTable;

// Lists in records, in the order of the driver's index walk, the records of
// the statement's lone driver that its conditions tested on each row pass.
// False, nothing listed, when the statement does not qualify (joins,
// sub-queries, a row limit or a TOP that may end the walk early, filters
// or a key range on the driver, conditions whose answer for a record may
// depend on the records tested before it, a small table, records lying in
// the index's order) or when more than one record in kMostPassShare passes,
// which the walk then reads as before.
bool ListRecordsPassingWhere(TDataQuery& query, TSourceReadLocks& locks, std::vector<int32_t>& records);

}  // namespace tarn
