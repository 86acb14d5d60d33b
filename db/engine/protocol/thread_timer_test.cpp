/*
 * Exercises the timer through its public setters: when a thread exists, that calls repeat without
 * overlapping, that a stop is final, and what a handler may do to its own timer. Handlers run on
 * the timer's thread and report to a CallCounter, on which the test thread waits before it
 * asserts. The sleeps on the test thread only give an unwanted call time to show up; no expected
 * call has to arrive within them.
 */
#include "db/engine/protocol/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarn {
namespace {

// Counts calls and lets the test wait for a number of them (the deadline only
// guards against a hang; no test depends on timing).
class CallCounter {
 public:
  void Hit() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++calls_;
    }
    changed_.notify_all();
  }
  // The count is never reset, so calls is a total since construction: after 7 hits WaitFor(5)
  // returns at once. The predicate is checked before sleeping, so a hit that came earlier is not
  // missed.
  bool WaitFor(int calls) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ >= calls; });
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
};

TEST(ThreadTimerTest, DefaultsAndRepeatedCalls) {
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(timer.Running());
  CallCounter counter;
  TThreadTimer* seen = nullptr;
  timer.SetInterval(2);
  timer.SetOnTimer([&](TThreadTimer* sender) {
    seen = sender;
    counter.Hit();
  });
  EXPECT_FALSE(timer.Running());  // not enabled yet
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Running());
  ASSERT_TRUE(counter.WaitFor(3));
  // Joins the timer's thread, which is what makes the unguarded read of seen below free of a race.
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
  EXPECT_EQ(seen, &timer);
}

TEST(ThreadTimerTest, IntervalZeroStopsAndAValueStartsAgain) {
  TThreadTimer timer;
  CallCounter counter;
  timer.SetOnTimer([&](TThreadTimer*) { counter.Hit(); });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  ASSERT_TRUE(timer.Running());
  // Enabled stays true; only the thread goes. That is why the later SetInterval(1) is enough to
  // start it again.
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  const int calls = counter.Calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counter.Calls(), calls);
  timer.SetInterval(1);
  EXPECT_TRUE(timer.Running());
  EXPECT_TRUE(counter.WaitFor(calls + 1));
  timer.SetOnTimer(nullptr);  // no handler: no thread
  EXPECT_FALSE(timer.Running());
}

// 1,000 start/stop cycles, each with its own handler: once the stop has
// returned, that handler is never called again.
TEST(ThreadTimerTest, NoCallAfterStopReturns) {
  constexpr int kCycles = 1000;
  // The array form of make_unique value-initialises, so every flag starts false.
  auto closed = std::make_unique<std::atomic<bool>[]>(kCycles);
  std::atomic<int> late{0};
  std::atomic<int> calls{0};
  CallCounter sample;
  TThreadTimer timer;
  timer.SetInterval(1);
  for (int i = 0; i < kCycles; ++i) {
    timer.SetOnTimer([&, i](TThreadTimer*) {
      if (closed[i].load()) late.fetch_add(1);
      calls.fetch_add(1);
      if (i % 100 == 0) sample.Hit();
    });
    timer.SetEnabled(true);
    if (i % 100 == 0) {
      // Waits for totals 1, 2, ... 10 at cycles 0, 100, ... 900. Each sample hit follows an
      // increment of calls, hence the final check for at least 10.
      ASSERT_TRUE(sample.WaitFor(i / 100 + 1));  // some cycles do fire
    }
    timer.SetEnabled(false);
    // Set only after the stop has joined the thread, so a handler that reads true must have been
    // called after the stop returned.
    closed[i] = true;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(late.load(), 0);
  EXPECT_GE(calls.load(), 10);
}

TEST(ThreadTimerTest, SlowHandlerNeverRunsTwiceAtOnce) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  CallCounter counter;
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer*) {
    // fetch_add gives the value before the addition: anything but 0 means another call is still
    // inside. The 3 ms sleep outlasts the 1 ms interval, so a timer firing at a fixed rate would
    // be caught.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    inside.fetch_sub(1);
    counter.Hit();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(counter.WaitFor(5));
  timer.SetEnabled(false);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(ThreadTimerTest, HandlerMayStopItsOwnTimer) {
  CallCounter counter;
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer* sender) {
    // The thread cannot join itself here; it is put on the retired list and ends after this call.
    // Hit comes last, so the timer is already stopped when the test wakes.
    sender->SetEnabled(false);
    counter.Hit();
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(counter.WaitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counter.Calls(), 1);
  EXPECT_FALSE(timer->Running());
  // Starting again joins the retired thread and runs a fresh one.
  timer->SetOnTimer([&](TThreadTimer*) { counter.Hit(); });
  timer->SetEnabled(true);
  // One call is already counted, so a total of 3 needs two from the new handler.
  EXPECT_TRUE(counter.WaitFor(3));
  timer.reset();
}

TEST(ThreadTimerTest, HandlerMayRetuneItsOwnTimer) {
  // The handler changes its own interval three times, then disables the timer;
  // the owner leaves the timer alone meanwhile.
  CallCounter counter;
  int retunes = 0;
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer* sender) {
    if (++retunes <= 3) {
      // The value has to differ, since SetInterval ignores an equal one. The interval goes 1, 2,
      // 1, 2 over three calls, each handing over to a new thread; the fourth call disables the
      // timer.
      sender->SetInterval(sender->Interval() == 1 ? 2 : 1);
    } else {
      sender->SetEnabled(false);
    }
    counter.Hit();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(counter.WaitFor(4));
  EXPECT_FALSE(timer.Running());
  EXPECT_EQ(retunes, 4);
}

TEST(ThreadTimerTest, ExceptionsDoNotEndTheTimer) {
  CallCounter counter;
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer*) {
    // Counted before the throw, which would otherwise skip it.
    counter.Hit();
    throw std::runtime_error("handler failed");
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(counter.WaitFor(3));
}

TEST(ThreadTimerTest, NegativeIntervalNeverFiresAndStopsAtOnce) {
  CallCounter counter;
  TThreadTimer timer;
  timer.SetInterval(-1);
  timer.SetOnTimer([&](TThreadTimer*) { counter.Hit(); });
  timer.SetEnabled(true);
  // Only an interval of 0 prevents a thread; a negative one starts a thread that waits for the
  // stop flag without a time limit. The destructor at the end of the test has to wake it, or the
  // join would hang.
  EXPECT_TRUE(timer.Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counter.Calls(), 0);
}

}  // namespace
}  // namespace tarn
