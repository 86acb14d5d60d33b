// TDataCursor: inserting, deleting and replacing keys of the active index.
//
// An insert or delete descends once, noting its way in a TDescentPath (the
// page and the chosen entry of every level), and the page updates below it
// walk that path upwards by level.  Splits insert their new separator after
// the entry that was chosen (also when the new key sorts below every
// separator), so the new page always lands to the right of the page it came
// from.  Separators stay equal to their child's first key and internal
// counts to the leaf entries below.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/descent_path.h"
#include "db/table/index_page.h"
#include "db/table/key_byte_order.h"
#include "db/table/page_search.h"

namespace tarn {

namespace {
struct TPinned {
  TDataCursor* cursor;
  TPage* page = nullptr;
  ~TPinned() { cursor->ReleaseIndexPage(page); }
};

// The interior pages of a descent, root first, pinned until released.
struct TPathPins {
  explicit TPathPins(TDataCursor* c) : cursor(c) {}
  ~TPathPins() { ReleaseAll(); }
  TPathPins(const TPathPins&) = delete;
  TPathPins& operator=(const TPathPins&) = delete;
  TDataCursor* cursor;
  // Only the first `held` are set: the array is left unfilled, as a
  // descent is usually two or three levels deep.
  std::array<TPage*, kMaxPathDepth> pages;
  int held = 0;
  void Hold(TPage* page) { pages[held++] = page; }
  void ReleaseAll() {
    while (held > 0) cursor->ReleaseIndexPage(pages[--held]);
  }
};

// Moves entry `entry` of `from` into `to` after entry `after`, which then
// names the moved entry.  The key is inserted from where it lies: the two
// pages are always two buffers, and the insert changes only the one it goes
// into.
void MoveEntry(TPage* from, int entry, TPage* to, int& after) {
  const int32_t value = from->GetValue(entry);
  const int32_t count = from->GetCount(entry);
  to->InsertEntry(from->GetKey(entry), after, value, count);
}

// Moves the last entry of `from` to the front of `to`.
void MoveLastToFront(TPage* from, TPage* to) {
  int front = 0;
  MoveEntry(from, from->GetKeyCount(), to, front);
  from->SetKeyCount(static_cast<uint16_t>(from->GetKeyCount() - 1));
}

// Moves the first entry of `from` to the end of `to`.
void MoveFirstToEnd(TPage* from, TPage* to) {
  int end = to->GetKeyCount();
  MoveEntry(from, 1, to, end);
  int first = 1;
  from->DeleteKey(first);
}

// The halves of a packed leaf split by count may pack to more than a page
// (the right one's first entry loses its leading-byte compression): entries
// move one at a time from the half that is too large to the other.
void FitPackedHalves(TPage* left, TPage* right) {
  const uint32_t area = left->PageSize() - TPage::kHeaderSize;
  if (left->GetPackedSize() > area) {
    while (left->GetPackedSize() > area && left->GetKeyCount() > 1) {
      MoveLastToFront(left, right);
      left->RecomputePackedSize();
      right->RecomputePackedSize();
    }
  } else {
    while (right->GetPackedSize() > area && right->GetKeyCount() > 1) {
      MoveFirstToEnd(right, left);
      left->RecomputePackedSize();
      right->RecomputePackedSize();
    }
  }
}

// The two neighbours of a page on its level, by its previous and next links.
enum class TSide { Left, Right };

TSide Opposite(TSide side) { return side == TSide::Left ? TSide::Right : TSide::Left; }

int32_t LinkTo(const TPage* page, TSide side) {
  return side == TSide::Left ? page->GetPrevPage() : page->GetNextPage();
}

void SetLinkTo(TPage* page, TSide side, int32_t n) {
  if (side == TSide::Left) page->SetPrevPage(n);
  else page->SetNextPage(n);
}

}  // namespace

void TDataCursor::RaiseKeyViolation() const { RaiseKeyViolation(idx_); }

void TDataCursor::RaiseKeyViolation(const TActiveIndex& index) const {
  RaiseError(TARN_KEYVIOL, {}, index.Name.empty() ? std::string_view("Primary") : std::string_view(index.Name));
}

bool TDataCursor::IndexHoldsKey(const TActiveIndex& index, const uint8_t* key) {
  const int32_t root = GetRootPage(index.Number);
  if (root == 0) return false;
  const bool plain = KeysOrderAsBytes(index);
  const TKeyByteOrder bytes(key, index.KeyLength);
  const auto ordered = [&](const uint8_t* entry) { return CompareIndexKeys(index, entry, key, index.KeyLength); };
  TPinned pin{this, LoadPathPage(index.Number, root)};
  for (int depth = 1;; ++depth) {
    TPage* page = pin.page;
    if (page->GetKeyCount() == 0 || depth > kMaxPathDepth) RaiseError(TARN_INDEXCORRUPT);
    // Separators are their child's first key: the key lies under the last
    // one not above it, or nowhere.
    const int chosen = plain ? LastNotAbove(page, bytes) : LastNotAbove(page, ordered);
    if (page->IsLeaf()) return (plain ? bytes(page->GetKey(chosen)) : ordered(page->GetKey(chosen))) == 0;
    TPage* next = LoadPathPage(index.Number, page->GetValue(chosen));
    ReleaseIndexPage(pin.page);
    pin.page = next;
  }
}

bool TDataCursor::Overfull(TPage* page) const { return page->IsFull(); }

void TDataCursor::InsertIndexKey(const TActiveIndex& index, const uint8_t* key, int32_t record_no) {
  // Keys that order as plain bytes are compared in place against the key's
  // first bytes read once (the searches read only the sign); others go
  // through CompareKeys.
  const bool plain = KeysOrderAsBytes(index);
  const TKeyByteOrder bytes(key, index.KeyLength);
  const auto ordered = [&](const uint8_t* entry) { return CompareIndexKeys(index, entry, key, index.KeyLength); };
  const auto count_below = [&](TPage* page, bool& equal) {
    return plain ? CountBelow(page, bytes, equal) : CountBelow(page, ordered, equal);
  };
  const int32_t root = GetRootPage(index.Number);
  if (root == 0) {
    TPinned pin{this, AllocIndexPage(index.Number)};
    pin.page->SetKind(pkRootLeaf);
    int entry = 0;
    pin.page->InsertKey(key, entry);
    pin.page->SetValue(entry, record_no);
    pin.page->RecomputePackedSize();
    SetRootPage(index.Number, static_cast<int32_t>(pin.page->BlockNumber));
    return;
  }
  TDescentPath path;
  path.Start(root);
  // Entries of the tree before the leaf, when the caller wants to know where
  // the new entry lands.
  const bool track = track_insert_ && !index.NoCounts;
  int64_t entries_before = 0;
  // A separator equal to the key names the first key of the child after the
  // one the insert descends into.
  bool separator_equal = false;
  TPinned pin{this, LoadPathPage(index.Number, root)};
  for (;;) {
    TPage* page = pin.page;
    if (page->GetKeyCount() == 0) RaiseError(TARN_INDEXCORRUPT);
    bool equal = false;
    const int below = count_below(page, equal);
    if (page->IsLeaf()) {
      // The counts raised on the way down go back with the write's journal.
      if (insert_unique_ && (equal || (separator_equal && IndexHoldsKey(index, key)))) RaiseKeyViolation(index);
      path.Deepest().Entry = below;
      break;
    }
    separator_equal = separator_equal || equal;
    // The entry descended into is the one a split below inserts after.
    const int chosen = std::max(below, 1);
    path.Deepest().Entry = chosen;
    if (track) entries_before += page->CountBefore(chosen);
    page->IncCount(chosen);
    const int32_t child = page->GetValue(chosen);
    if (!path.Descend(child)) RaiseError(TARN_INDEXCORRUPT);
    TPage* next = LoadPathPage(index.Number, child);
    ReleaseIndexPage(pin.page);
    pin.page = next;
    if (next->GetKind() != pkInterior && next->GetKind() != pkLeaf) RaiseError(TARN_INDEXCORRUPT);
  }
  const int entries = pin.page->GetKeyCount();
  const int leaf = path.Depth - 1;
  PageInsert(index, path, leaf, pin.page, key, 0, record_no);
  // A leaf that split moved entries away; where the new one went is then
  // left to a search.
  if (track && pin.page->GetKeyCount() == entries + 1) {
    const int entry = path[leaf].Entry;
    inserted_ = {index.Number, static_cast<int32_t>(pin.page->BlockNumber), entry, entries_before + entry};
  }
}

void TDataCursor::PageInsert(const TActiveIndex& index, TDescentPath& path, int level, TPage* page,
                             const uint8_t* key, int32_t count, int32_t value) {
  int entry = path[level].Entry;
  page->InsertEntry(key, entry, value, count);
  path[level].Entry = entry;
  page->UpdateCompression(entry, true);
  if (entry == 1) UpdateSeparators(index, path, level, page->GetKey(1));
  if (Overfull(page)) SplitPage(index, path, level, page);
}

void TDataCursor::SplitPage(const TActiveIndex& index, TDescentPath& path, int level, TPage* page) {
  // The upper half of the entries moves into a new right neighbour.
  const bool leaf = page->IsLeaf();
  const uint8_t kind_before = page->GetKind();
  TPinned right_pin{this, AllocIndexPage(index.Number)};
  TPage* right = right_pin.page;
  right->SetKind(leaf ? pkLeaf : pkInterior);
  const int entries = page->GetKeyCount();
  const int left_keeps = entries - entries / 2;
  right->AppendEntries(*page, left_keeps + 1, entries);
  page->SetKeyCount(static_cast<uint16_t>(left_keeps));
  page->SetKind(leaf ? pkLeaf : pkInterior);
  const int32_t page_no = static_cast<int32_t>(page->BlockNumber);
  const int32_t right_no = static_cast<int32_t>(right->BlockNumber);
  const int32_t next_no = page->GetNextPage();
  right->SetNextPage(next_no);
  if (next_no != 0) {
    TPinned next{this, LoadPathPage(index.Number, next_no)};
    next.page->SetPrevPage(right_no);
  }
  page->SetNextPage(right_no);
  right->SetPrevPage(page_no);
  page->RecomputePackedSize();
  right->RecomputePackedSize();
  page->MarkDirty();
  right->MarkDirty();
  if (leaf && page->Compression() != 0) {
    FitPackedHalves(page, right);
    if (Overfull(page) || Overfull(right)) RaiseError(TARN_INDEXCORRUPT);
  }

  if (kind_before == pkRootInterior || kind_before == pkRootLeaf) {
    // A new root above the two halves.
    if (level != 0) RaiseError(TARN_TABLEFULL);
    TPinned root{this, AllocIndexPage(index.Number)};
    root.page->SetKind(pkRootInterior);
    int entry = 0;
    for (TPage* half : {page, right}) {
      root.page->InsertKey(half->GetKey(1), entry);
      root.page->SetValue(entry, static_cast<int32_t>(half->BlockNumber));
      root.page->SetCount(entry, static_cast<int32_t>(half->TotalCount()));
    }
    SetRootPage(index.Number, static_cast<int32_t>(root.page->BlockNumber));
    path[level].Entry = 2;
    return;
  }
  // The parent counts the entries the page kept and takes the new page
  // after it.
  if (level == 0) RaiseError(TARN_INDEXCORRUPT);
  const int up = level - 1;
  TPinned parent{this, LoadPathPage(index.Number, path[up].Page)};
  parent.page->SetCount(path[up].Entry, static_cast<int32_t>(page->TotalCount()));
  const std::vector<uint8_t> separator(right->GetKey(1), right->GetKey(1) + right->KeyLength());
  PageInsert(index, path, up, parent.page, separator.data(), static_cast<int32_t>(right->TotalCount()), right_no);
}

void TDataCursor::UpdateSeparators(const TActiveIndex& index, const TDescentPath& path, int level,
                                   const uint8_t* key) {
  std::vector<uint8_t> copy(key, key + index.KeyLength);
  for (; level > 0 && path[level].Entry == 1; --level) {
    const TDescentPath::TLevel& up = path[level - 1];
    TPinned parent{this, LoadPathPage(index.Number, up.Page)};
    parent.page->SetKey(copy.data(), std::max(up.Entry, 1));
  }
}

void TDataCursor::DeleteKey(const uint8_t* key) {
  const int32_t root = GetRootPage();
  if (root == 0) RaiseError(TARN_INDEXCORRUPT);
  // The descent compares as the insert's does.
  const bool plain = KeysOrderAsBytes();
  const TKeyByteOrder bytes(key, idx_.KeyLength);
  const auto ordered = [&](const uint8_t* entry) { return CompareKeys(entry, key, idx_.KeyLength); };
  TDescentPath path;
  path.Start(root);
  // The pages descended through stay pinned until the leaf shows the key:
  // only then are their counts lowered, so a key the index does not hold is
  // refused with nothing changed, by the one descent.
  TPathPins above{this};
  TPinned pin{this, LoadPathPage(root)};
  for (;;) {
    TPage* page = pin.page;
    if (page->GetKeyCount() == 0) RaiseError(TARN_INDEXCORRUPT);
    const int chosen = plain ? LastNotAbove(page, bytes) : LastNotAbove(page, ordered);
    path.Deepest().Entry = chosen;
    if (page->IsLeaf()) {
      if ((plain ? bytes(page->GetKey(chosen)) : ordered(page->GetKey(chosen))) != 0)
        RaiseError(TARN_INDEXCORRUPT);
      break;
    }
    const int32_t child = page->GetValue(chosen);
    if (!path.Descend(child)) RaiseError(TARN_INDEXCORRUPT);
    TPage* next = LoadPathPage(child);
    above.Hold(page);
    pin.page = next;
    if (next->GetKind() != pkInterior && next->GetKind() != pkLeaf) RaiseError(TARN_INDEXCORRUPT);
  }
  const int leaf = path.Depth - 1;
  for (int level = 0; level < leaf; ++level) above.pages[level]->DecCount(path[level].Entry);
  above.ReleaseAll();
  PageRemove(path, leaf, pin.page);
}

void TDataCursor::PageRemove(TDescentPath& path, int level, TPage* page) {
  int entry = path[level].Entry;
  page->UpdateCompression(entry, false);
  page->DeleteKey(entry);
  const int count = page->GetKeyCount();
  entry = std::clamp(entry, 0, count);
  path[level].Entry = entry;
  if (count > 0 && entry == 1) UpdateSeparators(idx_, path, level, page->GetKey(1));
  const uint8_t kind = page->GetKind();
  const bool has_parent = level > 0;

  // A page left without entries (a leaf, or an internal page of a tiny
  // capacity) leaves the tree together with its separator.
  if (count == 0) {
    if (!has_parent) {
      FreeIndexPageToList(page);
      SetRootPage(0);
      return;
    }
    const int32_t prev_no = page->GetPrevPage(), next_no = page->GetNextPage();
    if (prev_no != 0) {
      TPinned prev{this, LoadPathPage(prev_no)};
      prev.page->SetNextPage(next_no);
    }
    if (next_no != 0) {
      TPinned next{this, LoadPathPage(next_no)};
      next.page->SetPrevPage(prev_no);
    }
    page->SetPrevPage(0);
    page->SetNextPage(0);
    FreeIndexPageToList(page);
    TPinned parent{this, LoadPathPage(path[level - 1].Page)};
    PageRemove(path, level - 1, parent.page);
    return;
  }
  if (page->IsLeaf()) return;

  if (!has_parent) {
    if (kind == pkRootInterior && count == 1) {
      const int32_t child_no = page->GetValue(1);
      TPinned child{this, LoadPathPage(child_no)};
      child.page->SetKind(child.page->IsLeaf() ? pkRootLeaf : pkRootInterior);
      child.page->SetPrevPage(0);
      child.page->SetNextPage(0);
      SetRootPage(child_no);
      FreeIndexPageToList(page);
    }
    return;
  }
  if (count >= page->Capacity() / 2) return;
  RebalanceShortPage(path, level, page);
}

void TDataCursor::RebalanceShortPage(TDescentPath& path, int level, TPage* page) {
  const int up = level - 1;
  TPinned parent_pin{this, LoadPathPage(path[up].Page)};
  TPage* parent = parent_pin.page;
  const int entry = std::max(path[up].Entry, 1);
  // A parent's only child has no sibling under the same parent.
  if (entry == 1 && parent->GetKeyCount() == 1) return;
  const TSide side = entry > 1 ? TSide::Left : TSide::Right;
  const int32_t sibling_no = LinkTo(page, side);
  if (sibling_no == 0) RaiseError(TARN_INDEXCORRUPT);
  TPinned sibling_pin{this, LoadPathPage(sibling_no)};
  TPage* sibling = sibling_pin.page;
  const int sibling_entry = side == TSide::Left ? entry - 1 : entry + 1;
  // Of the two, only the right one's first key can change.
  const int right_entry = std::max(entry, sibling_entry);
  const int count = page->GetKeyCount();
  if (sibling->GetKeyCount() + count < page->Capacity()) {
    // Merge: the page's entries join the sibling at its end next to the
    // page, in order, and the page leaves its level and the tree.
    int after = side == TSide::Left ? sibling->GetKeyCount() : 0;
    for (int moved = 1; moved <= count; ++moved) MoveEntry(page, moved, sibling, after);
    const TSide beyond_side = Opposite(side);
    const int32_t beyond_no = LinkTo(page, beyond_side);
    SetLinkTo(sibling, beyond_side, beyond_no);
    if (beyond_no != 0) {
      TPinned beyond{this, LoadPathPage(beyond_no)};
      SetLinkTo(beyond.page, side, sibling_no);
    }
    page->SetKeyCount(0);
    page->SetPrevPage(0);
    page->SetNextPage(0);
    FreeIndexPageToList(page);
    if (sibling_entry == right_entry) parent->SetKey(sibling->GetKey(1), sibling_entry);
    parent->SetCount(sibling_entry, static_cast<int32_t>(sibling->TotalCount()));
    path[up].Entry = entry;
    PageRemove(path, up, parent);
    return;
  }
  // Redistribution: of the entries of both, in order, the page keeps half
  // (rounded down) and the sibling the rest.
  const int total = sibling->GetKeyCount() + count;
  TPage* left = side == TSide::Left ? sibling : page;
  TPage* right = side == TSide::Left ? page : sibling;
  const int left_keeps = side == TSide::Left ? total - total / 2 : total / 2;
  while (left->GetKeyCount() > left_keeps) MoveLastToFront(left, right);
  while (left->GetKeyCount() < left_keeps) MoveFirstToEnd(right, left);
  parent->SetKey(right->GetKey(1), right_entry);
  parent->SetCount(entry, static_cast<int32_t>(page->TotalCount()));
  parent->SetCount(sibling_entry, static_cast<int32_t>(sibling->TotalCount()));
}

void TDataCursor::ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record_no) {
  // DeleteKey refuses a key the index does not hold before it changes anything.
  DeleteKey(old_key);
  InsertKey(new_key, record_no);
}

}  // namespace tarn
