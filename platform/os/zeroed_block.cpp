/*
 * Keeps a heap block and its size in step through one resize routine, which frees, allocates or
 * reallocates; freeing is a resize to 0.
 */
#include "platform/os/zeroed_block.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace os {

void ResizeZeroedBlock(int32_t new_size, void*& block, int32_t& size, bool shrink) {
  if (new_size <= 0) {
    std::free(block);
    block = nullptr;
    size = 0;
    return;
  }
  if (new_size == size || (new_size < size && !shrink)) return;
  if (size <= 0 || block == nullptr) {
    void* fresh = std::calloc(static_cast<std::size_t>(new_size), 1);
    if (fresh == nullptr) throw std::bad_alloc();
    std::free(block);
    block = fresh;
    size = new_size;
    return;
  }
  // The result stays apart from block because a failed realloc leaves the old memory valid and
  // still owned by the caller.
  void* moved = std::realloc(block, static_cast<std::size_t>(new_size));
  if (moved == nullptr) throw std::bad_alloc();
  // realloc leaves added bytes unset; growing 4 to 12 clears bytes 4 to 11.
  if (new_size > size) {
    std::memset(static_cast<char*>(moved) + size, 0, static_cast<std::size_t>(new_size - size));
  }
  block = moved;
  size = new_size;
}

void FreeZeroedBlock(void*& block, int32_t& size) { ResizeZeroedBlock(0, block, size, true); }

}  // namespace os
