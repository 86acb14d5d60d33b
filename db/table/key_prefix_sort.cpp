#include "db/table/key_prefix_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "db/table/prefix_radix_sort.h"
#include "db/table/unfilled_allocator.h"

namespace tarn {

namespace {

// Each entry's prefix: one big-endian load of its key's first 8 bytes where
// 8 bytes lie within the keys (those past a shorter key cut off), the last
// short keys byte by byte.
void MakePrefixes(const TStridedKeys& keys, const uint8_t (&invert)[8], TPrefixEntry* out) {
  const uint16_t length = keys.Length;
  uint64_t flip = 0;
  for (uint8_t m : invert) flip = (flip << 8) | m;
  const uint64_t kept = length >= 8 ? ~uint64_t{0} : length == 0 ? 0 : ~uint64_t{0} << (8 * (8 - length));
  flip &= kept;
  // Bytes that may be read: up to the end of the last key.
  const std::size_t bytes = (keys.Count - 1) * keys.Stride + length;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little)
    for (; i < keys.Count && i * keys.Stride + 8 <= bytes; ++i) {
      uint64_t p;
      std::memcpy(&p, keys.Keys + i * keys.Stride, sizeof p);
      out[i] = {(__builtin_bswap64(p) & kept) ^ flip, static_cast<uint32_t>(i)};
    }
  for (; i < keys.Count; ++i) {
    const uint8_t* k = keys.Keys + i * keys.Stride;
    uint64_t p = 0;
    for (uint32_t b = 0; b < 8; ++b) p = (p << 8) | (b < length ? static_cast<uint8_t>(k[b] ^ invert[b]) : 0u);
    out[i] = {p, static_cast<uint32_t>(i)};
  }
}

// The 8 key bytes from `from` on (zeros past the key), each XORed with its
// mask, read big-endian.
uint64_t ChunkAt(const uint8_t* key, uint16_t length, const std::vector<uint8_t>& masks, uint32_t from) {
  uint64_t p = 0;
  for (uint32_t b = from; b < from + 8; ++b) p = (p << 8) | (b < length ? static_cast<uint8_t>(key[b] ^ masks[b]) : 0u);
  return p;
}

// Entries whose keys share their bytes before `from`, put in the order of
// the bytes from there on, equal keys in their given order.
void SortRunByBytes(TPrefixEntry* first, TPrefixEntry* last, const TStridedKeys& keys,
                    const std::vector<uint8_t>& masks, uint32_t from) {
  if (from >= keys.Length || last - first < 2) return;
  for (TPrefixEntry* e = first; e != last; ++e)
    e->Prefix = ChunkAt(keys.Keys + std::size_t{e->Index} * keys.Stride, keys.Length, masks, from);
  SortByPrefix(first, static_cast<std::size_t>(last - first));
  for (TPrefixEntry* run = first; run != last;) {
    TPrefixEntry* end = run + 1;
    while (end != last && end->Prefix == run->Prefix) ++end;
    SortRunByBytes(run, end, keys, masks, from + 8);
    run = end;
  }
}

}  // namespace

void SortKeysByPrefix(const TStridedKeys& keys, const TKeyPrefixOrder& how, std::vector<uint32_t>& order) {
  const std::size_t count = keys.Count;
  order.resize(count);
  if (count <= 1) {
    order.assign(count, 0);
    return;
  }
  // Every entry is written before it is read: no zero fill of the array.
  std::vector<TPrefixEntry, TUnfilledAllocator<TPrefixEntry>> entries(count);
  TPrefixEntry* const first = entries.data();
  TPrefixEntry* const last = first + count;
  MakePrefixes(keys, how.Invert, first);
  const bool ties = keys.Length > 8;
  const auto key_of = [&](uint32_t i) { return keys.Keys + std::size_t{i} * keys.Stride; };
  const auto before = [&](const TPrefixEntry& a, const TPrefixEntry& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    if (ties) {
      const int c = how.Compare(key_of(a.Index), key_of(b.Index));
      if (c != 0) return c < 0;
    }
    return a.Index < b.Index;
  };
  // Keys gathered in their index's order (the index a rebuild copied the
  // records by) are already sorted: one pass finds it instead of a sort.
  if (!std::is_sorted(first, last, before)) {
    // By prefix, equal prefixes in their given order; only keys longer than
    // their prefix have ties left to settle on the whole key.
    SortByPrefix(first, count);
    if (ties)
      for (TPrefixEntry* run = first; run != last;) {
        TPrefixEntry* end = run + 1;
        while (end != last && end->Prefix == run->Prefix) ++end;
        if (end - run > 1) {
          if (how.Masks.size() >= keys.Length) SortRunByBytes(run, end, keys, how.Masks, 8);
          else std::sort(run, end, before);
        }
        run = end;
      }
  }
  for (std::size_t i = 0; i < count; ++i) order[i] = first[i].Index;
}

}  // namespace tarn
