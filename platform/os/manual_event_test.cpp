#include "platform/os/manual_event.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace os {
namespace {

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
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] { results[i] = WaitForEvent(event.get(), -1); });
  }
  while (event->Waiters() < kWaiters) std::this_thread::yield();
  PulseManualEvent(event.get());
  ResetManualEvent(event.get());
  for (auto& t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, kWaitSignalled);
  EXPECT_EQ(event->Waiters(), 0);
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimeout);
}

// A pulse reaches a waiter with a time-out as well.
TEST(ManualEventTest, PulseWakesATimedWaiter) {
  TEventHandle event = CreateManualEvent();
  int result = -1;
  std::thread waiter([&] { result = WaitForEvent(event.get(), 60000); });
  while (event->Waiters() < 1) std::this_thread::yield();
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
