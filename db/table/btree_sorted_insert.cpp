// TDataCursor: a batch of keys in ascending order inserted leaf by leaf.
//
// Inserted one by one, each key of a sorted batch descends from the root and
// searches every page on its way, though most land in the leaf the key
// before it landed in.  Here one descent serves a run of keys: it notes the
// smallest separator above the leaf that follows the chosen entries (a key
// up to it belongs to the leaf, as the one-key descent would choose), keeps
// the pages of its way pinned, and each next key of the run raises the
// counts of that way and goes into the leaf after the entry the key before
// it went to.  Keys that go between the same two entries of a leaf go in
// together, with one move of the entries after them.  A split, or a key past
// the leaf, ends the run; the next key descends again.  The index ends up as
// the one-key inserts leave it, entry for entry and count for count.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "db/table/data_cursor.h"
#include "db/table/descent_path.h"
#include "db/table/index_page.h"
#include "db/table/key_byte_order.h"
#include "db/table/page_search.h"
#include "db/table/put_off_keys.h"

namespace tarn {

namespace {

// The pages of one run's descent, root first, pinned until the run ends.
struct TRunPins {
  explicit TRunPins(TDataCursor* c) : cursor(c) {}
  ~TRunPins() {
    while (held > 0) cursor->ReleaseIndexPage(pages[--held]);
  }
  TRunPins(const TRunPins&) = delete;
  TRunPins& operator=(const TRunPins&) = delete;
  TDataCursor* cursor;
  std::array<TPage*, kMaxPathDepth> pages;
  int held = 0;
};

// The entries of the page below key, given that entries 1..at all are: the
// place after them.  The next key of a batch may lie many entries on (each
// commit interval's keys fall between the many an index already holds for
// the same value), so the steps from `at` double until one passes the key,
// and a binary search then finds the place between the last two.
int SortedRunSkipBelow(TPage* page, int at, const uint8_t* key, uint16_t length) {
  const int last = page->GetKeyCount();
  if (at >= last) return at;
  const TEntryProbe entry(page, last);
  int below = at;  // entries up to here are below the key
  int above = last;  // the place is at most here
  for (int step = 1; below < above; step *= 2) {
    const int probe = std::min(below + step, above);
    if (OrderKeyBytes(entry[probe], key, length) >= 0) {
      above = probe - 1;
      break;
    }
    below = probe;
  }
  while (below < above) {
    const int mid = below + (above - below + 1) / 2;
    if (OrderKeyBytes(entry[mid], key, length) < 0) below = mid;
    else above = mid - 1;
  }
  return below;
}

}  // namespace

void TDataCursor::InsertSortedKeys(const TActiveIndex& index, const TKeptKey* keys, std::size_t count) {
  // Byte order is the index's order only for keys that order as plain bytes;
  // a key that must be checked for its uniqueness or followed goes alone.
  if (!KeysOrderAsBytes(index) || insert_unique_ || track_insert_) {
    for (std::size_t i = 0; i < count; ++i) InsertIndexKey(index, keys[i].Key, keys[i].RecordNo);
    return;
  }
  for (std::size_t i = 0; i < count;) i += InsertLeafRun(index, keys + i, count - i);
}

std::size_t TDataCursor::InsertLeafRun(const TActiveIndex& index, const TKeptKey* keys, std::size_t count) {
  const int32_t root = GetRootPage(index.Number);
  if (root == 0) {
    InsertIndexKey(index, keys[0].Key, keys[0].RecordNo);
    return 1;
  }
  const uint16_t length = index.KeyLength;
  const TKeyByteOrder first(keys[0].Key, length);
  TDescentPath path;
  path.Start(root);
  TRunPins pins{this};
  // The smallest separator after a chosen entry: the leaf's keys go up to it.
  std::vector<uint8_t> bound;
  pins.pages[pins.held++] = LoadPathPage(index.Number, root);
  for (;;) {
    TPage* page = pins.pages[pins.held - 1];
    if (page->GetKeyCount() == 0) RaiseError(TARN_INDEXCORRUPT);
    bool equal = false;
    const int below = CountBelow(page, first, equal);
    if (page->IsLeaf()) {
      path.Deepest().Entry = below;
      break;
    }
    const int chosen = std::max(below, 1);
    path.Deepest().Entry = chosen;
    page->IncCount(chosen);
    if (chosen < page->GetKeyCount()) {
      const uint8_t* next = page->GetKey(chosen + 1);
      if (bound.empty() || OrderKeyBytes(next, bound.data(), length) < 0) bound.assign(next, next + length);
    }
    const int32_t child = page->GetValue(chosen);
    if (!path.Descend(child)) RaiseError(TARN_INDEXCORRUPT);
    TPage* below_page = LoadPathPage(index.Number, child);
    pins.pages[pins.held++] = below_page;
    if (below_page->GetKind() != pkInterior && below_page->GetKind() != pkLeaf) RaiseError(TARN_INDEXCORRUPT);
  }
  const int leaf = path.Depth - 1;
  TPage* page = pins.pages[leaf];
  // A leaf kept without compression takes a row of keys that go between the
  // same two entries in one move, while they do not fill it past its
  // capacity (a key-by-key insert would split it on the way).
  const bool rows = page->Compression() == 0 && page->GetPackedSize() == 0;
  std::size_t done = 0;
  for (;;) {
    // The keys from done on that go where keys[done] goes (its counts on the
    // way down raised already).
    std::size_t row = 1;
    // (A key that becomes the leaf's first entry goes alone: its separators
    // above change with it.)
    if (rows && path[leaf].Entry > 0) {
      const int at = path[leaf].Entry;
      const int last = page->GetKeyCount();
      const uint8_t* after = at < last ? page->GetKey(at + 1) : nullptr;
      const int capacity = page->Capacity();
      while (done + row < count && last + static_cast<int>(row) < capacity) {
        const uint8_t* key = keys[done + row].Key;
        if (!bound.empty() && OrderKeyBytes(key, bound.data(), length) > 0) break;
        if (after && OrderKeyBytes(after, key, length) < 0) break;
        ++row;
      }
    }
    if (row > 1) {
      int at = path[leaf].Entry;
      page->InsertBlankEntries(at, static_cast<int>(row));
      for (std::size_t i = 0; i < row; ++i)
        page->FillBlankEntry(at + static_cast<int>(i), keys[done + i].Key, keys[done + i].RecordNo);
      // The first key's counts were raised on its way down.
      for (int level = 0; level < leaf; ++level)
        pins.pages[level]->RaiseCount(path[level].Entry, static_cast<uint32_t>(row - 1));
      path[leaf].Entry = at + static_cast<int>(row) - 1;
      done += row;
      if (done == count) break;
    } else {
      const int entries = page->GetKeyCount();
      PageInsert(index, path, leaf, page, keys[done].Key, 0, keys[done].RecordNo);
      ++done;
      // A split moved entries (and maybe the way above): the next key descends.
      if (done == count || page->GetKeyCount() != entries + 1) break;
    }
    const uint8_t* key = keys[done].Key;
    if (!bound.empty() && OrderKeyBytes(key, bound.data(), length) > 0) break;
    // Above the key just inserted: its place is after the entries below it.
    path[leaf].Entry = SortedRunSkipBelow(page, path[leaf].Entry, key, length);
    for (int level = 0; level < leaf; ++level) pins.pages[level]->IncCount(path[level].Entry);
  }
  return done;
}

}  // namespace tarn
