/*
 * Checks re-entry and mutual exclusion with real threads, through both the class and the
 * pointer-based routines.
 */
#include "platform/os/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace os {
namespace {

TEST(CriticalSectionTest, OwnerMayEnterAgain) {
  TCriticalSection section;
  section.Enter();
  section.Enter();
  int other_got_it = -1;
  // The probe needs its own thread, as TryEnter on the owning thread would succeed.
  std::thread other([&] { other_got_it = section.TryEnter(); });
  other.join();
  EXPECT_EQ(other_got_it, 0);
  section.Leave();
  section.Leave();
  // Succeeds only because both Enter calls were matched by a Leave.
  std::thread again([&] {
    other_got_it = section.TryEnter();
    if (other_got_it) section.Leave();
  });
  again.join();
  EXPECT_EQ(other_got_it, 1);
}

TEST(CriticalSectionTest, SerialisesThreads) {
  TCriticalSection* section = AllocateCriticalSection();
  InitCriticalSection(section);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        LockCriticalSection(section);
        {
          // Enters a second time on the same thread; a non-recursive lock would deadlock here. The
          // plain counter reaches 4 * 10000 reliably only if the section excludes other threads.
          TCriticalSectionGuard nested(*section);
          ++counter;
        }
        UnlockCriticalSection(section);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DoneCriticalSection(section);
  FreeCriticalSection(section);
  EXPECT_EQ(section, nullptr);
  FreeCriticalSection(section);  // a second free does nothing
}

}  // namespace
}  // namespace os
