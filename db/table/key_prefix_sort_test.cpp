#include "db/table/key_prefix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace {

// How a case compares whole keys; each agrees with the prefix on keys of
// different prefixes.
enum class TTieBreak {
  Bytes,         // byte by byte, each byte XORed with the case's mask
  TailBackwards  // the first 8 bytes so, the rest from the last byte back
};

struct TPrefixSortCase {
  std::string Name;
  std::size_t Count;
  uint16_t Length;
  std::size_t Extra;                  // bytes after each key but the last (a record number)
  std::pair<uint16_t, uint16_t> Down;  // the key bytes [first, second) of a descending field
  TTieBreak Tie;
  // Writes the key of entry i (Length bytes).
  std::function<void(std::size_t i, uint8_t* key)> Fill;
};

// Each case's keys sorted must come out as std::stable_sort orders them by
// the case's comparison: equal keys in their given order, the bytes after a
// key (and past a short key) never read into the order.
TEST(KeyPrefixSortTest, OrdersLikeAStableSortByTheCallersComparison) {
  std::mt19937 random(20261216);
  const auto bytes_from = [&random](int alphabet) {
    return [&random, alphabet](std::size_t, uint8_t* key, uint16_t length) {
      for (uint16_t b = 0; b < length; ++b) key[b] = static_cast<uint8_t>(random() % alphabet * (256 / alphabet));
    };
  };
  const auto any = bytes_from(256);
  const auto few = bytes_from(3);
  const auto same_head = [&random](std::size_t, uint8_t* key, uint16_t length) {
    for (uint16_t b = 0; b < length; ++b)
      key[b] = b < 8 ? static_cast<uint8_t>(0xA0 + b) : static_cast<uint8_t>(random() % 4);
  };
  const auto long_head = [&random](std::size_t, uint8_t* key, uint16_t length) {
    for (uint16_t b = 0; b < length; ++b)
      key[b] = b < 19 ? static_cast<uint8_t>('K') : static_cast<uint8_t>('0' + random() % 3);
  };
  // A number of entry i big-endian in the key's first four bytes, zeros after.
  const auto numbered = [](std::function<std::size_t(std::size_t)> number) {
    return [number](std::size_t i, uint8_t* key, uint16_t length) {
      std::fill(key, key + length, uint8_t{0});
      const std::size_t n = number(i);
      for (int b = 0; b < 4 && b < length; ++b) key[b] = static_cast<uint8_t>(n >> (8 * (3 - b)));
    };
  };
  const auto sized = [](uint16_t length, auto fill) {
    return [length, fill](std::size_t i, uint8_t* key) { fill(i, key, length); };
  };
  const std::vector<TPrefixSortCase> cases = {
      {"none", 0, 12, 4, {0, 0}, TTieBreak::Bytes, sized(12, any)},
      {"one key", 1, 12, 4, {0, 0}, TTieBreak::Bytes, sized(12, any)},
      {"two keys out of order", 2, 9, 0, {0, 0}, TTieBreak::Bytes,
       sized(9, numbered([](std::size_t i) { return 9 - i; }))},
      {"keys of no bytes keep their order", 50, 0, 4, {0, 0}, TTieBreak::Bytes, sized(0, any)},
      {"one-byte keys with a record number after each", 3000, 1, 4, {0, 0}, TTieBreak::Bytes, sized(1, any)},
      {"five-byte keys, many repeats, radix sized", 20000, 5, 4, {0, 0}, TTieBreak::Bytes, sized(5, few)},
      {"five-byte descending keys", 9000, 5, 0, {0, 5}, TTieBreak::Bytes, sized(5, any)},
      {"seven-byte keys ending the array", 6000, 7, 0, {2, 7}, TTieBreak::Bytes, sized(7, few)},
      {"eight-byte keys", 10000, 8, 4, {0, 0}, TTieBreak::Bytes, sized(8, few)},
      {"nine-byte keys, the last byte decides ties", 10000, 9, 4, {0, 0}, TTieBreak::Bytes, sized(9, few)},
      {"equal prefixes, ties settled on the rest", 7000, 20, 4, {0, 0}, TTieBreak::Bytes, sized(20, same_head)},
      {"equal prefixes, the caller's own tie order", 7000, 20, 4, {0, 0}, TTieBreak::TailBackwards,
       sized(20, same_head)},
      {"a descending field across the prefix's end", 12000, 16, 0, {5, 12}, TTieBreak::Bytes, sized(16, few)},
      {"keys sharing their first 19 bytes", 9000, 30, 4, {0, 0}, TTieBreak::Bytes, sized(30, long_head)},
      {"random long keys, small count", 300, 24, 4, {1, 3}, TTieBreak::TailBackwards, sized(24, any)},
      {"already in order", 10000, 12, 4, {0, 0}, TTieBreak::Bytes,
       sized(12, numbered([](std::size_t i) { return i; }))},
      {"in reverse order", 10000, 12, 4, {0, 0}, TTieBreak::Bytes,
       sized(12, numbered([](std::size_t i) { return 10000 - i; }))},
      {"ascending numbers under a descending field", 5000, 6, 4, {0, 6}, TTieBreak::Bytes,
       sized(6, numbered([](std::size_t i) { return i / 3; }))},
  };
  for (const TPrefixSortCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t stride = c.Length + c.Extra;
    // Exactly as many bytes as the keys need: a read past the last key is a
    // fault under the sanitizers.
    std::vector<uint8_t> keys(c.Count == 0 ? 0 : (c.Count - 1) * stride + c.Length);
    for (std::size_t i = 0; i < c.Count; ++i) {
      c.Fill(i, keys.data() + i * stride);
      if (i + 1 < c.Count)
        for (std::size_t b = c.Length; b < stride; ++b) keys[i * stride + b] = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> mask(c.Length, 0);
    for (uint16_t b = c.Down.first; b < c.Down.second; ++b) mask[b] = 0xFF;
    const uint16_t length = c.Length;
    const auto compare = [&mask, length, tie = c.Tie](const uint8_t* a, const uint8_t* b) {
      const auto byte = [&](uint16_t at) { return (a[at] ^ mask[at]) - (b[at] ^ mask[at]); };
      for (uint16_t at = 0; at < length && at < 8; ++at)
        if (const int d = byte(at); d != 0) return d;
      for (uint16_t n = 8; n < length; ++n)
        if (const int d = byte(tie == TTieBreak::Bytes ? n : static_cast<uint16_t>(length + 7 - n)); d != 0) return d;
      return 0;
    };
    std::vector<uint32_t> expected(c.Count);
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      return compare(keys.data() + a * stride, keys.data() + b * stride) < 0;
    });
    // Keys that order as their masked bytes are sorted so by the masks as
    // well, ties settled by radix instead of the comparison.
    for (const bool by_masks : {false, true}) {
      if (by_masks && c.Tie != TTieBreak::Bytes) continue;
      SCOPED_TRACE(by_masks ? "by the masks" : "by the comparison");
      TKeyPrefixOrder how;
      std::copy(mask.begin(), mask.begin() + std::min<std::size_t>(mask.size(), 8), how.Invert);
      how.Compare = compare;
      if (by_masks) how.Masks = mask;
      std::vector<uint32_t> order = {7, 7, 7};  // what was there before is not kept
      SortKeysByPrefix({.Keys = keys.data(), .Count = c.Count, .Stride = stride, .Length = c.Length}, how, order);
      ASSERT_EQ(order.size(), expected.size());
      for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], expected[i]) << "at " << i;
    }
  }
}

}  // namespace
}  // namespace tarn
