/*
 * Derives message times from a steady counter: the constructor pairs one counter reading with one
 * local time, and Now adds the counter's growth since then to that fixed start.
 */
#include "logging/time_stamp_clock.h"

#include <chrono>

namespace beacon {

rtl::TTimeStamp AdvanceTimeStamp(const rtl::TTimeStamp& start, std::int64_t elapsed_ticks,
                                 std::int64_t ticks_per_second) {
  // elapsed_ticks * 1000 / ticks_per_second, rounded half to even, without overflow.
  const std::int64_t whole = elapsed_ticks / ticks_per_second;
  const std::int64_t part = elapsed_ticks % ticks_per_second * 1000;
  std::int64_t ms = whole * 1000 + part / ticks_per_second;
  const std::int64_t rest2 = part % ticks_per_second * 2;
  // At 1000000000 ticks per second, 2500000 ticks give ms 2 and a rest2 equal to the divisor, a
  // tie that keeps the even 2; 3500000 ticks tie at the odd 3, which becomes 4.
  if (rest2 > ticks_per_second || (rest2 == ticks_per_second && (ms & 1) != 0)) ++ms;
  const std::int64_t total = static_cast<std::int64_t>(start.Time) + ms;
  rtl::TTimeStamp out;
  out.Time = static_cast<std::int32_t>(total % rtl::MSecsPerDay);
  out.Date = static_cast<std::int32_t>(start.Date + total / rtl::MSecsPerDay);
  return out;
}

std::int64_t TBeaconClock::Counter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TBeaconClock::TBeaconClock()
    : start_counter_(Counter()), start_(rtl::DateTimeToTimeStamp(rtl::Now())) {}

rtl::TTimeStamp TBeaconClock::Now() const {
  return AdvanceTimeStamp(start_, Counter() - start_counter_, kFrequency);
}

}  // namespace beacon
