// SortKeysByPrefix: orders keys that lie at a fixed distance from one
// another (a key at the start of each entry, other data after it) by their
// first 8 bytes read big-endian, each byte XORed with the caller's mask (0xFF
// turns a descending field's byte round), past a key shorter than 8 bytes
// zeros; keys of equal prefix, when longer than 8 bytes, by the caller's
// comparison of whole keys; equal keys keep their given order.  The mask and
// the comparison must agree: keys of different prefixes compare as their
// prefixes do.  The prefixes are sorted by radix (SortByPrefix), then each
// run of equal prefixes by the comparison; keys already in order are found
// in one pass and left as they are.  Index builds, bulk appends and the
// keys a statement put off use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarn {

// The keys: Count entries Stride bytes apart from Keys, each beginning with
// a key of Length bytes; the last entry may end with its key.
struct TStridedKeys {
  const uint8_t* Keys = nullptr;
  std::size_t Count = 0;
  std::size_t Stride = 0;
  uint16_t Length = 0;
};

// How keys order: the mask of each prefix byte and the comparison (below 0,
// 0 or above 0) of two whole keys, asked only about keys longer than 8 bytes
// whose prefixes are equal.  Keys that order as their bytes throughout, each
// XORed with its mask, give Masks, one per key byte: ties on a prefix are
// then settled by radix on the next 8 bytes, and so on, instead of by the
// comparison (keys sharing long beginnings, as numbered codes, otherwise
// fall to a comparison sort run by run).
struct TKeyPrefixOrder {
  uint8_t Invert[8] = {};
  std::function<int(const uint8_t* a, const uint8_t* b)> Compare;
  std::vector<uint8_t> Masks;
};

// order becomes the entry numbers (0 to Count - 1) in key order.
void SortKeysByPrefix(const TStridedKeys& keys, const TKeyPrefixOrder& how, std::vector<uint32_t>& order);

}  // namespace tarn
