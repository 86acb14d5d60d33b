// TThreadTimer: calls its OnTimer handler on a thread of its own every Interval
// milliseconds, independent of any message loop.  TTimerThread is that thread.
//
// The handler runs Interval ms after the previous call returned (the period
// stretches by the handler's own time) and never twice at once.  Changing
// Enabled or Interval to a new value, or setting OnTimer, restarts the timer:
// the present thread is stopped and, when Enabled is true, Interval is not 0
// and a handler is set, a new one is started.  Destroying the timer stops it.
//
// Stopping is prompt and final: the stop flag is set under the thread's mutex and
// the thread waits on a condition variable with that flag as predicate, so no
// wake-up is lost; the stopper then joins the thread, so once a setter or the
// destructor returns no call of the old handler is running or will start.  A
// stop from inside the handler (the handler disables or retunes its own timer)
// cannot join the calling thread: that thread finishes its call, sees the flag
// and ends, and the timer joins it at its next restart or in its destructor.
// The handler may call the setters of its own timer only while the owner leaves
// the timer alone; destroying a timer from inside its handler is not supported.
//
// A negative Interval never fires.  An exception that escapes the handler is
// swallowed and the timer keeps running.  The setters belong to the thread that
// owns the timer; the handler must do its own locking.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn {

class TThreadTimer;

class TTimerThread {
 public:
  using THandler = std::function<void(TThreadTimer*)>;

  // Starts the thread at once.
  TTimerThread(TThreadTimer* timer, int32_t interval, THandler handler);
  // Stops and joins (see Stop).
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Marks the thread terminated and wakes it; unless called on this thread
  // itself, waits until it has ended.
  void Stop();
  bool IsCurrentThread() const;
  int32_t Interval() const { return interval_; }
  TThreadTimer* Timer() const { return timer_; }

 private:
  void Execute();

  TThreadTimer* const timer_;
  const int32_t interval_;
  const THandler handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool terminated_ = false;
  std::thread thread_;
};

class TThreadTimer {
 public:
  using TTimerEvent = TTimerThread::THandler;

  TThreadTimer() = default;
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  int32_t Interval() const { return interval_; }
  bool Enabled() const { return enabled_; }
  const TTimerEvent& OnTimer() const { return on_timer_; }
  // True while a timer thread is running for this timer.
  bool Running() const;

  void SetEnabled(bool value);
  void SetInterval(int32_t value);
  void SetOnTimer(TTimerEvent handler);
  void Restart();

 private:
  void StopThread();
  void JoinRetired();

  int32_t interval_ = 1000;
  std::unique_ptr<TTimerThread> thread_;
  TTimerEvent on_timer_;
  bool enabled_ = false;
  // Guards thread_ and retired_, never held while a thread is joined.
  mutable std::mutex threads_mutex_;
  // Threads stopped from inside their own handler, joined later.
  std::vector<std::unique_ptr<TTimerThread>> retired_;
};

}  // namespace tarn
