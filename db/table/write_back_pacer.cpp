#include "db/table/write_back_pacer.h"

#include <system_error>

#include "db/engine/storage/base_file.h"

namespace tarn {

TWriteBackPacer::TWriteBackPacer(TBaseFile& file, std::chrono::milliseconds period) {
  try {
    thread_ = std::thread([this, &file, period] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_wake_.wait_for(lock, period, [this] { return stop_; })) {
        lock.unlock();
        file.StartWriteBack();
        lock.lock();
      }
    });
  } catch (const std::system_error&) {
    // No thread: the file's flush finds all of it to write, as without one.
  }
}

TWriteBackPacer::~TWriteBackPacer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stop_wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tarn
