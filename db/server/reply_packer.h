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
// The destructor finishes the message being packed, drops the rest and joins
// the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "db/engine/crypto_context.h"
#include "db/engine/remote_message.h"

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
  // Returns once the message of ticket is packed; false when that failed.
  bool Wait(uint64_t ticket);

 private:
  struct TJob {
    TRemoteMessage* Message;
    TRemotePackOptions Options;
  };
  void Run();

  TCryptoContext cipher_;
  std::mutex mutex_;
  std::condition_variable queued_;  // a message queued, or stop
  std::condition_variable done_;    // a message packed
  std::deque<TJob> jobs_;
  uint64_t queued_count_ = 0;  // tickets given so far
  uint64_t done_count_ = 0;    // messages packed so far, in ticket order
  std::vector<uint64_t> failed_;  // tickets whose pack raised, not waited for yet
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarn
