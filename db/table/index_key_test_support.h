// Test keys for index pages: sorted, distinct keys of length k that share
// prefixes and end in zero runs, with (non-unique) a big-endian record number
// suffix that holds zeros too.  Random bodies draw every byte value or only
// the values 0 to 3, which make longer shared and zero runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tarn {

using TTestKey = std::vector<uint8_t>;

enum class TKeyBytes { Any, Few };

inline std::vector<TTestKey> SortedTestKeys(int k, bool unique, int count, unsigned seed, TKeyBytes bytes) {
  std::mt19937 rng(seed);
  std::vector<TTestKey> keys;
  const int body = unique ? k : k - 4;
  for (int i = 0; i < count; ++i) {
    TTestKey key(static_cast<std::size_t>(k), 0);
    const int used = std::max(1, static_cast<int>(rng() % static_cast<unsigned>(body + 1)));
    const int shared = static_cast<int>(rng() % static_cast<unsigned>(used));
    for (int j = 0; j < used; ++j)
      key[j] = j < shared ? static_cast<uint8_t>(0x41 + j % 3)
                          : static_cast<uint8_t>(bytes == TKeyBytes::Few ? rng() % 4 : rng());
    if (!unique) {
      const uint32_t id = static_cast<uint32_t>(i % 3 == 0 ? 256 * i : i + 1);
      for (int j = 0; j < 4; ++j) key[k - 4 + j] = static_cast<uint8_t>(id >> (24 - 8 * j));
    }
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace tarn
