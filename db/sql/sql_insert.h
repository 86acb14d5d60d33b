// The storing of one evaluated value into a column of a record buffer, shared
// by INSERT and UPDATE: NULL stores NULL; a value of another type is
// converted to the column's type, size and scale, and a value that does not
// convert raises 11950 "Internal error: type mismatch between column <name>
// and constant value <value as written><statement>".
#pragma once

#include <cstdint>
#include <string_view>

#include "db/sql/sql_model.h"

namespace tarn {

class TDataCursor;

// A BLOB column receives the value's bytes; with empty_blob (UPDATE) its
// BLOB is emptied first, and a NULL value empties it.
void StoreColumnValue(TDataQuery& query, TDataCursor& cursor, std::uint8_t* record, const TUpdateField& field,
                      const TUpdateValue& value, std::string_view statement, bool empty_blob = false);

}  // namespace tarn
