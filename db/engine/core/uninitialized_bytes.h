// TUninitializedBytes: a byte vector whose growth leaves the new bytes
// uninitialised, for buffers that a read fills at once (a resize to n
// costs no zero-fill of n bytes).  Values given explicitly (a count and a
// value, a range, push_back) are written as usual.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarn {

template <typename T>
class TDefaultInitAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = TDefaultInitAllocator<U>;
  };
  TDefaultInitAllocator() noexcept = default;
  template <typename U>
  TDefaultInitAllocator(const TDefaultInitAllocator<U>&) noexcept {}
  // Value-initialisation (what resize does) becomes default-initialisation.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using TUninitializedBytes = std::vector<uint8_t, TDefaultInitAllocator<uint8_t>>;

}  // namespace tarn
