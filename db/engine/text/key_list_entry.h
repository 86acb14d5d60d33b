// Entries of a cursor's filter key list and their comparison.
//
// The list holds the keys of the visible records of one index; each entry keeps
// its key bytes and the cursor whose index orders them.  The cursor belongs to
// a higher layer: the engine only declares what a comparison needs of it, and
// the cursor implements TKeyOrder.  CompareKeyEntry answers -1, 0 or 1 for the
// entry's key against a key, compared by the entry's own cursor over that
// cursor's current key length.  An entry holding fewer bytes than that length
// compares over the bytes it has and, when they are equal, sorts first.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TKeyOrder {
 public:
  virtual ~TKeyOrder() = default;
  // The key length of the index the cursor works on now.
  virtual std::uint16_t CurrentKeyLength() const = 0;
  // -1, 0 or 1: left against right over length bytes in the index's order.
  virtual int CompareKeys(const std::uint8_t* left, const std::uint8_t* right,
                          std::uint16_t length) const = 0;
};

struct TKeyListEntry {
  const TKeyOrder* Cursor = nullptr;
  std::vector<std::uint8_t> Key;
};

// key holds at least the cursor's current key length in bytes.
int CompareKeyEntry(const TKeyListEntry& entry, const std::uint8_t* key);

}  // namespace tarn
