#include "db/engine/protocol/thread_timer.h"

#include <chrono>

namespace tarn {

TTimerThread::TTimerThread(TThreadTimer* timer, int32_t interval, THandler handler)
    : timer_(timer), interval_(interval), handler_(std::move(handler)) {
  // Execute starts by taking the mutex, so it sees thread_ fully assigned.
  std::lock_guard<std::mutex> guard(mutex_);
  thread_ = std::thread([this] { Execute(); });
}

TTimerThread::~TTimerThread() {
  Stop();
  // A thread stopped from inside its handler is joined by whoever destroys it;
  // that is never the thread itself (see TThreadTimer).
  if (thread_.joinable()) thread_.join();
}

bool TTimerThread::IsCurrentThread() const {
  return thread_.get_id() == std::this_thread::get_id();
}

void TTimerThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
  if (!IsCurrentThread() && thread_.joinable()) thread_.join();
}

void TTimerThread::Execute() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto stopped = [this] { return terminated_; };
  while (!terminated_) {
    if (interval_ < 0) {
      wake_.wait(lock, stopped);
      break;
    }
    if (wake_.wait_for(lock, std::chrono::milliseconds(interval_), stopped)) break;
    lock.unlock();
    if (handler_) {
      try {
        handler_(timer_);
      } catch (...) {
        // The timer keeps running; the handler reports its own failures.
      }
    }
    lock.lock();
  }
}

TThreadTimer::~TThreadTimer() {
  enabled_ = false;
  StopThread();
  JoinRetired();
}

bool TThreadTimer::Running() const {
  std::lock_guard<std::mutex> guard(threads_mutex_);
  return thread_ != nullptr;
}

void TThreadTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Restart();
}

void TThreadTimer::SetInterval(int32_t value) {
  if (value == interval_) return;
  interval_ = value;
  Restart();
}

void TThreadTimer::SetOnTimer(TTimerEvent handler) {
  on_timer_ = std::move(handler);
  Restart();
}

void TThreadTimer::StopThread() {
  std::unique_ptr<TTimerThread> old;
  {
    std::lock_guard<std::mutex> guard(threads_mutex_);
    old = std::move(thread_);
  }
  if (!old) return;
  old->Stop();  // joins, unless this is the timer's own thread
  if (old->IsCurrentThread()) {
    std::lock_guard<std::mutex> guard(threads_mutex_);
    retired_.push_back(std::move(old));
  }
}

void TThreadTimer::JoinRetired() {
  std::vector<std::unique_ptr<TTimerThread>> ended;
  {
    std::lock_guard<std::mutex> guard(threads_mutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->IsCurrentThread()) {
        ++it;
      } else {
        ended.push_back(std::move(*it));
        it = retired_.erase(it);
      }
    }
  }
  ended.clear();  // joins outside the lock
}

void TThreadTimer::Restart() {
  StopThread();
  JoinRetired();
  if (enabled_ && interval_ != 0 && on_timer_) {
    // Created under the lock: a handler that stops its own timer finds thread_
    // already set.
    std::lock_guard<std::mutex> guard(threads_mutex_);
    thread_ = std::make_unique<TTimerThread>(this, interval_, on_timer_);
  }
}

}  // namespace tarn
