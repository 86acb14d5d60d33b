// A growable zero-filled heap block kept with its size by its owner.
//
// ResizeZeroedBlock(new_size, block, size, shrink):
//  - new_size <= 0: frees the block (when size > 0) and sets block to null and
//    size to 0;
//  - new_size > size: grows the block (a fresh zeroed block when size is 0),
//    zero-filling the added bytes;
//  - new_size < size: reallocates to new_size only when shrink is set.
// size is updated whenever the block changes.  Raises std::bad_alloc when memory
// runs out (block and size are then unchanged).  Blocks come from malloc; free
// them only through this routine (or FreeZeroedBlock).
#pragma once

#include <cstdint>

namespace os {

void ResizeZeroedBlock(int32_t new_size, void*& block, int32_t& size, bool shrink);
// ResizeZeroedBlock(0, block, size, true).
void FreeZeroedBlock(void*& block, int32_t& size);

}  // namespace os
