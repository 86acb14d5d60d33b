/*
 * Keeps a flat list of timers, each found by its window and id, and fires those whose due time the
 * application's clock has reached. FireDue calls an entry's own function if it has one and
 * otherwise sends WM_TIMER to its window. A TTimer registers without a window and passes a
 * function that leads to OnTimer; its setters go through UpdateTimer, which drops the old entry
 * and starts a fresh interval. With no application running, nothing is registered.
 */
#include "platform/gui/timer.h"

#include <algorithm>

#include "platform/gui/application.h"

namespace gui {

std::uintptr_t TTimerList::Set(HWND w, std::uintptr_t id, unsigned interval, std::int64_t now,
                               std::function<void()> proc) {
  // With an interval of 0 an entry would be due again at the moment it fired, and NextDue would
  // never move past it.
  if (interval == 0) interval = 1;
  if (!w && id == 0) id = ++next_id_;
  for (TTimerEntry& t : timers_) {
    if (t.window == w && t.id == id) {
      t.interval = interval;
      t.due = now + interval;
      t.proc = std::move(proc);
      return id;
    }
  }
  timers_.push_back({w, id, interval, now + interval, std::move(proc)});
  return id;
}

bool TTimerList::Kill(HWND w, std::uintptr_t id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const TTimerEntry& t) { return t.window == w && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void TTimerList::KillAll(HWND w) {
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const TTimerEntry& t) { return t.window == w; }),
                timers_.end());
}

std::int64_t TTimerList::NextDue() const {
  std::int64_t best = -1;
  for (const TTimerEntry& t : timers_)
    if (best < 0 || t.due < best) best = t.due;
  return best;
}

void TTimerList::FireDue(std::int64_t now) {
  // Collect first: handlers may set or kill timers.
  std::vector<std::pair<HWND, std::uintptr_t>> due;
  for (TTimerEntry& t : timers_) {
    if (t.due <= now) {
      due.emplace_back(t.window, t.id);
      // Stepping from the old due time keeps the rhythm: interval 100, due 100, fired at 130 gives
      // 200. Fired at 350, the step to 200 is still past, so the next is 450.
      t.due += t.interval;
      if (t.due <= now) t.due = now + t.interval;  // overdue timers fire once
    }
  }
  for (const auto& entry : due) {
    const auto w = entry.first;
    const auto id = entry.second;
    // Looked up again because an earlier handler may have killed this timer or made the vector
    // move its entries.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&, w = w, id = id](const TTimerEntry& t) { return t.window == w && t.id == id; });
    if (it == timers_.end()) continue;
    if (it->proc) {
      // Runs a copy, since the handler may kill its own timer and so destroy the stored function
      // during the call.
      auto proc = it->proc;
      proc();
    } else if (w) {
      w->Perform(WM_TIMER, id, 0);
    }
  }
}

std::uintptr_t SetTimer(HWND w, std::uintptr_t id, unsigned interval_ms) {
  TApplication* app = Application();
  if (!app) return 0;
  return app->Timers().Set(w, id, interval_ms, app->Now(), {});
}

bool KillTimer(HWND w, std::uintptr_t id) {
  TApplication* app = Application();
  return app && app->Timers().Kill(w, id);
}

unsigned GetTickCount() {
  TApplication* app = Application();
  return app ? static_cast<unsigned>(app->Now()) : 0;
}

TTimer::TTimer(rtl::TComponent* owner) : rtl::TComponent(owner) { UpdateTimer(); }

TTimer::~TTimer() {
  // The registered function holds this, so the entry must go before the object does.
  if (id_)
    if (TApplication* app = Application()) app->Timers().Kill(nullptr, id_);
}

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  UpdateTimer();
}

void TTimer::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  UpdateTimer();
}

void TTimer::Loaded() {
  rtl::TComponent::Loaded();
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  TApplication* app = Application();
  if (!app) return;
  if (id_) {
    app->Timers().Kill(nullptr, id_);
    id_ = 0;
  }
  if (interval_ != 0 && enabled_ && !HasState(rtl::csLoading))
    id_ = app->Timers().Set(nullptr, 0, interval_, app->Now(), [this] { Fire(); });
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  OnTimer = std::move(handler);
  UpdateTimer();
}

void TTimer::Fire() {
  if (OnTimer) OnTimer(this);
}

}  // namespace gui
