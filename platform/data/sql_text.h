// What a provider learns from a query's SQL text without parsing it fully.
//
// GetTableNameFromSQL answers the one table a SELECT reads (after FROM), an
// INSERT writes (after INTO), an UPDATE changes or a DELETE removes from; an
// empty text when there is none or when the statement names several (a ","
// or JOIN after the first).  Names may be quoted with double quotes or
// brackets.  GetIndexForOrderBy describes the ORDER BY list as an index
// definition: its fields (a column number counts the dataset's fields from
// 1) and the ones sorted DESC; nullptr without an ORDER BY.  Keywords match
// without regard to case; text inside quotes and comments is skipped.
#pragma once

#include <memory>
#include <string>

#include "platform/data/index_defs.h"

namespace data {

class TDataSet;

std::string GetTableNameFromSQL(const std::string& sql);
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& sql, const TDataSet* dataset);

}  // namespace data
