/*
 * Compares SortByPrefix with std::stable_sort on generated prefixes, with lengths on both sides of
 * the point where the radix passes take over.
 */
#include "db/table/prefix_radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace {

// Each case makes the prefix of entry i; the sort must give what a stable
// comparison sort by prefix gives (equal prefixes in index order).
TEST(PrefixRadixSortTest, OrdersByPrefixKeepingTheOrderOfEqualPrefixes) {
  // The fixed seed repeats the same data in every run. The cases draw from one generator in turn,
  // so adding or moving one changes the data of those after it.
  std::mt19937_64 random(20261213);
  struct TCase {
    std::string Name;
    std::size_t Count;
    std::function<uint64_t(std::size_t)> Prefix;
  };
  // The shapes aim at skipped passes. "All equal" skips all six; the cases with one differing
  // digit run a single pass, which leaves the result in the scratch array to be copied back.
  // Shifting by 55 reaches the ninth-highest bit and up, where the last digit lies, and values
  // below 300 fit its 9 bits.
  const std::vector<TCase> cases = {
      {"random, long", 200000, [&](std::size_t) { return random(); }},
      {"random, shorter than a radix sort is worth", 1000, [&](std::size_t) { return random(); }},
      {"a few values, many ties", 50000, [&](std::size_t) { return random() % 7 << 40; }},
      {"only the top digit differs", 30000, [&](std::size_t) { return (random() % 300) << 55; }},
      {"only the lowest digit differs", 30000, [&](std::size_t) { return 0xABCDEF0000000000u | (random() % 2048); }},
      {"descending", 40000, [](std::size_t i) { return ~uint64_t{i}; }},
      {"ascending", 40000, [](std::size_t i) { return uint64_t{i} * 977; }},
      {"all equal", 10000, [](std::size_t) { return uint64_t{42}; }},
      {"one entry", 1, [](std::size_t) { return uint64_t{5}; }},
      {"none", 0, [](std::size_t) { return uint64_t{0}; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TPrefixEntry> entries(c.Count);
    // Index records the starting position, so a swap of equal prefixes shows up below.
    for (std::size_t i = 0; i < c.Count; ++i) entries[i] = {c.Prefix(i), static_cast<uint32_t>(i)};
    std::vector<TPrefixEntry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TPrefixEntry& a, const TPrefixEntry& b) { return a.Prefix < b.Prefix; });
    SortByPrefix(entries.data(), entries.size());
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ASSERT_EQ(entries[i].Prefix, expected[i].Prefix) << "at " << i;
      ASSERT_EQ(entries[i].Index, expected[i].Index) << "at " << i;
    }
  }
}

}  // namespace
}  // namespace tarn
