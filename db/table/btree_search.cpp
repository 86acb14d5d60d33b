// TDataCursor: descending the active index, stepping between entries and
// leaves, first and last entries, moving by n, going to an ordinal, range
// bounds and counts.
//
// Every walk works on a private copy of the leaf it stands on and stores its
// result into the cursor only when it finishes; a walk that meets a change by
// another session (a page read answering no page, or an empty page met on a
// link) starts again from the root.
#include <algorithm>
#include <cstring>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/index_page.h"
#include "db/table/key_byte_order.h"
#include "db/table/page_search.h"

namespace tarn {

namespace {
// A walk that keeps meeting empty pages is looking at a damaged file.
constexpr int kMaxRestarts = 64;
}  // namespace

void TDataCursor::BeginRead() { ++read_depth_; }

void TDataCursor::EndRead() {
  if (read_depth_ > 0 && --read_depth_ == 0) ReadUnlockTable();
}

TPage* TDataCursor::NewPageCopy() {
  // The copy a move let go of serves again: Assign brings the whole page
  // state, so a copy made for another index of the table will do.
  for (auto& spare : spare_pages_)
    if (spare) return spare.release();
  std::unique_ptr<TBuffer> b = table_->NewIndexPage(
      idx_.Number < kIndexSlotCount ? idx_.Number : 255);
  return static_cast<TPage*>(b.release());
}

void TDataCursor::KeepSparePage(std::unique_ptr<TPage> page) {
  for (auto& spare : spare_pages_)
    if (!spare) {
      spare = std::move(page);
      return;
    }
}

int TDataCursor::CompareEntry(TPage* page, int a, const uint8_t* key, uint16_t length) const {
  return CompareKeys(page->GetKey(a), key, length);
}

int32_t TDataCursor::EntryRecordNo(const TWalkPos& pos) const {
  return pos.Page ? pos.Page->GetValue(pos.Entry) : 0;
}

namespace {
// Pins a page for a scope.
struct TPinned {
  TDataCursor* cursor;
  TPage* page = nullptr;
  ~TPinned() { cursor->ReleaseIndexPage(page); }
  void Reset(TPage* p) {
    cursor->ReleaseIndexPage(page);
    page = p;
  }
};
}  // namespace

TDataCursor::TStep TDataCursor::Descend(const uint8_t* key, uint16_t length, bool nearest,
                                        TWalkPos& pos, bool& found, bool copy_leaf) {
  found = false;
  const bool partial = length < idx_.KeyLength;
  // Keys that order as plain bytes are compared in place against the key's
  // first bytes read once; others go through CompareKeys.
  const bool plain = KeysOrderAsBytes();
  const TKeyByteOrder bytes(key, length);
  const auto ordered = [&](const uint8_t* entry) { return CompareKeys(entry, key, length); };
  TPinned pin{this};
  bool restart = false;
  if (!GetRootIndexPage(pin.page, restart)) return restart ? TStep::Restart : TStep::Fail;
  int64_t ordinal = 1;
  for (int level = 1;; ++level) {
    TPage* page = pin.page;
    const int count = page->GetKeyCount();
    if (count == 0 || level > kMaxPathDepth) RaiseError(TARN_INDEXCORRUPT);
    bool equal = false;
    const int lo = plain ? FirstNotBelow(page, count, bytes, equal) : FirstNotBelow(page, count, ordered, equal);
    if (page->IsLeaf()) {
      int entry;
      if (equal) entry = lo;
      else if (nearest) entry = lo <= count ? lo : count;
      else entry = std::max(lo - 1, 1);
      found = equal;
      pos.Value = page->GetValue(entry);
      if (!copy_leaf) return TStep::Ok;
      if (!pos.Page) pos.Page.reset(NewPageCopy());
      pos.Page->Assign(*page);
      pos.Entry = entry;
      pos.Ordinal = ordinal + entry - 1;
      return TStep::Ok;
    }
    // A separator equal over a shorter length than the key's may have equal
    // entries before it, at the end of the child before.
    const int chosen = equal && !partial ? lo : std::max(lo - 1, 1);
    // Only a copied leaf position carries its ordinal (a key check needs none).
    if (copy_leaf) ordinal += page->CountBefore(chosen);
    const int32_t child = page->GetValue(chosen);
    TPage* next = nullptr;
    if (!GetIndexPage(child, next)) return TStep::Restart;
    pin.Reset(next);
    if (next->GetKind() != pkInterior && next->GetKind() != pkLeaf) RaiseError(TARN_INDEXCORRUPT);
  }
}

TDataCursor::TStep TDataCursor::DescendEdge(bool last, TWalkPos& pos) {
  TPinned pin{this};
  bool restart = false;
  if (!GetRootIndexPage(pin.page, restart)) return restart ? TStep::Restart : TStep::Fail;
  int64_t ordinal = 1;
  for (int level = 1;; ++level) {
    TPage* page = pin.page;
    const int count = page->GetKeyCount();
    if (count == 0 || level > kMaxPathDepth) RaiseError(TARN_INDEXCORRUPT);
    const int chosen = last ? count : 1;
    if (page->IsLeaf()) {
      if (!pos.Page) pos.Page.reset(NewPageCopy());
      pos.Page->Assign(*page);
      pos.Entry = chosen;
      pos.Ordinal = ordinal + chosen - 1;
      return TStep::Ok;
    }
    ordinal += page->CountBefore(chosen);
    TPage* next = nullptr;
    if (!GetIndexPage(page->GetValue(chosen), next)) return TStep::Restart;
    pin.Reset(next);
    if (next->GetKind() != pkInterior && next->GetKind() != pkLeaf) RaiseError(TARN_INDEXCORRUPT);
  }
}

TDataCursor::TStep TDataCursor::StepNext(TWalkPos& pos) {
  if (pos.Entry < pos.Page->GetKeyCount()) {
    ++pos.Entry;
    ++pos.Ordinal;
    return TStep::Ok;
  }
  const int32_t n = pos.Page->GetNextPage();
  if (n == 0) return TStep::Fail;
  TPinned pin{this};
  if (!GetNextLeaf(static_cast<int32_t>(pos.Page->BlockNumber), n, pin.page) || pin.page->GetKeyCount() == 0)
    return TStep::Restart;
  if (!pin.page->IsLeaf() || n == static_cast<int32_t>(pos.Page->BlockNumber))
    RaiseError(TARN_INDEXCORRUPT);
  TakeOwnPage(pos);
  pos.Page->Assign(*pin.page);
  pos.Entry = 1;
  ++pos.Ordinal;
  // A walk past more entries than the file has records follows a loop.
  if (!idx_.NoCounts && pos.Ordinal > GetPhysicalRecordCount()) RaiseError(TARN_INDEXCORRUPT);
  return TStep::Ok;
}

TDataCursor::TStep TDataCursor::StepPrior(TWalkPos& pos) {
  if (pos.Entry > 1) {
    --pos.Entry;
    --pos.Ordinal;
    return TStep::Ok;
  }
  const int32_t n = pos.Page->GetPrevPage();
  if (n == 0) return TStep::Fail;
  TPinned pin{this};
  if (!GetNextLeaf(static_cast<int32_t>(pos.Page->BlockNumber), n, pin.page) || pin.page->GetKeyCount() == 0)
    return TStep::Restart;
  if (!pin.page->IsLeaf() || n == static_cast<int32_t>(pos.Page->BlockNumber))
    RaiseError(TARN_INDEXCORRUPT);
  TakeOwnPage(pos);
  pos.Page->Assign(*pin.page);
  pos.Entry = pos.Page->GetKeyCount();
  --pos.Ordinal;
  if (!idx_.NoCounts && pos.Ordinal < 1) RaiseError(TARN_INDEXCORRUPT);
  return TStep::Ok;
}

bool TDataCursor::EntryVisible(TWalkPos& pos) {
  return !bitmap_nav_ || visible_.IsRecordSet(EntryRecordNo(pos));
}

bool TDataCursor::EntryInRange(TWalkPos& pos, bool check_start, bool check_end) {
  if (!range_active_) return true;
  const uint8_t* key = pos.Page->GetKey(pos.Entry);
  if (check_end && CompareKeys(key, range_end_.data(), idx_.KeyLength) > 0) return false;
  if (check_start && CompareKeys(key, range_start_.data(), idx_.KeyLength) < 0) return false;
  return true;
}

TDataCursor::TStep TDataCursor::StepVisible(TWalkPos& pos, bool forward) {
  if (KeyListMode()) return KeyListStep(pos, forward);
  // A chain of leaves cannot hold more entries than the file has records;
  // walking further means the links loop.
  int64_t guard = static_cast<int64_t>(GetPhysicalRecordCount()) + 2;
  const TVisibleBounds* bounds = VisibleBounds(false);
  for (;;) {
    const TStep r = forward ? StepNext(pos) : StepPrior(pos);
    if (r != TStep::Ok) return r;
    if (!EntryInRange(pos, !forward, forward)) return TStep::Fail;
    if (bounds != nullptr && BeyondBounds(*bounds, pos, forward)) return TStep::Fail;
    if (EntryVisible(pos)) return TStep::Ok;
    NoteHiddenEntry();
    if (--guard < 0) RaiseError(TARN_INDEXCORRUPT);
  }
}

void TDataCursor::StorePos(TWalkPos& pos) {
  // (A lent copy comes back here: cur_page_ is empty while it is lent.)
  cur_page_.swap(pos.Page);
  pos.Lent = false;
  if (pos.Page) KeepSparePage(std::move(pos.Page));
  cur_entry_ = pos.Entry;
  ordinal_ = pos.Ordinal;
  phys_recno_ = cur_page_ ? cur_page_->GetValue(cur_entry_) : 0;
}

bool TDataCursor::LeafCopyIsCurrent() const {
  // Nothing fetched, changed, evicted or dropped the cached leaf since the
  // copy was taken.
  const int32_t n = static_cast<int32_t>(cur_page_->BlockNumber);
  const uint64_t stamp = cur_page_->CopiedStamp();
  if (stamp == 0 || n < 1 || static_cast<uint32_t>(n) > table_->GetIndexPageCount() ||
      cur_page_->GetKeyCount() == 0 || !cur_page_->IsLeaf())
    return false;
  table_->EndDeferredWrites();
  return table_->IndexFile->UseStamp(static_cast<uint32_t>(n)) == stamp;
}

bool TDataCursor::StepNextInLeaf() {
  // The entries after the current one on a current copy are those the full
  // walk would step over on the leaf it borrows; the step past the leaf's
  // end, past the range's end, from EOF or through a key list is the full
  // walk's.
  if (!cur_page_ || eof_ || KeyListMode()) return false;
  TPage& page = *cur_page_;
  const int count = page.GetKeyCount();
  if (cur_entry_ < 1 || cur_entry_ >= count || !LeafCopyIsCurrent()) return false;
  const TVisibleBounds* bounds = VisibleBounds(false);
  for (int e = cur_entry_ + 1; e <= count; ++e) {
    if (range_active_ && CompareKeys(page.GetKey(e), range_end_.data(), idx_.KeyLength) > 0) return false;
    if (bounds != nullptr && PastHigh(page.GetKey(e), bounds->High)) return false;
    const int32_t record = page.GetValue(e);
    if (bitmap_nav_ && !visible_.IsRecordSet(record)) {
      NoteHiddenEntry();
      continue;
    }
    ordinal_ += e - cur_entry_;
    cur_entry_ = e;
    phys_recno_ = record;
    bof_ = false;
    return true;
  }
  return false;
}

void TDataCursor::LoadCurrentPos(TWalkPos& pos, bool& restart) {
  restart = false;
  if (!cur_page_ || cur_entry_ == 0) return;
  const int32_t n = static_cast<int32_t>(cur_page_->BlockNumber);
  // While the copy of the current leaf is current the walk borrows it
  // instead of copying the page again on every move.
  if (LeafCopyIsCurrent()) {
    pos.Page = std::move(cur_page_);
    pos.Lent = true;
    pos.Entry = std::clamp<int>(cur_entry_, 1, pos.Page->GetKeyCount());
    pos.Ordinal = ordinal_;
    return;
  }
  TPinned pin{this};
  if (n < 1 || static_cast<uint32_t>(n) > table_->GetIndexPageCount() || !GetIndexPage(n, pin.page) ||
      pin.page->GetKeyCount() == 0 || !pin.page->IsLeaf()) {
    restart = true;
    return;
  }
  if (!pos.Page) pos.Page.reset(NewPageCopy());
  pos.Page->Assign(*pin.page);
  pos.Entry = std::clamp<int>(cur_entry_, 1, pos.Page->GetKeyCount());
  pos.Ordinal = ordinal_;
}

void TDataCursor::ReturnLentLeaf(TWalkPos& pos) {
  if (!pos.Lent) return;
  cur_page_ = std::move(pos.Page);
  pos.Lent = false;
}

void TDataCursor::TakeOwnPage(TWalkPos& pos) {
  if (!pos.Lent) return;
  ReturnLentLeaf(pos);
  pos.Page.reset(NewPageCopy());
}

void TDataCursor::SetEmpty() {
  ordinal_ = 0;
  range_first_ = range_last_ = 0;
  filtered_count_ = 0;
  phys_recno_ = 0;
  bof_ = eof_ = true;
  cur_entry_ = 0;
  if (cur_page_) cur_page_->SetKeyCount(0);
}

const uint8_t* TDataCursor::GetCurrentKey() const {
  if (cur_page_ && cur_entry_ >= 1 && cur_entry_ <= cur_page_->GetKeyCount())
    return cur_page_->GetKey(cur_entry_);
  return zero_key_.data();
}

// ---- First and last ------------------------------------------------------------------------

void TDataCursor::GoFirst() { GoEdge(false); }

void TDataCursor::GoLast() { GoEdge(true); }

void TDataCursor::GoEdge(bool last) {
  TReadScope scope(this);
  if (IsPhysicalOrder()) {
    int32_t n = last ? visible_.Size() + 1 : 0;
    if (!(last ? visible_.FindPrior(n, 1) : visible_.FindNext(n, 1))) return SetEmpty();
    phys_recno_ = n;
    ordinal_ = 0;
    bof_ = eof_ = false;
    return;
  }
  // Filters that leave no record visible: no entry can be shown, so the
  // walk over every hidden entry to find none is not made.
  if (bitmap_nav_) {
    int32_t first = 0;
    if (!visible_.FindNext(first, 1)) return SetEmpty();
  }
  if (KeyListGoEdge(last)) return;
  // Within a range: the first entry not below the start key, or the last
  // one not above the end key.
  const uint8_t* bound = last ? range_end_.data() : range_start_.data();
  const int outside = last ? 1 : -1;
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    TWalkPos pos;
    TStep r;
    if (range_active_) {
      bool found = false;
      r = Descend(bound, idx_.KeyLength, !last, pos, found);
      if (r == TStep::Ok && CompareKeys(pos.Page->GetKey(pos.Entry), bound, idx_.KeyLength) == outside)
        r = last ? StepPrior(pos) : StepNext(pos);
      if (r == TStep::Ok && !EntryInRange(pos, true, true)) r = TStep::Fail;
    } else if (const TVisibleBounds* bounds = VisibleBounds(true)) {
      r = SeekBoundsEdge(*bounds, last, pos);
    } else {
      r = DescendEdge(last, pos);
    }
    if (r == TStep::Ok && !EntryVisible(pos)) r = StepVisible(pos, !last);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail) return SetEmpty();
    StorePos(pos);
    bof_ = eof_ = false;
    return;
  }
}

// ---- Moving ------------------------------------------------------------------------------------

void TDataCursor::MoveBy(int32_t n) {
  if (n == 0) return;
  TReadScope scope(this);
  const bool forward = n > 0;
  const int64_t steps = forward ? static_cast<int64_t>(n) : -static_cast<int64_t>(n);
  if (IsPhysicalOrder()) return StepPhysical(forward, static_cast<int32_t>(steps));
  // A walk's next step mostly stays on its leaf.
  if (n == 1 && StepNextInLeaf()) return;
  if (KeyListMoveBy(forward ? steps : -steps)) return;
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    TWalkPos pos;
    // A lent leaf copy goes back on every way out that stores no position
    // (a restart, an empty result, an error).
    struct TLoan {
      TDataCursor* cursor;
      TWalkPos& pos;
      ~TLoan() { cursor->ReturnLentLeaf(pos); }
    } loan{this, pos};
    bool restart = false;
    LoadCurrentPos(pos, restart);
    if (restart) {
      Reposition();
      return;
    }
    if (!pos.Page) return;
    TStep r = TStep::Ok;
    for (int64_t i = 0; i < steps && r == TStep::Ok; ++i) r = StepVisible(pos, forward);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail) {
      if (!EntryInRange(pos, true, true) || !EntryVisible(pos)) {
        const TStep back = StepVisible(pos, !forward);
        if (back == TStep::Restart) continue;
        if (back == TStep::Fail) return SetEmpty();
      }
      StorePos(pos);
      eof_ = forward;
      bof_ = !forward;
      return;
    }
    StorePos(pos);
    bof_ = eof_ = false;
    return;
  }
}

void TDataCursor::GoToOrdinal(int32_t n) {
  TReadScope scope(this);
  if (IsPhysicalOrder()) {
    int32_t r = 0;
    if (n >= 1 && visible_.FindNext(r, n)) {
      phys_recno_ = r;
      bof_ = eof_ = false;
    } else if (n < 1) {
      GoFirst();
      bof_ = true;
    } else {
      GoLast();
      eof_ = true;
    }
    return;
  }
  const int32_t count = GetRecordCount();
  if (count == 0) return SetEmpty();
  if (n < 1 || (!bitmap_nav_ && n > count)) {
    if (n < 1) {
      GoFirst();
      bof_ = true;
    } else {
      GoLast();
      eof_ = true;
    }
    return;
  }
  const int64_t target = range_first_ + n - 1;
  if (KeyListGoToOrdinal(target)) return;
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    TWalkPos pos;
    TPinned pin{this};
    bool restart = false;
    if (!GetRootIndexPage(pin.page, restart)) {
      if (restart) continue;
      return SetEmpty();
    }
    int64_t ordinal = 1;
    TStep r = TStep::Ok;
    for (int level = 1; r == TStep::Ok; ++level) {
      TPage* page = pin.page;
      const int c = page->GetKeyCount();
      if (c == 0 || level > kMaxPathDepth) RaiseError(TARN_INDEXCORRUPT);
      if (page->IsLeaf()) {
        const int entry = static_cast<int>(std::clamp<int64_t>(target - ordinal + 1, 1, c));
        pos.Page.reset(NewPageCopy());
        pos.Page->Assign(*page);
        pos.Entry = entry;
        pos.Ordinal = ordinal + entry - 1;
        break;
      }
      int chosen = c;
      for (int a = 1; a <= c; ++a) {
        const int64_t k = page->GetCount(a);
        if (target < ordinal + k || a == c) {
          chosen = a;
          break;
        }
        ordinal += k;
      }
      TPage* next = nullptr;
      if (!GetIndexPage(page->GetValue(chosen), next)) {
        r = TStep::Restart;
        break;
      }
      pin.Reset(next);
      if (next->GetKind() != pkInterior && next->GetKind() != pkLeaf) RaiseError(TARN_INDEXCORRUPT);
    }
    if (r == TStep::Restart) continue;
    if (pos.Ordinal < target || !EntryVisible(pos) || !EntryInRange(pos, true, true)) {
      r = pos.Ordinal < target || !EntryVisible(pos) ? StepVisible(pos, true) : TStep::Fail;
      if (r == TStep::Restart) continue;
      if (r == TStep::Fail) {
        if (!EntryInRange(pos, true, true) || !EntryVisible(pos)) {
          const TStep back = StepVisible(pos, false);
          if (back == TStep::Restart) continue;
          if (back == TStep::Fail) return SetEmpty();
        }
        StorePos(pos);
        eof_ = true;
        bof_ = false;
        return;
      }
    }
    StorePos(pos);
    bof_ = eof_ = false;
    return;
  }
}

void TDataCursor::GoToPhysicalRecord(int32_t n) {
  if (n == 0) return;
  const int32_t count = GetPhysicalRecordCount();
  n = std::clamp(n, 1, std::max(count, 1));
  int32_t r = n;
  if (visible_.IsRecordSet(n)) {
    phys_recno_ = n;
  } else if (visible_.FindNext(r, 1) || visible_.FindPrior(r = n, 1)) {
    phys_recno_ = r;
  } else {
    return SetEmpty();
  }
  ordinal_ = 0;
  bof_ = eof_ = false;
}

// ---- Search ---------------------------------------------------------------------------------------

bool TDataCursor::SearchKey(const uint8_t* key, bool nearest, bool restore_cracks, uint16_t length) {
  TReadScope scope(this);
  if (length == 0) length = idx_.KeyLength;
  if (GetRecordCount() == 0) {
    SetEmpty();
    return false;
  }
  const bool was_bof = bof_, was_eof = eof_;
  bool found = false;
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    if (KeyListSearch(key, length, nearest, found)) {
      if (!found && !nearest) return false;
      break;
    }
    if (range_active_ && CompareKeys(key, range_start_.data(), length) < 0) {
      GoFirst();
      break;
    }
    if (range_active_ && CompareKeys(key, range_end_.data(), length) > 0) {
      GoLast();
      break;
    }
    // The descent stands on the first entry not below the key, or on the
    // last entry of a leaf whose entries all are (the key then follows it);
    // an equal entry that is hidden may have a visible one after it that is
    // equal over the searched length (a partial or non-unique key).
    TWalkPos pos;
    TStep r = Descend(key, length, true, pos, found);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail) {
      SetEmpty();
      return false;
    }
    if (found && EntryVisible(pos)) {
      StorePos(pos);
      bof_ = eof_ = false;
      break;
    }
    found = false;
    if (CompareEntry(pos.Page.get(), pos.Entry, key, length) < 0 || !EntryVisible(pos)) {
      r = StepVisible(pos, true);
      if (r == TStep::Restart) continue;
      if (r == TStep::Fail && !nearest) return false;
      if (r == TStep::Fail) {
        if (!EntryInRange(pos, true, true) || !EntryVisible(pos)) {
          const TStep back = StepVisible(pos, false);
          if (back == TStep::Restart) continue;
          if (back == TStep::Fail) {
            SetEmpty();
            return false;
          }
        }
        StorePos(pos);
        eof_ = true;
        bof_ = false;
        break;
      }
    }
    found = CompareEntry(pos.Page.get(), pos.Entry, key, length) == 0;
    if (!nearest && !found) return false;
    StorePos(pos);
    bof_ = eof_ = false;
    break;
  }
  if (restore_cracks) {
    if (was_bof) {
      MoveBy(-1);
      if (!bof_) MoveBy(1);
    } else {
      bof_ = false;
    }
    if (was_eof) {
      MoveBy(1);
      if (!eof_) MoveBy(-1);
    } else {
      eof_ = false;
    }
  }
  return found;
}

bool TDataCursor::PositionOnInsertedEntry(int32_t n, const TInsertedEntry& inserted) {
  // A key search would land on the first entry equal to the key and visible
  // within the range: with neither filters nor a range, on this entry when
  // the entry before it has a lower key (entry 1 leaves the leaf before to a
  // search).
  if (inserted.Block == 0 || inserted.Index != idx_.Number || inserted.Entry < 2 || bitmap_nav_ ||
      range_active_)
    return false;
  TReadScope scope(this);
  TPinned pin{this};
  if (!GetIndexPage(inserted.Block, pin.page)) return false;
  TPage* page = pin.page;
  const bool here = page->IsLeaf() && inserted.Entry <= page->GetKeyCount() &&
                    page->GetValue(inserted.Entry) == n &&
                    CompareKeys(page->GetKey(inserted.Entry - 1), page->GetKey(inserted.Entry),
                                idx_.KeyLength) < 0;
  if (here) {
    TWalkPos pos;
    pos.Page.reset(NewPageCopy());
    pos.Page->Assign(*page);
    pos.Entry = inserted.Entry;
    pos.Ordinal = inserted.Ordinal;
    StorePos(pos);
    bof_ = eof_ = false;
  }
  return here;
}

bool TDataCursor::KeyExists(const uint8_t* key) {
  TReadScope scope(this);
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    TWalkPos pos;
    bool found = false;
    const TStep r = Descend(key, idx_.KeyLength, false, pos, found, false);
    if (r == TStep::Restart) continue;
    return r == TStep::Ok && found;
  }
}

bool TDataCursor::KeyExistsForRecord(const uint8_t* key, int32_t record_no) {
  TReadScope scope(this);
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    TWalkPos pos;
    bool found = false;
    const TStep r = Descend(key, idx_.KeyLength, false, pos, found, false);
    if (r == TStep::Restart) continue;
    return r == TStep::Ok && found && pos.Value == record_no;
  }
}

// ---- Range bounds and counts ----------------------------------------------------------------------

TDataCursor::TStep TDataCursor::RangeEdge(bool last, int64_t& ordinal) {
  ordinal = 0;
  TWalkPos pos;
  bool found = false;
  const uint8_t* key = last ? range_end_.data() : range_start_.data();
  TStep r = Descend(key, idx_.KeyLength, !last, pos, found);
  if (r != TStep::Ok) return r == TStep::Restart ? r : TStep::Ok;
  const int c = CompareKeys(pos.Page->GetKey(pos.Entry), key, idx_.KeyLength);
  if ((!last && c < 0) || (last && c > 0)) {
    r = last ? StepPrior(pos) : StepNext(pos);
    if (r == TStep::Restart) return r;
    if (r == TStep::Fail) return TStep::Ok;
    const int c2 = CompareKeys(pos.Page->GetKey(pos.Entry), key, idx_.KeyLength);
    if ((!last && c2 < 0) || (last && c2 > 0)) return TStep::Ok;
  }
  ordinal = pos.Ordinal;
  return TStep::Ok;
}

void TDataCursor::ComputeRangeBounds() {
  TReadScope scope(this);
  if (IsPhysicalOrder() || !range_active_ || bitmap_nav_) {
    range_first_ = 1;
    range_last_ = GetTableRecordCount();
    return;
  }
  if (CompareKeys(range_start_.data(), range_end_.data(), idx_.KeyLength) > 0) {
    range_first_ = range_last_ = 0;
    return;
  }
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    int64_t first = 0, last = 0;
    if (RangeEdge(false, first) == TStep::Restart) continue;
    if (RangeEdge(true, last) == TStep::Restart) continue;
    range_first_ = first;
    range_last_ = last;
    return;
  }
}

int32_t TDataCursor::GetRecordCount() const {
  if (bitmap_nav_) return filtered_count_;
  if (range_first_ <= 0 || range_last_ <= 0 || range_last_ < range_first_) return 0;
  return static_cast<int32_t>(range_last_ - range_first_ + 1);
}

int32_t TDataCursor::GetRecNo() const {
  if (GetRecordCount() == 0 || ordinal_ == 0) return 0;
  return static_cast<int32_t>(ordinal_ - range_first_ + 1);
}

int32_t TDataCursor::PhysicalRecNoOutOfLine() const {
  if (GetRecordCount() == 0) return 0;
  if (IsPhysicalOrder()) return phys_recno_;
  return cur_page_ ? cur_page_->GetValue(cur_entry_) : 0;
}

}  // namespace tarn
