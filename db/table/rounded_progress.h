// TRoundedProgress: the progress of a long cursor operation (import, export,
// streams, restructuring) as its handler sees it.
//
// After each unit of work the percentage done/total, rounded to the nearest
// integer, is reported when it is at least the last reported value plus the
// step; Finish reports 100 unless 100 was the last value reported.  A total of
// 0 or below reports nothing until Finish.  Without a handler nothing is
// reported.
#pragma once

#include <cstdint>
#include <functional>

namespace tarn {

class TRoundedProgress {
 public:
  using THandler = std::function<void(int percent)>;

  TRoundedProgress(THandler handler, int step) : handler_(std::move(handler)), step_(step < 1 ? 1 : step) {}

  void Report(std::int64_t done, std::int64_t total) {
    if (!handler_ || total <= 0) return;
    const int percent = static_cast<int>((done * 200 + total) / (total * 2));
    if (percent >= last_ + step_) Send(percent > 100 ? 100 : percent);
  }
  void Finish() {
    if (handler_ && last_ != 100) Send(100);
  }

 private:
  void Send(int percent) {
    last_ = percent;
    handler_(percent);
  }

  THandler handler_;
  int step_;
  int last_ = 0;
};

}  // namespace tarn
