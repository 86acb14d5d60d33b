#include "db/engine/decipher_helper.h"

#include <cstring>

namespace tarn {

TDecipherHelper::TDecipherHelper() : thread_([this] { Run(); }) {}

TDecipherHelper::~TDecipherHelper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  posted_.notify_one();
  thread_.join();
}

void TDecipherHelper::Post(const TBlowfishContext& context, const uint8_t* chain, uint8_t* data,
                           std::size_t count) {
  std::memcpy(&context_, &context, sizeof context_);
  std::memcpy(context_.Chain, chain, sizeof context_.Chain);
  data_ = data;
  count_ = count;
  state_.store(TJobState::Posted, std::memory_order_release);
  // Taken and let go after the store: a helper that found nothing posted
  // under the lock is waiting by now and is woken.
  { std::lock_guard<std::mutex> lock(mutex_); }
  posted_.notify_one();
}

void TDecipherHelper::Finish() {
  TJobState seen = TJobState::Posted;
  if (state_.compare_exchange_strong(seen, TJobState::None, std::memory_order_acq_rel)) {
    // The helper has not begun: the caller deciphers the part itself.
    Decipher();
    return;
  }
  while (seen != TJobState::Done) {
    state_.wait(seen, std::memory_order_acquire);
    seen = state_.load(std::memory_order_acquire);
  }
  state_.store(TJobState::None, std::memory_order_relaxed);
}

void TDecipherHelper::Decipher() { BlowfishDecryptCBCBlocks(context_, data_, count_); }

void TDecipherHelper::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      posted_.wait(lock, [&] { return stop_ || state_.load(std::memory_order_acquire) == TJobState::Posted; });
      if (stop_) return;
    }
    TJobState seen = TJobState::Posted;
    if (!state_.compare_exchange_strong(seen, TJobState::Running, std::memory_order_acq_rel)) continue;
    Decipher();
    state_.store(TJobState::Done, std::memory_order_release);
    state_.notify_one();
  }
}

}  // namespace tarn
