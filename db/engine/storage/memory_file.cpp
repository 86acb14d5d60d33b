/*
 * Stores the bytes of an in-memory file in fixed-size blocks, while the base class answers how
 * many bytes a call covers. Read and Write note the handle's position before the base call, which
 * may move it, and then copy that many bytes from there. Each public override holds access_lock_
 * throughout.
 */
#include "db/engine/storage/memory_file.h"

#include <algorithm>
#include <cstring>

namespace tarn {

int32_t TMemoryFile::CreateNew() {
  os::TCriticalSectionGuard guard(access_lock_);
  blocks_.clear();
  capacity_ = 0;
  return TBaseFile::CreateNew();
}

void TMemoryFile::GrowTo(int64_t end) {
  while (capacity_ < end) {
    // The trailing parentheses zero the block, so a gap left by writing past the end reads as
    // zeros.
    blocks_.emplace_back(new uint8_t[kMemoryFileBlockSize]());
    capacity_ += kMemoryFileBlockSize;
  }
}

void TMemoryFile::CopyOut(int64_t start, void* buffer, int64_t count) const {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    std::size_t block = static_cast<std::size_t>(start / kMemoryFileBlockSize);
    int64_t offset = start % kMemoryFileBlockSize;
    // Each pass stops at a block's end: 20 bytes from 65,520 are 8 from block 0 and 12 from block
    // 1. The range must lie within the capacity; nothing here checks it.
    int64_t n = std::min(count, kMemoryFileBlockSize - offset);
    std::memcpy(out, blocks_[block].get() + offset, static_cast<std::size_t>(n));
    out += n;
    start += n;
    count -= n;
  }
}

void TMemoryFile::CopyIn(int64_t start, const void* buffer, int64_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    std::size_t block = static_cast<std::size_t>(start / kMemoryFileBlockSize);
    int64_t offset = start % kMemoryFileBlockSize;
    int64_t n = std::min(count, kMemoryFileBlockSize - offset);
    // The block must exist already, which is why Write calls GrowTo first.
    std::memcpy(blocks_[block].get() + offset, in, static_cast<std::size_t>(n));
    in += n;
    start += n;
    count -= n;
  }
}

int32_t TMemoryFile::Read(int32_t handle, void* buffer, int32_t count) {
  os::TCriticalSectionGuard guard(access_lock_);
  int64_t* position = HandlePosition(handle);
  int64_t start = position ? *position : 0;
  int32_t n = TBaseFile::Read(handle, buffer, count);
  if (n > 0) CopyOut(start, buffer, n);
  return n;
}

int32_t TMemoryFile::Write(int32_t handle, const void* buffer, int32_t count) {
  os::TCriticalSectionGuard guard(access_lock_);
  int64_t* position = HandlePosition(handle);
  if (!position || count < 0) return 0;
  int64_t start = *position;
  if (start < 0) return 0;
  int32_t n = TBaseFile::Write(handle, buffer, count);
  // Runs for an empty write too: at position 70,000 it brings the capacity to two blocks, 131,056
  // bytes.
  GrowTo(start + n);
  if (n > 0) CopyIn(start, buffer, n);
  return n;
}

}  // namespace tarn
