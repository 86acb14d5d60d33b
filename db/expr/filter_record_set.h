// Building a filter's record set from its optimised tree.
//
// The set comes in sized to the table's physical record count and holding
// the candidate records (restricted: only those; otherwise every record, all
// bits set); on return it holds the candidates the node accepts.  Optimised
// conditions come from index key ranges without reading records; AND builds
// its right side only over what its left side left; OR of two optimised
// sides and NOT of an optimised operand combine sets bitwise; a node of level
// 0 is evaluated record by record over the candidates.  A column-free node
// is evaluated once.
#pragma once

#include "db/engine/storage/records_bitmap.h"
#include "db/expr/exp_evaluate.h"
#include "db/table/data_cursor.h"

namespace tarn {

// context: the column reader and locale for record-by-record evaluation
// (its record is replaced per record).
void BuildFilterRecordSet(TDataCursor& cursor, TExpToken& node, TRecordsBitmap& set, bool restricted,
                          const TExpEvalContext& context);

}  // namespace tarn
