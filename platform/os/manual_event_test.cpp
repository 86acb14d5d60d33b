#include "platform/os/manual_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace os {
namespace {

// Waits until check() holds, up to 30 s (a loaded machine starts threads
// late); false when it never did.
template <typename Check>
bool Eventually(Check check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ManualEventTest, TimeOutReturnsTwo) {
  TEventHandle event = CreateManualEvent();
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimeout);
  EXPECT_EQ(WaitForEvent(event.get(), 20), kWaitTimeout);
}

TEST(ManualEventTest, SetStaysUntilReset) {
  TEventHandle event = CreateManualEvent();
  SetManualEvent(event.get());
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitSignalled);
  EXPECT_EQ(WaitForEvent(event.get(), -1), kWaitSignalled);
  ResetManualEvent(event.get());
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimeout);
}

TEST(ManualEventTest, PulseWithoutWaiterIsNotKept) {
  TEventHandle event = CreateManualEvent();
  PulseManualEvent(event.get());
  EXPECT_FALSE(event->IsSet());
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimeout);
  SetManualEvent(event.get());
  PulseManualEvent(event.get());  // a pulse leaves the event not signalled
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimeout);
}

// A pulse wakes every thread that is already waiting, even when the event is
// reset straight afterwards; the event is then not signalled for later waiters.
TEST(ManualEventTest, PulseWakesEveryWaitingThread) {
  TEventHandle event = CreateManualEvent();
  constexpr int kWaiters = 4;
  std::vector<int> results(kWaiters, -1);
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      results[i] = WaitForEvent(event.get(), -1);
      ++woken;
    });
  }
  EXPECT_TRUE(Eventually([&] { return event->Waiters() == kWaiters; }));
  PulseManualEvent(event.get());
  ResetManualEvent(event.get());
  // A waiter the pulse missed fails the test instead of hanging it.
  EXPECT_TRUE(Eventually([&] { return woken == kWaiters; })) << "a waiter slept through the pulse";
  if (woken < kWaiters) SetManualEvent(event.get());
  for (auto& t : threads) t.join();
  ResetManualEvent(event.get());
  for (int r : results) EXPECT_EQ(r, kWaitSignalled);
  EXPECT_EQ(event->Waiters(), 0);
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimeout);
}

// A pulse reaches a waiter with a time-out as well.
TEST(ManualEventTest, PulseWakesATimedWaiter) {
  TEventHandle event = CreateManualEvent();
  int result = -1;
  std::thread waiter([&] { result = WaitForEvent(event.get(), 60000); });
  EXPECT_TRUE(Eventually([&] { return event->Waiters() == 1; }));
  PulseManualEvent(event.get());
  waiter.join();
  EXPECT_EQ(result, kWaitSignalled);
}

TEST(ManualEventTest, SetReleasesAThreadWaitingWithoutTimeOut) {
  TEventHandle event = CreateManualEvent();
  int result = -1;
  std::thread waiter([&] { result = WaitForEvent(event.get(), -1); });
  SetManualEvent(event.get());
  waiter.join();
  EXPECT_EQ(result, kWaitSignalled);
}

TEST(ManualEventTest, NullAndClosedEvents) {
  EXPECT_EQ(WaitForEvent(nullptr, 0), kWaitFailed);
  TEventHandle event = CreateManualEvent();
  CloseEvent(event);
  EXPECT_FALSE(event);
  PulseManualEvent(event.get());  // harmless on null
  EXPECT_EQ(WaitForEvent(event.get(), 10), kWaitFailed);
}

}  // namespace
}  // namespace os
