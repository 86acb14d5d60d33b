// Both byte orders of keys give memcmp's sign for every key length, keys
// that tie over their first eight bytes included, and a key shorter than
// eight bytes ignores the bytes that follow an entry's key.
#include "db/table/key_byte_order.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarn {
namespace {

int Sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

TEST(KeyByteOrderTest, OrdersAsMemcmpForEveryLength) {
  std::mt19937 rng(20261215u);
  for (std::size_t length = 1; length <= 24; ++length) {
    SCOPED_TRACE(length);
    for (int round = 0; round < 400; ++round) {
      // An entry as a page holds it: the key, then ten bytes of value, count
      // and compression that must not take part.
      std::vector<uint8_t> key(length), entry(length + 10);
      for (auto& b : key) b = static_cast<uint8_t>(rng());
      for (auto& b : entry) b = static_cast<uint8_t>(rng());
      // Most rounds share a prefix (to every length), so ties over the
      // first eight bytes and equal keys are met as often as differences.
      const std::size_t shared = round % 4 == 0 ? 0 : rng() % (length + 1);
      std::copy(key.begin(), key.begin() + shared, entry.begin());
      if (shared < length && round % 8 == 1) entry[shared] = static_cast<uint8_t>(key[shared] ^ 0x80);
      const int expected = Sign(std::memcmp(entry.data(), key.data(), length));
      EXPECT_EQ(TKeyByteOrder(key.data(), length)(entry.data()), expected);
      EXPECT_EQ(OrderKeyBytes(entry.data(), key.data(), length), expected);
    }
  }
}

}  // namespace
}  // namespace tarn
