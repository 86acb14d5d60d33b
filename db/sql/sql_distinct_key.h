// Whether the rows of a SELECT DISTINCT are distinct already, so that its
// generation need not look for repeats.
//
// A DISTINCT row is a repeat when its bytes (every field's has-value byte
// and value) equal an earlier row's.  When the statement reads one source
// table and the select list copies, byte for byte, every field of one of
// that table's unique indexes, two candidate rows come from two records,
// whose keys in that index differ; a key is built from the field bytes
// alone, so the records' bytes in those fields differ too, and so do the
// rows'.  Whatever the index's collation or direction: equal bytes always
// give equal keys.
#pragma once

namespace tarn {

class TDataQuery;

// True when every candidate row of q (a DISTINCT query with its result
// cursor open) differs from every other as argued above.
bool DistinctRowsShowUniqueKey(TDataQuery& q);

}  // namespace tarn
