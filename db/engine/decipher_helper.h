// TDecipherHelper: a second thread that deciphers the back part of a long
// CBC run while the caller deciphers the front.  Deciphering a CBC block
// needs only that block and the ciphered block before it, so the two parts
// are independent once the back part's chaining value (the front's last
// ciphered block) is copied before the front is deciphered in place.
//
// Post hands over the back part with a copy of the caller's Blowfish context
// chained from that value; Finish returns once the part is deciphered: by the
// helper, or by the caller itself when the helper had not begun it (a helper
// slow to wake never makes the run slower than the caller alone).  Every Post
// is followed by Finish before the bytes are used or Post is called again.
// The thread starts with the object and is joined by its destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "db/engine/blowfish.h"

namespace tarn {

class TDecipherHelper {
 public:
  // Raises std::system_error when no thread can be started.
  TDecipherHelper();
  ~TDecipherHelper();
  TDecipherHelper(const TDecipherHelper&) = delete;
  TDecipherHelper& operator=(const TDecipherHelper&) = delete;

  // The count blocks at data are to be deciphered with context's tables,
  // chained from the 8 bytes at chain (read here, before Post returns).
  void Post(const TBlowfishContext& context, const uint8_t* chain, uint8_t* data, std::size_t count);
  // Returns once the posted blocks are deciphered.
  void Finish();

 private:
  enum class TJobState : int { None, Posted, Running, Done };
  void Run();
  void Decipher();

  // The job, written by Post before it is posted and read by whoever runs it.
  TBlowfishContext context_{};
  uint8_t* data_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<TJobState> state_{TJobState::None};
  std::mutex mutex_;
  std::condition_variable posted_;  // a job posted, or stop
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarn
