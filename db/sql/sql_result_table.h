// The result of a SELECT: the checks of ORDER BY, GROUP BY and DISTINCT, the
// test whether the result can be live (the source table's own cursor), the
// choice of an existing index for ORDER BY, and the canned result table: a
// temporary table in the session's private directory (or the INTO table) with
// one field per result column, hidden system fields for AVG, STDDEV and
// INTERSECT, a primary index that gives the ORDER BY (or grouping) order, and
// a "GroupBy" or "Distinct" index.
#pragma once

#include <cstdint>
#include <vector>

#include "db/sql/sql_model.h"

namespace tarn {

// The ORDER BY items a result table's index takes at most.
inline constexpr int kMaxOrderFields = 127;

class TDataCursor;

void CheckOrderBy(TDataQuery& query);
void CheckGroupBy(TDataQuery& query);
void CheckDistinct(TDataQuery& query);
void FindOrderIndex(TDataQuery& query);
// The first index of the first source table whose order is the exact reverse
// of the ORDER BY (every field's direction flipped; the same fields and
// case-insensitivity rule as FindOrderIndex): read from its end backward it
// gives the rows in the ORDER BY's order.  False without one.
bool FindReverseOrderIndex(TDataQuery& query, uint8_t& number);
bool CanBeLive(TDataQuery& query);
// Creates the result cursor (and its database) and the result table; a
// temporary result cursor is named when its table is made.
void OpenResultCursor(TDataQuery& query);
void CreateResultTable(TDataQuery& query);
// Deletes a temporary result table (nothing for an INTO table).
void DropResultTable(TDataQuery& query);

// The bookmarks of every row of the active index's order, taken before rows
// are rewritten or deleted, and the row at one of them.
std::vector<std::vector<uint8_t>> ResultBookmarks(TDataCursor& cursor);
bool ReadResultRow(TDataCursor& cursor, const std::vector<uint8_t>& bookmark, uint8_t* row);

inline constexpr char kGroupByIndex[] = "GroupBy";
inline constexpr char kDistinctIndex[] = "Distinct";

}  // namespace tarn
