/*
 * A job moves from jobs_ to running_ and is then dropped, each step under mutex_, while the
 * packing itself runs unlocked on whichever thread took the job. A ticket found in neither place
 * counts as finished. Success therefore leaves no record, and a failure on the packer's thread
 * stays in failed_ until Wait or Withdraw collects it.
 */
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
    // Set under the lock, so the thread cannot miss the wake-up between testing stop_ and going to
    // sleep.
    stop_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

uint64_t TReplyPacker::Pack(TRemoteMessage& message, const TRemotePackOptions& options) {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = ++queued_count_;
    jobs_.push_back({ticket, &message, nullptr, options});
  }
  queued_.notify_one();
  return ticket;
}

uint64_t TReplyPacker::PackPair(TRemoteMessage& first, TRemoteMessage& second,
                                const TRemotePackOptions& options) {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = ++queued_count_;
    ++queued_count_;
    jobs_.push_back({ticket, &first, &second, options});
  }
  queued_.notify_one();
  return ticket;
}

std::optional<TReplyPacker::TJob> TReplyPacker::TakeOrAwait(uint64_t ticket,
                                                          std::unique_lock<std::mutex>& lock) {
  const auto queued =
      std::find_if(jobs_.begin(), jobs_.end(), [&](const TJob& job) { return job.Holds(ticket); });
  if (queued != jobs_.end()) {
    TJob& job = *queued;
    if (!job.Second) {
      const TJob taken = job;
      jobs_.erase(queued);
      return taken;
    }
    // The other message of the pair stays queued, alone.
    const bool first = ticket == job.Ticket;
    // With a pair queued as 5 and 6, taking 5 leaves a single job 6 for the second message; taking
    // 6 leaves job 5 with the first.
    const TJob taken{ticket, first ? job.Message : job.Second, nullptr, job.Options};
    if (first) {
      job.Ticket = ticket + 1;
      job.Message = job.Second;
    }
    job.Second = nullptr;
    return taken;
  }
  // Returns at once for a ticket already finished, as running_ then holds another job or none.
  done_.wait(lock, [&] { return !running_ || !running_->Holds(ticket); });
  return std::nullopt;
}

bool TReplyPacker::Wait(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (const std::optional<TJob> job = TakeOrAwait(ticket, lock)) {
    // Packing unlocked lets the packer's thread go on with other jobs meanwhile. The options still
    // name the caller's own cipher here.
    lock.unlock();
    try {
      job->Message->Pack(job->Options);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  const auto failed = std::find(failed_.begin(), failed_.end(), ticket);
  if (failed == failed_.end()) return true;
  failed_.erase(failed);
  return false;
}

void TReplyPacker::Withdraw(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  TakeOrAwait(ticket, lock);
  const auto failed = std::find(failed_.begin(), failed_.end(), ticket);
  if (failed != failed_.end()) failed_.erase(failed);
}

void TReplyPacker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    // Tested before the queue is read, so jobs still waiting at the stop are dropped.
    if (stop_) return;
    TJob job = jobs_.front();
    jobs_.pop_front();
    // Set before the lock is released; otherwise a waiter would find the ticket nowhere and take
    // the message as packed.
    running_ = job;
    lock.unlock();
    if (job.Options.Cipher) job.Options.Cipher = &cipher_;
    bool packed = true;
    try {
      if (job.Second) {
        TRemoteMessage::PackPair(*job.Message, *job.Second, job.Options);
      } else {
        job.Message->Pack(job.Options);
      }
    } catch (const std::exception&) {
      packed = false;
    }
    lock.lock();
    running_.reset();
    if (!packed) {
      failed_.push_back(job.Ticket);
      // One exception covers the whole pair, so both tickets fail.
      if (job.Second) failed_.push_back(job.Ticket + 1);
    }
    done_.notify_all();
  }
}

}  // namespace tarn
