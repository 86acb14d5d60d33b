// Large working buffers (sorted keys, records gathered for a bulk write) that
// are filled once and read a few times.
//
// AllocateLargeBlock(bytes) returns memory aligned to 2 MiB, advised to be
// backed by huge pages where the system allows it on request: touching a
// buffer of tens of megabytes then takes one page fault per 2 MiB instead of
// one per 4 KiB.  The contents are unset.  Raises std::bad_alloc when memory
// runs out.  Free it only with FreeLargeBlock(block, bytes), the same bytes.
// kLargeBlockBytes is the size from which the advice is worth asking.
#pragma once

#include <cstddef>

namespace os {

inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

}  // namespace os
