// Binary searches over the entries of one index page, for the descents that
// compare every probed entry with one key (a TKeyByteOrder, or a lambda over
// the cursor's CompareKeys).  They run at every probe of every level a
// search, insert or delete descends through, so they are always inlined with
// their comparison, and they address the entries from the first one by the
// page's fixed entry width (the distance from the first entry to the second)
// instead of asking the page for each.  Entries are numbered from 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "db/table/index_page.h"

namespace tarn {

// Entry k of a page, from its first entry and its entry width.
struct TEntryProbe {
  const uint8_t* first;
  std::ptrdiff_t stride;
  explicit TEntryProbe(TPage* page, int count)
      : first(page->GetKey(1)), stride(count > 1 ? page->GetKey(2) - first : 0) {}
  const uint8_t* operator[](int k) const { return first + (k - 1) * stride; }
};

// The first of count entries not below the key (count + 1 when every entry
// is below), and whether it equals the key.
template <typename TCompare>
[[gnu::always_inline]] inline int FirstNotBelow(TPage* page, int count, const TCompare& cmp, bool& equal) {
  const TEntryProbe entry(page, count);
  int lo = 1, hi = count;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (cmp(entry[mid]) < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  equal = lo <= count && cmp(entry[lo]) == 0;
  return lo;
}

// Entries of a page below the key (an equal key stops the count there and
// sets equal).  A key above the page's last entry, as keys arriving in order
// are, is counted with that one comparison: the search would end past the
// last entry too.
template <typename TCompare>
[[gnu::always_inline]] inline int CountBelow(TPage* page, const TCompare& cmp, bool& equal) {
  equal = false;
  const int count = page->GetKeyCount();
  if (count == 0) return 0;
  if (cmp(page->GetKey(count)) < 0) return count;
  const TEntryProbe entry(page, count);
  int lo = 1, hi = count;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = cmp(entry[mid]);
    if (c < 0) lo = mid + 1;
    else if (c > 0) hi = mid - 1;
    else {
      equal = true;
      return mid - 1;
    }
  }
  return lo - 1;
}

// The last entry of a page not above the key (entry 1 when all are above).
template <typename TCompare>
[[gnu::always_inline]] inline int LastNotAbove(TPage* page, const TCompare& cmp) {
  const int count = page->GetKeyCount();
  if (count == 0) return 1;
  const TEntryProbe entry(page, count);
  int lo = 1, hi = count;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (cmp(entry[mid]) <= 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return std::max(hi, 1);
}

}  // namespace tarn
