// TUnfilledAllocator: an allocator whose vectors leave the elements a resize
// adds default-initialised (unset for bytes), for buffers that are written
// whole right after they grow (gathered index keys), where the zero fill of
// a plain vector was a large share of the work.  Buffers of 2 MiB or more
// come from os::AllocateLargeBlock (huge pages where the system allows), as
// first touching them page by page was another large share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/os/large_block.h"

namespace tarn {

template <typename T>
class TUnfilledAllocator {
 public:
  using value_type = T;
  TUnfilledAllocator() noexcept = default;
  template <typename U>
  TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) >= os::kLargeBlockBytes) return static_cast<T*>(os::AllocateLargeBlock(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= os::kLargeBlockBytes) os::FreeLargeBlock(p, n * sizeof(T));
    else std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  template <typename U>
  bool operator==(const TUnfilledAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace tarn
