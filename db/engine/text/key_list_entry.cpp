/*
 * Clamps the compared length to the bytes the entry holds, so its cursor is not asked to read past
 * Key, then ranks an equal but shorter key first.
 */
#include "db/engine/text/key_list_entry.h"

#include <algorithm>

namespace tarn {

int CompareKeyEntry(const TKeyListEntry& entry, const std::uint8_t* key) {
  const std::uint16_t length = entry.Cursor->CurrentKeyLength();
  const std::uint16_t held =
      static_cast<std::uint16_t>(std::min<std::size_t>(length, entry.Key.size()));
  const int c = entry.Cursor->CompareKeys(entry.Key.data(), key, held);
  if (c != 0 || held == length) return c;
  return -1;
}

}  // namespace tarn
