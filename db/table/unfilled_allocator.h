// TUnfilledAllocator: an allocator whose vectors leave the elements a resize
// adds default-initialised (unset for bytes), for buffers that are written
// whole right after they grow (gathered index keys), where the zero fill of
// a plain vector was a large share of the work.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace tarn {

template <typename T>
class TUnfilledAllocator {
 public:
  using value_type = T;
  TUnfilledAllocator() noexcept = default;
  template <typename U>
  TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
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
