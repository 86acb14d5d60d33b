/*
 * Blocks and wakes threads with one mutex and one condition variable. Set and Pulse change the
 * state under the mutex and notify once it is released, so a woken thread need not queue behind
 * the notifier. Wait sleeps until the flag is up or the pulse count has moved.
 */
#include "platform/os/manual_event.h"

#include <chrono>

namespace os {

void TManualEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void TManualEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

void TManualEvent::Pulse() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pulses_;
    signalled_ = false;
  }
  changed_.notify_all();
}

bool TManualEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}

int TManualEvent::Waiters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiters_;
}

int TManualEvent::Wait(int32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With pulses_ at 5 on entry, one Pulse makes it 6 and woken() holds although signalled_ is
  // false again.
  const uint64_t start = pulses_;
  auto woken = [&] { return signalled_ || pulses_ != start; };
  ++waiters_;
  bool result;
  if (milliseconds < 0) {
    changed_.wait(lock, woken);
    result = true;
  } else {
    // Returns the predicate's last value, so a time-out of 0 still reports an event that is
    // already set.
    result = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), woken);
  }
  --waiters_;
  return result ? kWaitSignalled : kWaitTimeout;
}

TEventHandle CreateManualEvent() { return std::make_unique<TManualEvent>(); }

void SetManualEvent(TManualEvent* event) {
  if (event) event->Set();
}

void PulseManualEvent(TManualEvent* event) {
  if (event) event->Pulse();
}

void ResetManualEvent(TManualEvent* event) {
  if (event) event->Reset();
}

int WaitForEvent(TManualEvent* event, int32_t milliseconds) {
  if (!event) return kWaitFailed;
  return event->Wait(milliseconds);
}

void CloseEvent(TEventHandle& event) { event.reset(); }

}  // namespace os
