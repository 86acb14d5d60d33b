// The order of index keys as unsigned bytes, the sign memcmp gives, for the
// searches of a descent that compare every probed entry with one key.
//
// OrderKeyBytes compares two keys of `length` bytes in place, a word at a
// time.  TKeyByteOrder holds one key and orders entries against it: the
// key's first eight bytes (all of a shorter key) are read once, big-endian,
// so a probe costs a load, a swap and a compare unless those bytes tie.  It
// reads eight bytes at every entry it is given: entries of an index page in
// memory are wider than that (key, value, count and compression bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn {

// -1, 0 or 1 as the first differing byte of a and b orders them.  Its loops
// made the compiler keep it out of line, a call per probe of every page
// descended through: it is always inlined.
[[gnu::always_inline]] inline int OrderKeyBytes(const uint8_t* a, const uint8_t* b, std::size_t length) {
  const auto order = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  for (; length >= 8; a += 8, b += 8, length -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return order(__builtin_bswap64(x), __builtin_bswap64(y));
  }
  if (length >= 4) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    if (x != y) return order(__builtin_bswap32(x), __builtin_bswap32(y));
    a += 4;
    b += 4;
    length -= 4;
  }
  if (length >= 2) {
    uint16_t x, y;
    std::memcpy(&x, a, 2);
    std::memcpy(&y, b, 2);
    if (x != y) return order(__builtin_bswap16(x), __builtin_bswap16(y));
    a += 2;
    b += 2;
    length -= 2;
  }
  return length != 0 ? order(a[0], b[0]) : 0;
}

class TKeyByteOrder {
 public:
  TKeyByteOrder(const uint8_t* key, std::size_t length)
      : key_(key), length_(length), mask_(length >= 8 ? ~uint64_t{0} : length == 0 ? 0 : ~(~uint64_t{0} >> (8 * length))) {
    uint8_t head[8] = {};
    std::memcpy(head, key, length < 8 ? length : 8);
    head_ = Head(head);
  }
  // The order of an entry's key (at least eight readable bytes) against the key.
  [[gnu::always_inline]] int operator()(const uint8_t* entry) const {
    const uint64_t x = Head(entry);
    if (x != head_) return x < head_ ? -1 : 1;
    return length_ > 8 ? OrderKeyBytes(entry + 8, key_ + 8, length_ - 8) : 0;
  }

 private:
  // The first eight bytes as one big-endian number, cut to the key's length.
  uint64_t Head(const uint8_t* bytes) const {
    uint64_t x;
    std::memcpy(&x, bytes, 8);
    return __builtin_bswap64(x) & mask_;
  }

  const uint8_t* key_;
  std::size_t length_;
  uint64_t mask_;
  uint64_t head_ = 0;
};

}  // namespace tarn
