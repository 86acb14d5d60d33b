#include "platform/os/large_block.h"

#include <sys/mman.h>

#include <new>

namespace os {

void* AllocateLargeBlock(std::size_t bytes) {
  void* block = ::operator new(bytes, std::align_val_t{kLargeBlockBytes});
  // Only whole huge pages inside the block can be advised; the advice is a
  // hint, and a system that refuses it leaves ordinary pages.
  const std::size_t whole = bytes / kLargeBlockBytes * kLargeBlockBytes;
  if (whole > 0) madvise(block, whole, MADV_HUGEPAGE);
  return block;
}

void FreeLargeBlock(void* block, std::size_t /*bytes*/) noexcept {
  ::operator delete(block, std::align_val_t{kLargeBlockBytes});
}

}  // namespace os
