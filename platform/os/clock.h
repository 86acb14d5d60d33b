// Clocks: millisecond ticks for time-outs and intervals, pauses, DOS file times.
//
// CurrentTickCount counts milliseconds of a monotonic clock in 32 bits and wraps
// (about every 49.7 days); ElapsedTicks is the wrapping difference, so intervals
// shorter than the wrap period come out right across a wrap.  CoarseTickCount
// counts the same milliseconds as the system's timer tick last set them (a
// few milliseconds behind at most): a much cheaper read, for timings taken
// on every run of something short, such as a statement's execution time.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/rtl/datetime.h"

namespace os {

uint32_t CurrentTickCount();
uint32_t CoarseTickCount();
uint32_t ElapsedTicks(uint32_t first, uint32_t second);

// The current UTC time from the system clock, to the millisecond.
rtl::TDateTime CurrentUtcDateTime();

// Pauses the calling thread (nothing for 0 or less).
void Sleep(int32_t milliseconds);

// A time in seconds since 1970 as a local DOS date and time (date in the high 16
// bits); -1 when the local year is outside 1980..2107.
int32_t UnixTimeToDosTime(time_t seconds);

}  // namespace os
