// The pacer starts the file's write-back again and again from its own thread
// while it lives, and its destructor stops and joins that thread.
#include "db/table/write_back_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "db/engine/storage/base_file.h"

namespace tarn {
namespace {

// Counts the write-back starts and wakes a waiter on each.
class TCountingFile : public TBaseFile {
 public:
  TCountingFile() : TBaseFile("counting") {}
  void StartWriteBack() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++starts_;
    started_.notify_all();
  }
  // True once n starts were seen; false after a minute without them.
  bool WaitForStarts(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return started_.wait_for(lock, std::chrono::minutes(1), [&] { return starts_ >= n; });
  }
  int Starts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable started_;
  int starts_ = 0;
};

TEST(WriteBackPacerTest, StartsTheWriteBackRepeatedlyWhileItLives) {
  TCountingFile file;
  TWriteBackPacer pacer(file, std::chrono::milliseconds(1));
  EXPECT_TRUE(file.WaitForStarts(3));
}

// The destructor wakes the thread instead of waiting out the period (an
// hour here), and nothing starts before the first period is over.
TEST(WriteBackPacerTest, ADestroyedPacerStopsAtOnce) {
  TCountingFile file;
  { TWriteBackPacer pacer(file, std::chrono::hours(1)); }
  EXPECT_EQ(file.Starts(), 0);
}

}  // namespace
}  // namespace tarn
