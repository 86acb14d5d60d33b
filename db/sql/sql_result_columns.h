// Result columns of a SELECT: the check that expands stars, types, names and
// binds every select-list column, and the computation of computed columns
// and of expressions over aggregates for one result row.
//
// Result names are at most 60 characters and unique without regard to case
// (also against "RecordID" and "RecordHash"): a clash gets "_1", "_2", ...
// Unnamed aggregates are titled "Sum Of amount", "Count Of *" and the like;
// other unnamed expressions are called "Expression".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql/sql_model.h"

namespace tarn {

class TExpToken;

std::string AppendNameSuffix(std::string_view base, std::string_view number);

void CheckResultColumns(TDataQuery& query);

// The origin of a result field from a column that is not computed (a plain
// column or an aggregate of one): the source table name and column name
// joined by "." (at most 100 characters), the source field number, and the
// source database: its name on a session that serves a remote client, else
// its directory.  A computed column's field gets no origin.
void SetResultFieldOrigin(const TResultField& column, TFieldDescriptor& field);

// Fills the computed columns of result record `row` from the current source
// records, and the expressions over aggregates from the row itself.
void ComputeRowColumns(TDataQuery& query, uint8_t* row);
void ComputeAggregateExpressions(TDataQuery& query, uint8_t* row);
// Stores the first-row value of an aggregate (or a plain value) into row.
void StoreColumnValue(TDataQuery& query, std::size_t column, const TExpToken& value, uint8_t* row);

}  // namespace tarn
