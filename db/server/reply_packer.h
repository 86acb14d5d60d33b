// TReplyPacker: a thread of its own that packs replies handed to it (deflate,
// framing, encipher: TRemoteMessage::Pack), one after another in the order
// given, so that a reply is packed beside the work that reads the next one on
// the connection's thread.
//
// It holds its own copy of the connection's cipher context (the chaining
// value lives in the context, and the connection's thread deciphers requests
// with its own meanwhile) and packs with it instead of the options' cipher;
// every message is a CBC chain of its own from the initialisation vector, so
// the bytes are those the connection's thread would make.  Pack queues a
// message and answers its ticket; the message is the thread's until Wait for
// that ticket returns, true when it was packed (false when Pack raised).
// PackPair queues two messages packed alike as one job, their CBC chains
// enciphered side by side (TRemoteMessage::PackPair) in about the time of
// one: the chain of rounds leaves the processor idle between look-ups.
// A message the thread has not started when Wait comes is packed by the
// caller instead, with the options it was queued with (alone: the other
// message of its pair stays queued): the caller waits for it anyway and
// holds a processor, while the packer's thread, woken for it, may wait
// milliseconds for one on a loaded machine.  Withdraw takes a message back
// without it being packed unless the thread has started it.
// One thread queues and waits (the connection's); the destructor finishes
// the message being packed, drops the rest and joins the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/protocol/remote_message.h"

namespace tarn {

class TReplyPacker {
 public:
  // Raises std::system_error when no thread can be started.
  explicit TReplyPacker(const TCryptoContext& cipher);
  ~TReplyPacker();
  TReplyPacker(const TReplyPacker&) = delete;
  TReplyPacker& operator=(const TReplyPacker&) = delete;

  // Queues message to be packed with options (enciphered with the packer's
  // copy of the context when options name a cipher); answers its ticket.
  uint64_t Pack(TRemoteMessage& message, const TRemotePackOptions& options);
  // Queues both messages as one job; answers first's ticket (second's is the
  // next one).
  uint64_t PackPair(TRemoteMessage& first, TRemoteMessage& second, const TRemotePackOptions& options);
  // Returns once the message of ticket is packed, here when the thread has
  // not started it; false when that failed.
  bool Wait(uint64_t ticket);
  // Returns once the message of ticket is no longer the thread's: dropped
  // unpacked when it has not started it, else once packed.
  void Withdraw(uint64_t ticket);

 private:
  // One message (Second null) or a pair, whose tickets follow each other.
  struct TJob {
    uint64_t Ticket;
    TRemoteMessage* Message;
    TRemoteMessage* Second;
    TRemotePackOptions Options;
    bool Holds(uint64_t ticket) const { return ticket == Ticket || (Second && ticket == Ticket + 1); }
  };
  // Takes the message of ticket off the queue as a job of its own when the
  // thread has not started it, else waits until the thread has packed it
  // and answers nothing.  Called with the lock held.
  std::optional<TJob> TakeOrAwait(uint64_t ticket, std::unique_lock<std::mutex>& lock);
  void Run();

  TCryptoContext cipher_;
  std::mutex mutex_;
  std::condition_variable queued_;  // a message queued, or stop
  std::condition_variable done_;    // a message packed
  std::deque<TJob> jobs_;
  uint64_t queued_count_ = 0;  // tickets given so far
  std::optional<TJob> running_;  // the job the thread is packing
  std::vector<uint64_t> failed_;  // tickets whose pack raised, not waited for yet
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarn
