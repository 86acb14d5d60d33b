// TBeaconClock: the clock of message times.  It takes the local time once, at
// creation, and from then on advances it by a monotonic counter, so message
// times keep their order whatever happens to the system clock later.
//
// AdvanceTimeStamp is the arithmetic: the elapsed counter ticks become
// milliseconds rounded to nearest (ties to even) and are added to the start;
// the result's time wraps at midnight into the following days.
#pragma once

#include <cstdint>

#include "platform/rtl/datetime.h"

namespace beacon {

rtl::TTimeStamp AdvanceTimeStamp(const rtl::TTimeStamp& start, std::int64_t elapsed_ticks,
                                 std::int64_t ticks_per_second);

class TBeaconClock {
 public:
  TBeaconClock();
  rtl::TTimeStamp Now() const;
  const rtl::TTimeStamp& Start() const { return start_; }
  static constexpr std::int64_t kFrequency = 1000000000;  // nanosecond ticks
  static std::int64_t Counter();

 private:
  std::int64_t start_counter_;
  rtl::TTimeStamp start_;
};

}  // namespace beacon
