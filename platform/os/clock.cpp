/*
 * Reads the steady clock for ticks and the system clock for dates, so setting the wall time does
 * not disturb intervals.
 */
#include "platform/os/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace os {

uint32_t CurrentTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

uint32_t CoarseTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// Unsigned subtraction is modulo 2^32: from 0xFFFFFFF0 to 0x10 gives 32.
uint32_t ElapsedTicks(uint32_t first, uint32_t second) { return second - first; }

rtl::TDateTime CurrentUtcDateTime() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // Rounds towards minus infinity so that ms_of_day is never negative: for ms = -1, day is -1 and
  // ms_of_day is MSecsPerDay - 1.
  const int64_t day = ms >= 0 ? ms / rtl::MSecsPerDay : -((-ms + rtl::MSecsPerDay - 1) / rtl::MSecsPerDay);
  const int64_t ms_of_day = ms - day * rtl::MSecsPerDay;
  return static_cast<double>(day + rtl::UnixDateDelta) +
         static_cast<double>(ms_of_day) / rtl::MSecsPerDay;
}

void Sleep(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int32_t UnixTimeToDosTime(time_t seconds) {
  struct tm local;
  if (::localtime_r(&seconds, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  // 1 January 1980 gives (0 << 9) | (1 << 5) | 1 = 33. From 2044 on the year reaches the top bit
  // and the result is negative, so callers must compare with -1, not test the sign.
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                        (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  // Seconds are stored in steps of two, so 59 becomes 29.
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                        (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(local.tm_sec / 2);
  return static_cast<int32_t>((date << 16) | time);
}

}  // namespace os
