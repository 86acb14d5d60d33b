/*
 * Passes file parts from a maker to a writer thread, with the buffers going round from TakeBuffer
 * through Write and the queue back to the free list. One mutex guards the queue, the free list and
 * the flags; it is released during the file write so the maker can go on queueing. Call Wait
 * before destruction, because stopping leaves queued parts unwritten.
 */
#include "db/table/run_writer.h"

#include <utility>

#include "db/engine/storage/base_file.h"

namespace tarn {

namespace {
// Buffers in the pool: one being written, the rest queued behind it, and
// the one the maker fills.
constexpr std::size_t kBuffers = 4;
}  // namespace

TRunWriter::TRunWriter(TBaseFile& file, int32_t handle, std::size_t buffer_bytes)
    : file_(file), handle_(handle), buffer_bytes_(buffer_bytes) {
  // Started in the body, once every member Run uses has been built.
  thread_ = std::thread([this] { Run(); });
}

TRunWriter::~TRunWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

std::vector<uint8_t> TRunWriter::TakeBuffer() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (free_.empty() && buffers_ < kBuffers) {
    ++buffers_;
    lock.unlock();
    return std::vector<uint8_t>(buffer_bytes_);
  }
  // A failed write drops the queue, which frees every buffer in it.
  freed_.wait(lock, [this] { return !free_.empty(); });
  std::vector<uint8_t> buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

bool TRunWriter::Write(std::vector<uint8_t> buffer, std::size_t bytes, int64_t offset) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) {
      // The refused buffer returns to the pool, so a later TakeBuffer can still find one.
      free_.push_back(std::move(buffer));
      return false;
    }
    parts_.push_back({std::move(buffer), bytes, offset});
  }
  queued_.notify_one();
  return true;
}

bool TRunWriter::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last part leaves it before its bytes are written, and
  // writing_ covers that gap.
  freed_.wait(lock, [this] { return parts_.empty() && !writing_; });
  return !failed_;
}

void TRunWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stop_ || !parts_.empty(); });
    if (stop_) return;
    TPart part = std::move(parts_.front());
    parts_.pop_front();
    writing_ = true;
    lock.unlock();
    bool written;
    {
      // Held over both calls, so no other holder of the file's lock can move the position between
      // the seek and the write.
      TFileAccessGuard guard(&file_);
      file_.Seek(handle_, 0, part.Offset);
      written = file_.Write(handle_, part.Buffer.data(), static_cast<int32_t>(part.Bytes)) ==
                static_cast<int32_t>(part.Bytes);
    }
    lock.lock();
    writing_ = false;
    free_.push_back(std::move(part.Buffer));
    if (!written) {
      failed_ = true;
      for (TPart& dropped : parts_) free_.push_back(std::move(dropped.Buffer));
      parts_.clear();
    }
    freed_.notify_all();
  }
}

}  // namespace tarn
