#include "db/engine/codec/assist_thread.h"

#include <chrono>

namespace tarn {

namespace {
using TClock = std::chrono::steady_clock;
// How long the thread spins for a task announced by Expect, and for the
// next one after a task: a reply's round trip on a local link, with room.
constexpr auto kExpectSpin = std::chrono::microseconds(1000);
constexpr auto kAfterTaskSpin = std::chrono::microseconds(200);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

TAssistThread::TAssistThread() { thread_ = std::thread([this] { Run(); }); }

TAssistThread::~TAssistThread() {
  stop_.store(true);
  Wake();
  thread_.join();
}

void TAssistThread::Wake() {
  if (!sleeping_.load()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  wake_.notify_one();
}

void TAssistThread::Expect() {
  expected_.store(true);
  Wake();
}

void TAssistThread::Start(TAssistTask& task) {
  task_ = &task;
  state_.store(TState::Offered);
  Wake();
}

bool TAssistThread::Finish() {
  TState offered = TState::Offered;
  if (state_.compare_exchange_strong(offered, TState::Idle)) return false;
  // Running or done: a running task ends within its own time, which the
  // owner would otherwise have spent on it.
  for (int spins = 0; state_.load(std::memory_order_acquire) != TState::Done; ++spins) {
    if (spins < 4096) {
      Relax();
    } else {
      state_.wait(TState::Running, std::memory_order_acquire);
    }
  }
  state_.store(TState::Idle, std::memory_order_relaxed);
  return true;
}

void TAssistThread::Run() {
  auto spin_until = TClock::now();
  for (;;) {
    if (expected_.exchange(false)) spin_until = TClock::now() + kExpectSpin;
    TState offered = TState::Offered;
    if (state_.compare_exchange_strong(offered, TState::Running, std::memory_order_acquire)) {
      task_->Run();
      state_.store(TState::Done, std::memory_order_release);
      state_.notify_one();
      spin_until = TClock::now() + kAfterTaskSpin;
      continue;
    }
    if (stop_.load()) return;
    if (TClock::now() < spin_until) {
      Relax();
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_.store(true);
    wake_.wait(lock, [this] {
      return stop_.load() || expected_.load() || state_.load() == TState::Offered;
    });
    sleeping_.store(false);
  }
}

}  // namespace tarn
