// TQueryProgress: a statement's progress over the rows it walks, reported
// through ReportQueryProgress each time the percentage done (rounded half
// away from zero) reaches the last one reported plus the session's progress
// step, and at 100 when done; a report returns true when the handler asked to
// abort.  The row at which the next report falls is worked out once per
// report, so a row costs one comparison (a division and a rounding for every
// row were a tenth of a loop's own work).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_select.h"

namespace tarn {

class TQueryProgress {
 public:
  TQueryProgress(TDataQuery& q, std::int64_t total)
      : q_(q), total_(std::max<std::int64_t>(total, 1)), step_(q.GetDatabase()->Session->GetProgressStep()) {
    next_ = FirstReaching(last_ + step_);
  }
  // Counts a row; true when its report asked to abort.
  bool Next() {
    const std::int64_t row = counter_++;
    if (row < next_) return false;
    const int percent = PercentAt(row);
    last_ = percent;
    next_ = FirstReaching(last_ + step_);
    return ReportQueryProgress(q_, percent);
  }
  // Whether the next row's Next reports.
  bool ReportsNext() const { return counter_ >= next_; }
  // Reports 100 unless that was the last report; true when it asked to abort.
  bool Done() { return last_ != 100 && ReportQueryProgress(q_, 100); }

 private:
  int PercentAt(std::int64_t row) const {
    return static_cast<int>(std::lround(static_cast<double>(row) * 100.0 / static_cast<double>(total_)));
  }
  // The first row whose percentage, rounded half away from zero, is at least
  // percent: row * 100 / total >= percent - 1/2.
  std::int64_t FirstReaching(int percent) const {
    const std::int64_t at_least = (2 * static_cast<std::int64_t>(percent) - 1) * total_;
    return at_least <= 0 ? 0 : (at_least + 199) / 200;
  }

  TDataQuery& q_;
  std::int64_t total_;
  int step_;
  std::int64_t counter_ = 1;
  int last_ = 0;
  std::int64_t next_ = 0;
};

}  // namespace tarn
