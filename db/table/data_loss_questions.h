// TLossQuestions: the data-loss questions of one restructuring step, put to
// the cursor's data-lost handler.  Once the handler has set stop-asking, its
// last answer stands for every later question of the same step.  Without a
// handler HasHandler is false and the caller decides (usually: fail).
#pragma once

#include <string>

#include "db/table/data_cursor.h"
#include "db/table/data_loss_cause.h"

namespace tarn {

class TLossQuestions {
 public:
  explicit TLossQuestions(const TDataCursor::TDataLostHandler& handler) : handler_(handler) {}
  bool HasHandler() const { return static_cast<bool>(handler_); }
  // Whether the work goes on.
  bool Ask(TDataLossCause cause, const std::string& context) {
    if (!stop_asking_) {
      go_on_ = true;
      handler_(cause, context, stop_asking_, go_on_);
    }
    return go_on_;
  }

 private:
  const TDataCursor::TDataLostHandler& handler_;
  bool stop_asking_ = false;
  bool go_on_ = true;
};

}  // namespace tarn
