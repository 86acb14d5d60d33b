// TWriteBackPacer: while it lives, a thread of its own starts the write-back
// of a file's changed pages (TBaseFile::StartWriteBack) every period, so the
// disk takes a file that is being written in a long run as it grows instead
// of all at once when the file is flushed.  Only a head start for that
// flush: nothing waits for the disk here.  The destructor stops the thread
// and joins it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarn {

class TBaseFile;

class TWriteBackPacer {
 public:
  TWriteBackPacer(TBaseFile& file, std::chrono::milliseconds period);
  ~TWriteBackPacer();
  TWriteBackPacer(const TWriteBackPacer&) = delete;
  TWriteBackPacer& operator=(const TWriteBackPacer&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stop_wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarn
