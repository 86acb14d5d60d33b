// The journal checksum against zlib's crc32: equal values for every length
// around the widths the fast code folds by, at every alignment, and when a
// running value is carried on.
#include "db/engine/codec/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace tarn {
namespace {

uint32_t ZlibCrc(uint32_t crc, const uint8_t* data, std::size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

TEST(Crc32Test, EqualsZlibForEveryLengthAndAlignment) {
  std::mt19937 rng(5);
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  for (std::size_t size : {0u, 1u, 3u, 15u, 16u, 17u, 31u, 32u, 63u, 64u, 65u, 127u, 128u, 255u, 256u,
                           1000u, 4095u, 4096u, 4097u, 65536u, 65537u}) {
    for (std::size_t offset : {0u, 1u, 3u, 7u, 8u}) {
      const uint8_t* p = bytes.data() + offset;
      EXPECT_EQ(Crc32(p, size), ZlibCrc(0, p, size)) << size << " at " << offset;
    }
  }
}

TEST(Crc32Test, ARunningValueCarriesOnAsZlibs) {
  std::vector<uint8_t> bytes(9000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  uint32_t ours = 0, theirs = 0;
  for (std::size_t at = 0, part = 1; at < bytes.size(); at += part, part = part * 3 + 1) {
    const std::size_t n = std::min(part, bytes.size() - at);
    ours = Crc32(ours, bytes.data() + at, n);
    theirs = ZlibCrc(theirs, bytes.data() + at, n);
    ASSERT_EQ(ours, theirs) << at;
  }
  EXPECT_EQ(ours, Crc32(bytes.data(), bytes.size()));
  // The check value of the polynomial.
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(digits, sizeof digits), 0xCBF43926u);
}

}  // namespace
}  // namespace tarn
