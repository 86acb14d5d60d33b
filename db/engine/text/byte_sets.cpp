/*
 * Tests and changes single bits through unsigned copies of the value, converts between character
 * sets and strings, and steps a counter without signed overflow.
 */
#include "db/engine/text/byte_sets.h"

#include <limits>

namespace tarn {

bool IsBitSet(std::int32_t value, int n) {
  return ((static_cast<std::uint32_t>(value) >> (static_cast<unsigned>(n) % 32u)) & 1u) != 0;
}

// Bit 33 means bit 1, and -1 means bit 31.
void SetBitState(std::int32_t& value, int n, bool on) {
  const std::uint32_t mask = 1u << (static_cast<unsigned>(n) % 32u);
  std::uint32_t v = static_cast<std::uint32_t>(value);
  v = on ? (v | mask) : (v & ~mask);
  value = static_cast<std::int32_t>(v);
}

std::string ByteSetToString(const TCharSet& set) {
  std::string out;
  for (int c = 1; c < 256; ++c)
    if (set.Contains(static_cast<std::uint8_t>(c))) out.push_back(static_cast<char>(c));
  return out;
}

TCharSet StringToByteSet(std::string_view text) {
  TCharSet set;
  for (char c : text) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

// The maximum is tested first because adding 1 to it would be undefined.
std::int32_t IncrementWrapping(std::int32_t n) {
  return n == std::numeric_limits<std::int32_t>::max() ? 1 : n + 1;
}

}  // namespace tarn
