// TSourceReadLocks: the read lock of every source table of a SELECT run,
// held from the refresh of its cursors (the look at other users' changes
// that every run begins with) to the end of a run that reads few rows,
// instead of taken and given back (with a look for changes by others each
// time) by the refresh, every count, index walk and record read on the way.
// A run that reads many rows gives it back before generating them, so that
// writers are not kept out for long; each read then takes it again.
#pragma once

#include <memory>
#include <vector>

#include "db/sql/sql_model.h"
#include "db/table/data_cursor.h"

namespace tarn {

class TSourceReadLocks {
 public:
  // Only for a live result or one into the statement's own table: any other
  // result table (INTO, the rows of an INSERT) may be a source too.
  explicit TSourceReadLocks(TDataQuery& query);
  // Gives the locks back unless every source table shows few rows.
  void KeepOnlyForFewRows(TDataQuery& query);

 private:
  static constexpr int32_t kFewRows = 256;
  std::vector<std::unique_ptr<TDataCursor::TReadScope>> scopes_;
};

}  // namespace tarn
