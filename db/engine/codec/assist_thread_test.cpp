#include "db/engine/codec/assist_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tarn {
namespace {

struct TCountedTask final : TAssistTask {
  std::atomic<int> Runs{0};
  std::thread::id RanOn;
  void Run() noexcept override {
    RanOn = std::this_thread::get_id();
    Runs.fetch_add(1);
  }
};

// Every task offered is either run once by the thread, Finish then waiting
// for it and answering true, or taken back unbegun, answering false, run by
// nobody: whether the thread was told to expect it or was asleep, and
// whether Finish comes at once or once the thread has taken it.
TEST(AssistThreadTest, EachTaskRunsOnceOnTheThreadOrIsTakenBack) {
  TAssistThread assist;
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    if (i % 100 == 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (i % 2 == 0) assist.Expect();
    TCountedTask task;
    assist.Start(task);
    const bool wait_for_it = i % 3 == 0;
    if (wait_for_it) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (task.Runs.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    const bool ran = assist.Finish();
    EXPECT_EQ(task.Runs.load(), ran ? 1 : 0);
    if (wait_for_it) EXPECT_TRUE(ran);
    if (ran) EXPECT_NE(task.RanOn, std::this_thread::get_id());
  }
  // Taken back or not, a task offered after Finish is a new one.
  TCountedTask last;
  assist.Start(last);
  if (!assist.Finish()) last.Run();
  EXPECT_EQ(last.Runs.load(), 1);
}

}  // namespace
}  // namespace tarn
