/*
 * Turns numbers into byte strings that sort as the numbers do, reads them back, and offers the
 * compare, count, clear and scramble loops that work on bytes. The signed and floating encoders
 * adjust the unsigned bit pattern before PutBigEndian writes it; the decoders run GetBigEndian and
 * undo the adjustment, so an encoder and its decoder must change together.
 */
#include "db/engine/text/key_bytes.h"

#include <bit>
#include <cstring>
#include <limits>

namespace tarn {
namespace {

template <typename U>
void PutBigEndian(U v, std::uint8_t* dest) {
  // The top byte goes first: 0x01020304 is stored as 01 02 03 04 whatever the machine's own byte
  // order.
  for (std::size_t i = 0; i < sizeof(U); ++i)
    dest[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(U) - 1 - i)));
}

template <typename U>
U GetBigEndian(const std::uint8_t* src) {
  U v = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | src[i]);
  return v;
}

}  // namespace

void IntegerToKeyBytes(std::int32_t value, std::uint8_t* dest) {
  // With the sign bit flipped, -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00, so -1 sorts
  // first.
  PutBigEndian<std::uint32_t>(static_cast<std::uint32_t>(value) ^ 0x80000000u, dest);
}

void SmallIntToKeyBytes(std::int16_t value, std::uint8_t* dest) {
  PutBigEndian<std::uint16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u), dest);
}

void WordToKeyBytes(std::uint16_t value, std::uint8_t* dest) { PutBigEndian<std::uint16_t>(value, dest); }

void LargeIntToKeyBytes(std::int64_t value, std::uint8_t* dest) {
  PutBigEndian<std::uint64_t>(static_cast<std::uint64_t>(value) ^ 0x8000000000000000ull, dest);
}

void CurrencyToKeyBytes(std::int64_t raw_currency, std::uint8_t* dest) { LargeIntToKeyBytes(raw_currency, dest); }

void FloatToKeyBytes(double value, std::uint8_t* dest) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (value == 0.0) bits = 0;  // -0.0 and 0.0 share one key
  // Inverting a negative also reverses the order of magnitudes: -2.0 (C000...) gives 3FFF... and
  // -1.0 (BFF0...) gives 400F..., so -2.0 sorts below -1.0, and both sort below 1.0 at BFF0....
  if (bits & 0x8000000000000000ull)
    bits = ~bits;
  else
    bits |= 0x8000000000000000ull;
  PutBigEndian<std::uint64_t>(bits, dest);
}

std::int32_t IntegerFromKeyBytes(const std::uint8_t* src) {
  return static_cast<std::int32_t>(GetBigEndian<std::uint32_t>(src) ^ 0x80000000u);
}

std::int16_t SmallIntFromKeyBytes(const std::uint8_t* src) {
  return static_cast<std::int16_t>(GetBigEndian<std::uint16_t>(src) ^ 0x8000u);
}

std::uint16_t WordFromKeyBytes(const std::uint8_t* src) { return GetBigEndian<std::uint16_t>(src); }

std::int64_t LargeIntFromKeyBytes(const std::uint8_t* src) {
  return static_cast<std::int64_t>(GetBigEndian<std::uint64_t>(src) ^ 0x8000000000000000ull);
}

std::int64_t CurrencyFromKeyBytes(const std::uint8_t* src) { return LargeIntFromKeyBytes(src); }

double FloatFromKeyBytes(const std::uint8_t* src) {
  std::uint64_t bits = GetBigEndian<std::uint64_t>(src);
  // A set top bit marks a value that was not negative, since the encoder sets it for those and
  // clears it for negatives.
  if (bits & 0x8000000000000000ull)
    bits &= ~0x8000000000000000ull;
  else
    bits = ~bits;
  return std::bit_cast<double>(bits);
}

std::int32_t NegateInteger(std::int32_t value) {
  // Negating the minimum would overflow a signed integer, which is undefined.
  if (value == std::numeric_limits<std::int32_t>::min()) return value;
  return -value;
}

int CompareKeyBytes(const void* left, const void* right, std::uint16_t count, bool descending) {
  if (left == nullptr) return 1;
  int result = 0;
  if (count > 0) {
    int c = std::memcmp(left, right, count);
    // memcmp promises only a sign, so the result is cut to -1, 0 or 1 before it may be negated.
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return descending ? -result : result;
}

int CommonPrefixLength(const void* a, const void* b, int count) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  int limit = count < 254 ? count : 254;
  int n = 0;
  while (n < limit && pa[n] == pb[n]) ++n;
  return n;
}

int CountTrailingZeroBytes(const void* last, int count) {
  const auto* p = static_cast<const std::uint8_t*>(last);
  int limit = count < 254 ? count : 254;
  int n = 0;
  while (n < limit && *(p - n) == 0) ++n;
  return n;
}

void ClearBytes(void* buffer, std::uint8_t count) {
  if (count > 0) std::memset(buffer, 0, count);
}

void XorScrambleBuffer(void* buffer, std::uint32_t length, std::uint8_t seed1, std::uint8_t seed2) {
  if ((length & 0xFFFFu) == 0) return;
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uint8_t low = seed1;
  std::uint8_t high = seed2;
  for (std::uint32_t i = 0; i < length; ++i) {
    // With seeds 1 and 5 the first byte is XORed with 1 ^ 5 = 4 and the second with 2 ^ 4 = 6;
    // both counters wrap at 256.
    p[i] = static_cast<std::uint8_t>(p[i] ^ low ^ high);
    ++low;
    --high;
  }
}

}  // namespace tarn
