// Timers on the application's clock.
//
// The clock counts milliseconds.  Under a back end that runs in real time it
// follows the monotonic clock; otherwise (headless, and in tests) it stands still
// until AdvanceClock moves it, and every timer that falls due on the way fires
// at its due time, in order, so a 1,500 ms TTimer fires exactly once when the
// clock moves on 1,500 ms.  Window timers (SetTimer/KillTimer) post WM_TIMER to
// their window; TTimer calls OnTimer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/win_control.h"

namespace gui {

struct TTimerEntry {
  HWND window = nullptr;
  std::uintptr_t id = 0;
  unsigned interval = 0;
  std::int64_t due = 0;
  std::function<void()> proc;  // used instead of WM_TIMER when set
};

class TTimerList {
 public:
  std::uintptr_t Set(HWND w, std::uintptr_t id, unsigned interval, std::int64_t now,
                     std::function<void()> proc);
  bool Kill(HWND w, std::uintptr_t id);
  void KillAll(HWND w);
  // The earliest due time, or -1 when there are no timers.
  std::int64_t NextDue() const;
  // Fires the timers due at or before `now` once each, rescheduling them.
  void FireDue(std::int64_t now);
  size_t Count() const { return timers_.size(); }

 private:
  std::vector<TTimerEntry> timers_;
  std::uintptr_t next_id_ = 0x7F00;
};

std::uintptr_t SetTimer(HWND w, std::uintptr_t id, unsigned interval_ms);
bool KillTimer(HWND w, std::uintptr_t id);
// Milliseconds of the application's clock.
unsigned GetTickCount();

class TTimer : public rtl::TComponent {
 public:
  explicit TTimer(rtl::TComponent* owner);
  ~TTimer() override;
  std::string ClassName() const override { return "TTimer"; }
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  // The handler; a disabled timer or one with interval 0 never calls it.
  // SetOnTimer also restarts the interval, as assigning the event does.
  TNotifyEvent OnTimer;
  void SetOnTimer(TNotifyEvent handler);
  void Loaded() override;

 private:
  void UpdateTimer();
  void Fire();
  unsigned interval_ = 1000;
  bool enabled_ = true;
  std::uintptr_t id_ = 0;
};

}  // namespace gui
