// TSourceReadLocks: the read lock of every source table of a SELECT run,
// held from the refresh of its cursors (the look at other users' changes
// that every run begins with) through the rows it generates, instead of
// taken and given back (with a look for changes by others each time) by the
// refresh, every count, index walk and record read on the way.
// A run that reads many rows gives the locks back every kRowsPerHold rows
// and before each progress report, and takes them again (the next read
// looks for others' changes then), so that a writer waits at most for one
// such stretch and a progress handler never runs under them.
#pragma once

#include <cstdint>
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
  // Before the rows are generated: a run over a source table that shows
  // more than kRowsPerHold rows is paced from here on.
  void PaceForManyRows(TDataQuery& query);
  // One candidate row of the generation; report_next: the progress report
  // that follows it will call the handler.
  void Pace(bool report_next) {
    if (paced_ && (report_next || ++rows_ >= kRowsPerHold)) Renew();
  }

 private:
  void Take();
  void Renew();

  static constexpr int32_t kRowsPerHold = 256;
  std::vector<TDataCursor*> cursors_;
  std::vector<std::unique_ptr<TDataCursor::TReadScope>> scopes_;
  bool paced_ = false;
  int32_t rows_ = 0;
};

}  // namespace tarn
