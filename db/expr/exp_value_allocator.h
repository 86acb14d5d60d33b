// The allocator of expression value buffers.  Nearly every buffer has the
// minimum capacity of a node (1,016 bytes); freed buffers of that size are kept
// per thread (up to a bound) and handed out again, which keeps parsing and
// folding, which make and drop many nodes, off the general allocator's slow
// paths.  Buffers of other sizes go straight to operator new and delete.
// Growing a buffer leaves the new bytes to its owner, which zeroes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace tarn {

inline constexpr std::size_t kPooledValueBytes = 1016;

void* AllocatePooledValueBuffer();
void FreePooledValueBuffer(void* p);

template <typename T>
struct TValueAllocator {
  using value_type = T;
  TValueAllocator() = default;
  template <typename U>
  TValueAllocator(const TValueAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) == kPooledValueBytes) return static_cast<T*>(AllocatePooledValueBuffer());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) == kPooledValueBytes) FreePooledValueBuffer(p);
    else ::operator delete(p);
  }
  // Default insertion leaves the bytes as they are: the owner sets them (one
  // memset instead of a loop of single-byte stores).
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  friend bool operator==(const TValueAllocator&, const TValueAllocator&) { return true; }
};

}  // namespace tarn
