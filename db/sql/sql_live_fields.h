// The fields a live SELECT result shows.
//
// A live result is its source table's own cursor; SetLiveFieldDefs gives
// that cursor the statement's result columns as its fields, in result order
// and with the result names: a plain column shows the table field it names
// (reads and writes go to that field of the table's record) with its origin
// "table.column", a computed column is computed from the current source
// record after every read and change and is never written.  A remote client
// is sent the expression of each computed column that reads nothing but the
// record (no parameter, sub-query, aggregate or clock) and computes it there
// too, as a row is edited; the other columns keep the server's values.  A statement's
// own SELECT * keeps the table's fields as they are; a sub-query or merged
// query keeps them too, since its rows are read by table field number.
#pragma once

#include "db/sql/sql_model.h"

namespace tarn {

void SetLiveFieldDefs(TDataQuery& query);

}  // namespace tarn
