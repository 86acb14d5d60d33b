// TRunWriter: a thread of its own that writes parts of a file handed to it
// (bytes at a file offset), one after another in the order given, so that a
// long run of appended blocks is copied into the system's file cache beside
// the work that makes the next part instead of in it.
//
// The parts' buffers come from a small pool (TakeBuffer waits while every
// buffer is queued or being written), so the memory held stays bounded and
// the maker never gets far ahead of the disk.  Each write goes to the file
// through its handle under the file's access lock, as any seek and write
// does.  A failed write is kept and the parts after it are dropped: Write
// and Wait answer false from then on, and the caller raises the write error
// on its own thread.  Wait returns once every part handed over is written.
// The destructor stops the thread after the part being written and joins it;
// parts still queued are dropped (only a run that failed leaves any).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn {

class TBaseFile;

class TRunWriter {
 public:
  // Raises std::system_error when no thread can be started.
  TRunWriter(TBaseFile& file, int32_t handle, std::size_t buffer_bytes);
  ~TRunWriter();
  TRunWriter(const TRunWriter&) = delete;
  TRunWriter& operator=(const TRunWriter&) = delete;

  // A free buffer of buffer_bytes (its contents undefined).
  std::vector<uint8_t> TakeBuffer();
  // Queues the first bytes of buffer for the file at offset; false when a
  // write has failed (nothing is queued then).
  bool Write(std::vector<uint8_t> buffer, std::size_t bytes, int64_t offset);
  // Waits until every queued part is written; false when a write failed.
  bool Wait();

 private:
  struct TPart {
    std::vector<uint8_t> Buffer;
    std::size_t Bytes;
    int64_t Offset;
  };
  void Run();

  TBaseFile& file_;
  const int32_t handle_;
  const std::size_t buffer_bytes_;
  std::mutex mutex_;
  std::condition_variable queued_;  // a part queued, or stop
  std::condition_variable freed_;   // a buffer freed, or the queue emptied
  std::deque<TPart> parts_;
  std::vector<std::vector<uint8_t>> free_;
  std::size_t buffers_ = 0;  // buffers made so far
  bool writing_ = false;     // the thread holds a part taken off the queue
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarn
