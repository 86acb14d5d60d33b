// Temporary result tables kept between statements of a session.
//
// A canned SELECT result lives in a table of the session's private directory
// that the statement creates when it is prepared and that goes with the
// statement.  A look-up statement prepared, run and freed once per call
// would create and delete that table's files every time; instead, a freed
// statement's result table is kept open (exclusive, as it was) on its private
// database, and the next statement whose result has the very same definition
// takes it over.  Every run empties the result table before filling it, so a
// table taken over gives the rows a new one would.
//
// Only small tables (at most kParkedRowLimit rows), without filters or a
// range left on their cursor, unciphered, with the indexes they were made
// with, are kept; at most kParkedPerDatabase
// per private database, the oldest deleted first.  A kept table is an object
// of its database's statement list, so closing the session deletes it with
// the statements, before any database goes.
#pragma once

#include <string>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/sql/sql_model.h"
#include "db/table/data_cursor.h"

namespace tarn {

inline constexpr int32_t kParkedRowLimit = 1000;
inline constexpr int kParkedPerDatabase = 4;

// The text that identifies a result table's definition: equal texts, equal
// tables.
std::string ResultTableDefinition(const TTableCreateOptions& options, const std::vector<TFieldDescriptor>& fields,
                                  int secondary, const std::vector<TIndexDescriptor>& indexes);

// The index definitions a result table holds now (its primary index and its
// secondary ones): those it was made with, unless a cursor added, dropped or
// redefined one since.  Noted when the table is made or taken over, and
// compared when it is offered for keeping.
std::string ResultIndexDefinitions(const TDataCursor& cursor);

// Hands the query a kept table of its result database with its definition in
// place of its (not yet created) result cursor; false when there is none.
bool TakeKeptResultTable(TDataQuery& query);

// Keeps the query's result table for a later statement when it qualifies and
// takes it from the query (ResultCursor becomes nullptr); false otherwise.
bool KeepResultTable(TDataQuery& query);

// The number of result tables kept on a database.
int KeptResultTableCount(const TDataDirectory& database);

}  // namespace tarn
