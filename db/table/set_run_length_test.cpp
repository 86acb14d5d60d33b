#include "db/table/set_run_length.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarn {
namespace {

// The run by its rule, record by record: from `at` on while the next set
// record lies within kReadOnGap, counting `at`, at most limit.
uint32_t RunByRule(const std::vector<int32_t>& records, int32_t size, int32_t at, uint32_t limit, bool forward) {
  std::vector<bool> set(static_cast<std::size_t>(size) + 1, false);
  for (const int32_t r : records) set[static_cast<std::size_t>(r)] = true;
  const int32_t first = at;
  for (;;) {
    int32_t next = 0;
    for (int32_t r = forward ? at + 1 : at - 1; r >= 1 && r <= size; r += forward ? 1 : -1)
      if (set[static_cast<std::size_t>(r)]) {
        next = r;
        break;
      }
    if (next == 0 || std::abs(next - at) > kReadOnGap) break;
    at = next;
    if (static_cast<uint32_t>(std::abs(at - first)) + 1 >= limit) return limit;
  }
  return static_cast<uint32_t>(std::abs(at - first)) + 1;
}

struct TRunCase {
  std::string name;
  std::vector<int32_t> records;
};

// A set of a few records (kept as a list) and the same records kept as
// words give the rule's run from every place, in both directions, for
// limits that cut it and limits that do not.
TEST(SetRunLengthTest, AListedSetAndItsWordsGiveTheRunOfTheRule) {
  constexpr int32_t kSize = 20000;
  std::vector<int32_t> spread;
  for (int32_t r = 1000; r < 1400; r += 7) spread.push_back(r);
  std::vector<int32_t> gaps = {5000, 5001, 5002, 5002 + kReadOnGap, 5003 + 2 * kReadOnGap + 1, 5100};
  std::vector<int32_t> ends = {1, 2, 3, kSize - 2, kSize};
  const std::vector<TRunCase> cases = {
      {"consecutive", {100, 101, 102, 103, 104, 105, 106, 107}},
      {"one record", {777}},
      {"every seventh", spread},
      {"gaps at and past the reach", gaps},
      {"both ends of the table", ends},
  };
  for (const TRunCase& c : cases) {
    TRecordsBitmap listed, words;
    listed.SetSize(kSize);
    words.SetSize(kSize);
    for (const int32_t r : c.records) {
      listed.SetRecord(r);
      words.SetRecord(r);
    }
    words.Bits();  // kept as words from here on
    ASSERT_TRUE(listed.IsListed()) << c.name;
    ASSERT_FALSE(words.IsListed()) << c.name;
    std::vector<int32_t> places = {1, kSize};
    for (const int32_t r : c.records)
      for (const int32_t d : {-kReadOnGap - 1, -1, 0, 1, kReadOnGap + 1})
        if (r + d >= 1 && r + d <= kSize) places.push_back(r + d);
    for (const int32_t at : places)
      for (const uint32_t limit : {1u, 2u, 5u, 64u, 100000u})
        for (const TReadDirection direction : {TReadDirection::Forward, TReadDirection::Backward}) {
          const bool forward = direction == TReadDirection::Forward;
          const uint32_t expected = RunByRule(c.records, kSize, at, limit, forward);
          EXPECT_EQ(SetRunLength(listed, at, limit, direction), expected)
              << c.name << " at " << at << " limit " << limit << (forward ? " forward" : " backward");
          EXPECT_EQ(SetRunLength(words, at, limit, direction), expected)
              << c.name << " at " << at << " limit " << limit << (forward ? " forward" : " backward");
        }
  }
}

}  // namespace
}  // namespace tarn
