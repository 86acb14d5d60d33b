// Manual-reset events: a flag that threads wait for.
//
// An event is created not signalled.  Set signals it until Reset; every waiter
// returns while it is signalled.  Pulse wakes every thread that is waiting at that
// moment and leaves the event not signalled: each waiter notes a pulse count when
// it starts to wait, so a waiter that is already waiting never misses a pulse,
// even when Reset follows at once.  A thread that starts to wait after the pulse
// does not see it; callers that must not lose a wake-up use Set (which stays
// until Reset) or keep a flag of their own.
//
// WaitForEvent answers 1 when signalled or pulsed, 2 on time-out, 3 for a null
// event (0, "abandoned", cannot happen here).  A time-out of -1 (any negative
// value) waits without limit.  An event must outlive every wait on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace os {

class TManualEvent {
 public:
  TManualEvent() = default;
  TManualEvent(const TManualEvent&) = delete;
  TManualEvent& operator=(const TManualEvent&) = delete;

  void Set();
  void Reset();
  void Pulse();
  bool IsSet() const;
  // 1 signalled, 2 time-out.
  int Wait(int32_t milliseconds);
  // Threads inside Wait at this moment.
  int Waiters() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
  uint64_t pulses_ = 0;
  int waiters_ = 0;
};

using TEventHandle = std::unique_ptr<TManualEvent>;

inline constexpr int kWaitAbandoned = 0;
inline constexpr int kWaitSignalled = 1;
inline constexpr int kWaitTimeout = 2;
inline constexpr int kWaitFailed = 3;

TEventHandle CreateManualEvent();
void SetManualEvent(TManualEvent* event);
void PulseManualEvent(TManualEvent* event);
void ResetManualEvent(TManualEvent* event);
int WaitForEvent(TManualEvent* event, int32_t milliseconds);
// Frees the event and sets the reference to null.
void CloseEvent(TEventHandle& event);

}  // namespace os
