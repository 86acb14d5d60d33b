// TDataCursor: counting and collecting the entries of the active index
// between two bounds, taking the first record from either end of them, the
// live records, and record-by-record evaluation over a record set.
//
// A bound seek descends from the root to the first entry on the wanted side
// of the bound: in every interior page the last child whose separator (its
// first key) is not yet on that side, in the leaf the first entry that is,
// or else the first entry of the next leaf.  Ordinals come from the pages'
// record counts, so a count reads one path per bound.  A scan that meets a
// change by another session starts again from the root.
#include <algorithm>
#include <bit>
#include <vector>

#include "db/engine/storage/buffered_file.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/table/record.h"

namespace tarn {

namespace {

constexpr int kMaxScanRestarts = 64;

struct TPinnedPage {
  TDataCursor* cursor;
  TPage* page = nullptr;
  ~TPinnedPage() { cursor->ReleaseIndexPage(page); }
  void Reset(TPage* p) {
    cursor->ReleaseIndexPage(page);
    page = p;
  }
};

// Copies record n into image, trying again while each read finds the table
// changed under it; false when every try did (a damaged file).
bool ReadRecordRetrying(TDataTable& table, TDataCursor* cursor, int32_t n, TReadDirection direction,
                        std::vector<uint8_t>& image) {
  for (int attempt = 0; attempt <= kMaxScanRestarts + 1; ++attempt)
    if (table.ReadRecord(cursor, static_cast<uint32_t>(n), direction, image.data(),
                         static_cast<uint32_t>(image.size())))
      return true;
  return false;
}

}  // namespace

bool TDataCursor::PastHigh(const uint8_t* key, const TKeyBound& high) const {
  if (high.Key == nullptr) return false;
  const int c = CompareKeys(key, high.Key, high.Length);
  return high.Inclusive ? c > 0 : c >= 0;
}

TDataCursor::TStep TDataCursor::SeekBound(const TKeyBound& bound, bool upper, TWalkPos& pos,
                                          bool& found, TPage** leaf) {
  // "On the wanted side": at or past the low bound, or past the high bound.
  auto on_side = [&](const uint8_t* key) {
    if (upper) return PastHigh(key, bound);
    if (bound.Key == nullptr) return true;
    const int c = CompareKeys(key, bound.Key, bound.Length);
    return bound.Inclusive ? c >= 0 : c > 0;
  };
  found = false;
  TPinnedPage pin{this};
  bool restart = false;
  if (!GetRootIndexPage(pin.page, restart)) return restart ? TStep::Restart : TStep::Fail;
  int64_t ordinal = 1;
  for (int level = 1;; ++level) {
    TPage* page = pin.page;
    const int count = page->GetKeyCount();
    if (count == 0 || level > kMaxPathDepth) RaiseError(TARN_INDEXCORRUPT);
    int lo = 1, hi = count;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (on_side(page->GetKey(mid))) hi = mid - 1;
      else lo = mid + 1;
    }
    if (page->IsLeaf()) {
      if (leaf != nullptr && lo <= count) {
        pos.Entry = lo;
        pos.Ordinal = ordinal + lo - 1;
        found = true;
        *leaf = pin.page;
        pin.page = nullptr;
        return TStep::Ok;
      }
      if (!pos.Page) pos.Page.reset(NewPageCopy());
      pos.Page->Assign(*page);
      if (lo <= count) {
        pos.Entry = lo;
        pos.Ordinal = ordinal + lo - 1;
        found = true;
        return TStep::Ok;
      }
      pos.Entry = count;
      pos.Ordinal = ordinal + count - 1;
      const TStep r = StepNext(pos);
      if (r == TStep::Restart) return r;
      if (r == TStep::Fail) {
        pos.Ordinal = ordinal + count;
        return TStep::Ok;
      }
      found = true;
      return TStep::Ok;
    }
    const int chosen = std::max(lo - 1, 1);
    ordinal += page->CountBefore(chosen);
    TPage* next = nullptr;
    if (!GetIndexPage(page->GetValue(chosen), next)) return TStep::Restart;
    pin.Reset(next);
    if (next->GetKind() != pkInterior && next->GetKind() != pkLeaf) RaiseError(TARN_INDEXCORRUPT);
  }
}

int32_t TDataCursor::CountKeyRange(const TKeyBound& low, const TKeyBound& high) {
  if (IsPhysicalOrder()) return 0;
  if (idx_.NoCounts) {
    TRecordsBitmap set;
    CollectKeyRange(low, high, set);
    return set.CountSet();
  }
  TReadScope scope(this);
  for (int attempt = 0; attempt <= kMaxScanRestarts; ++attempt) {
    TWalkPos first, end;
    bool found_first = false, found_end = false;
    TStep r = SeekBound(low, false, first, found_first);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail || !found_first) return 0;
    r = SeekBound(high, true, end, found_end);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail) return 0;
    // The leaf copies serve the next count (a WHERE weighs each of its
    // conditions by one), instead of two pages made and cleared anew.
    KeepSparePage(std::move(first.Page));
    KeepSparePage(std::move(end.Page));
    return static_cast<int32_t>(std::max<int64_t>(0, end.Ordinal - first.Ordinal));
  }
  RaiseError(TARN_INDEXCORRUPT);
}

void TDataCursor::VisitKeyRange(const TKeyBound& low, const TKeyBound& high, const std::function<void()>& restart,
                                const TKeyVisit& visit) {
  WalkKeyRange(low, high, [&] { restart(); },
               [&](const uint8_t* key, int32_t record_no) { visit(key, record_no); });
}

void TDataCursor::CollectKeyRange(const TKeyBound& low, const TKeyBound& high, TRecordsBitmap& set) {
  CollectKeyRangeIf(low, high, nullptr, set);
}

template <class Restart, class Visit>
void TDataCursor::WalkKeyRange(const TKeyBound& low, const TKeyBound& high, Restart restart, Visit visit) {
  TReadScope scope(this);
  if (IsPhysicalOrder()) return;
  for (int attempt = 0; attempt <= kMaxScanRestarts; ++attempt) {
    restart();
    TWalkPos pos;
    bool found = false;
    TPage* leaf = nullptr;
    TStep r = SeekBound(low, false, pos, found, &leaf);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail || !found) return;
    if (leaf != nullptr) {
      // The first leaf is read where the cache holds it: a range that ends
      // in it (a key looked up, a short range) takes no copy of the page.
      TPinnedPage pin{this, leaf};
      const int count = leaf->GetKeyCount();
      if (PastHigh(leaf->GetKey(count), high)) {
        for (int e = pos.Entry; e <= count; ++e) {
          const uint8_t* key = leaf->GetKey(e);
          if (PastHigh(key, high)) return;
          visit(key, leaf->GetValue(e));
        }
        return;
      }
      // The range goes on past this leaf: the walk steps on from a copy.
      pos.Page.reset(NewPageCopy());
      pos.Page->Assign(*leaf);
    }
    while (r == TStep::Ok) {
      TPage& page = *pos.Page;
      const int count = page.GetKeyCount();
      // A leaf's keys are in order: when its last key is not past the high
      // bound, neither is any entry before it, and the rest of the leaf is
      // visited without a comparison each.
      if (!PastHigh(page.GetKey(count), high)) {
        for (int e = pos.Entry; e <= count; ++e) visit(page.GetKey(e), page.GetValue(e));
        pos.Ordinal += count - pos.Entry;
        pos.Entry = count;
      } else {
        const uint8_t* key = page.GetKey(pos.Entry);
        if (PastHigh(key, high)) return;
        visit(key, page.GetValue(pos.Entry));
      }
      r = StepNext(pos);
    }
    if (r == TStep::Fail) return;
  }
  RaiseError(TARN_INDEXCORRUPT);
}

void TDataCursor::CollectKeyRangeIf(const TKeyBound& low, const TKeyBound& high, const TKeyTest& keep,
                                    TRecordsBitmap& set) {
  TReadScope scope(this);
  set.SetSize(GetPhysicalRecordCount());
  set.ClearAll();
  int32_t entries = 0;
  WalkKeyRange(
      low, high,
      [&] {
        set.ClearAll();
        entries = 0;
      },
      [&](const uint8_t* key, int32_t record) {
        if (!keep || keep(key)) set.SetRecord(record);
        ++entries;
      });
  if (keep) walked_range_.Valid = false;
  else NoteWalkedRange(low, high, entries);
}

void TDataCursor::NoteWalkedRange(const TKeyBound& low, const TKeyBound& high, int32_t entries) {
  TWalkedRange& w = walked_range_;
  auto keep_bound = [](const TKeyBound& b, std::vector<uint8_t>& bytes, TKeyBound& kept) {
    bytes.clear();
    if (b.Key != nullptr) bytes.assign(b.Key, b.Key + b.Length);
    kept = {b.Key != nullptr ? bytes.data() : nullptr, b.Length, b.Inclusive};
  };
  keep_bound(low, w.Low, w.LowBound);
  keep_bound(high, w.High, w.HighBound);
  w.Index = idx_.Number;
  w.Entries = entries;
  w.At = CurrentCounts();
  w.Valid = !IsPhysicalOrder();
}

bool TDataCursor::WalkedRangeCurrent() const {
  const TWalkedRange& w = walked_range_;
  if (!w.Valid || w.Index != idx_.Number) return false;
  const TExactSets now = CurrentCounts();
  return now.Changes == w.At.Changes && now.Writes == w.At.Writes;
}

bool TDataCursor::KeyListFromWalkedRange() {
  const TWalkedRange& w = walked_range_;
  if (w.Entries != filtered_count_ || !WalkedRangeCurrent()) return false;
  // The walk gives the entries in key order, each once.
  bool all_visible = true;
  WalkKeyRange(
      w.LowBound, w.HighBound,
      [&] {
        key_list_.clear();
        all_visible = true;
      },
      [&](const uint8_t* key, int32_t record) {
        if (!visible_.IsRecordSet(record)) all_visible = false;
        else key_list_.push_back({std::vector<uint8_t>(key, key + idx_.KeyLength), record});
      });
  if (all_visible && static_cast<int32_t>(key_list_.size()) == filtered_count_) return true;
  key_list_.clear();
  return false;
}

namespace {

// Checking the bounds walks the range's entries once; beyond this many per
// visible record the check costs more than the walks it shortens.
constexpr int64_t kCheckedEntriesPerVisible = 4;

}  // namespace

void TDataCursor::BoundVisibleEntries() {
  visible_bounds_.Valid = false;
  visible_bounds_.Checked = true;
  visible_bounds_.Index = idx_.Number;
  const TWalkedRange& w = walked_range_;
  if (!bitmap_nav_ || IsPhysicalOrder() || range_active_ || KeyListMode() || filtered_count_ <= 0 ||
      !WalkedRangeCurrent())
    return;
  const int64_t physical = GetPhysicalRecordCount();
  // Bounds that hold most of the index shorten no walk worth the check.
  if (static_cast<int64_t>(w.Entries) * 2 > physical ||
      static_cast<int64_t>(w.Entries) > kCheckedEntriesPerVisible * filtered_count_)
    return;
  TReadScope scope(this);
  int32_t inside = 0;
  WalkKeyRange(
      w.LowBound, w.HighBound, [&] { inside = 0; },
      [&](const uint8_t*, int32_t record) {
        if (visible_.IsRecordSet(record)) ++inside;
      });
  if (inside != filtered_count_) return;
  TVisibleBounds& b = visible_bounds_;
  b.LowKey = w.Low;
  b.HighKey = w.High;
  b.Low = {w.LowBound.Key != nullptr ? b.LowKey.data() : nullptr, w.LowBound.Length, w.LowBound.Inclusive};
  b.High = {w.HighBound.Key != nullptr ? b.HighKey.data() : nullptr, w.HighBound.Length, w.HighBound.Inclusive};
  b.At = w.At;
  b.Valid = true;
}

bool TDataCursor::TakeFromKeyRange(const TKeyBound& low, const TKeyBound& high, bool last, const TRecordTest& take) {
  TReadScope scope(this);
  if (IsPhysicalOrder()) return false;
  auto below_low = [&](const uint8_t* key) {
    if (low.Key == nullptr) return false;
    const int c = CompareKeys(key, low.Key, low.Length);
    return low.Inclusive ? c < 0 : c <= 0;
  };
  std::vector<uint8_t> image(record_size_);
  for (int attempt = 0; attempt <= kMaxScanRestarts; ++attempt) {
    TWalkPos pos;
    bool found = false;
    TStep r;
    if (!last) {
      r = SeekBound(low, false, pos, found);
      if (r == TStep::Restart) continue;
      if (r == TStep::Fail || !found) return false;
    } else {
      // The entry before the first one past the high bound; without one
      // past it the seek stands on the index's last entry.
      r = SeekBound(high, true, pos, found);
      if (r == TStep::Restart) continue;
      if (r == TStep::Fail || !pos.Page || pos.Page->GetKeyCount() == 0) return false;
      if (found) r = StepPrior(pos);
      if (r == TStep::Restart) continue;
      if (r == TStep::Fail) return false;
    }
    while (r == TStep::Ok) {
      const uint8_t* key = pos.Page->GetKey(pos.Entry);
      if (last ? below_low(key) : PastHigh(key, high)) return false;
      const int32_t n = pos.Page->GetValue(pos.Entry);
      if (!ReadRecordRetrying(*table_, this, n, TReadDirection::None, image)) RaiseError(TARN_FILECORRUPT);
      if (image[kRecordStatusOffset] != kRecordDeleted && take(image.data(), n)) return true;
      r = last ? StepPrior(pos) : StepNext(pos);
    }
    if (r == TStep::Fail) return false;
  }
  RaiseError(TARN_INDEXCORRUPT);
}

void TDataCursor::CollectKeyRangeRecords(const TKeyBound& low, const TKeyBound& high,
                                         std::vector<int32_t>& records) {
  const std::size_t before = records.size();
  WalkKeyRange(
      low, high, [&] { records.resize(before); },
      [&](const uint8_t*, int32_t record) { records.push_back(record); });
}

void TDataCursor::CollectLiveRecords(TRecordsBitmap& set) {
  if (!IsPhysicalOrder()) return CollectKeyRange({}, {}, set);
  EvaluateRecords(set, false, [](const uint8_t*, int32_t) { return true; });
}

void TDataCursor::EvaluateRecords(TRecordsBitmap& set, bool restricted, const TRecordTest& test) {
  TReadScope scope(this);
  const int32_t physical = GetPhysicalRecordCount();
  set.SetSize(physical);
  if (!restricted) set.SetAll();
  const int32_t total = restricted ? set.CountSet() : physical;
  const int32_t locks = std::max<int32_t>(1, GetEngine().Settings.TableMaxReadLockCount);
  const int32_t every = std::max<int32_t>(1, total / locks);
  std::vector<uint8_t> image(record_size_);
  TBufferedFile& data = *table_->DataFile;
  int32_t until_unlock = every;
  // The reads run ahead over the build's own candidates.
  struct TRestoreRun {
    TBuildRun& run;
    TBuildRun saved;
    ~TRestoreRun() { run = saved; }
  } restore_run{build_run_, build_run_};
  build_run_.Set = restricted ? &set : nullptr;
  auto examine = [&](int32_t n) {
    bool passes = false;
    build_run_.At = n;
    ++records_evaluated_;
    {
      // A cached record is tested where it lies, its buffer pinned for
      // the test; others are copied out of the scan's read-through window
      // or read in.  Either read also starts loading the records a few
      // steps ahead, which a buffer fetched per record waited for one by
      // one.
      TBuffer* cached = table_->PinCachedRecord(static_cast<uint32_t>(n), TReadDirection::Forward);
      TBufferPin pin(cached ? &data : nullptr, cached);
      const uint8_t* record = image.data();
      if (cached) {
        record = cached->DataPtr();
      } else if (!ReadRecordRetrying(*table_, this, n, TReadDirection::Forward, image)) {
        RaiseError(TARN_FILECORRUPT);
      }
      if (record[kRecordStatusOffset] != kRecordDeleted) {
        try {
          passes = test(record, n);
        } catch (const ETarnEngineError& e) {
          if (e.ErrorCode() != TARN_KEYORRECDELETED) throw;
        }
      }
    }
    // Writers get the table between slices of a long build.
    if (--until_unlock == 0) {
      ReadUnlockTable();
      until_unlock = every;
    }
    if (!passes) set.ClearRecord(n);
  };
  // A set of a few candidates is walked through its list (a copy: the walk
  // clears records of it).
  if (restricted && set.IsListed()) {
    const std::vector<int32_t> candidates = set.ListedRecords();
    for (int32_t n : candidates) examine(n);
    return;
  }
  // The candidates are taken a word of the set at a time (the word as it was
  // before this walk cleared any of its bits), instead of a search from each
  // record for the next one.
  for (int32_t w = 0; w < set.WordCount(); ++w)
    for (uint32_t word = set.Bits()[w]; word != 0; word &= word - 1) examine(w * 32 + std::countr_zero(word) + 1);
}

}  // namespace tarn
