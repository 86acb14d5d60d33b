#include "db/server/reply_packer.h"

#include <algorithm>
#include <exception>

namespace tarn {

TReplyPacker::TReplyPacker(const TCryptoContext& cipher) : cipher_(cipher) {
  thread_ = std::thread([this] { Run(); });
}

TReplyPacker::~TReplyPacker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

uint64_t TReplyPacker::Pack(TRemoteMessage& message, const TRemotePackOptions& options) {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({&message, options});
    ticket = ++queued_count_;
  }
  queued_.notify_one();
  return ticket;
}

bool TReplyPacker::Wait(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return done_count_ >= ticket; });
  const auto failed = std::find(failed_.begin(), failed_.end(), ticket);
  if (failed == failed_.end()) return true;
  failed_.erase(failed);
  return false;
}

void TReplyPacker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    TJob job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    if (job.Options.Cipher) job.Options.Cipher = &cipher_;
    bool packed = true;
    try {
      job.Message->Pack(job.Options);
    } catch (const std::exception&) {
      packed = false;
    }
    lock.lock();
    ++done_count_;
    if (!packed) failed_.push_back(done_count_);
    done_.notify_all();
  }
}

}  // namespace tarn
