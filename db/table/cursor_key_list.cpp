// TDataCursor: navigation in key-list mode.
//
// When few records pass the active filters, the cursor keeps their keys of
// the active index in a sorted list (cursor_filters.cpp).  Navigation then
// works on list indexes instead of walking the index over the many entries
// that are not visible: first and last are the list's ends, moving by n is a
// list index plus or minus n, a key search and a record number are binary
// searches of the list.  Each list entry is found in the tree by its key (or,
// when it is the next entry of the leaf the cursor stands on, taken there),
// so the cursor's position (page copy, entry, ordinal) is the one an index
// walk would give.  A list entry that the tree no longer holds drops the list;
// the operation then walks the index.
#include <algorithm>

#include "db/table/data_cursor.h"
#include "db/table/index_page.h"

namespace tarn {

namespace {
constexpr int kMaxRestarts = 64;
}  // namespace

bool TDataCursor::KeyListMode() const {
  return bitmap_nav_ && key_list_active_ && !key_list_.empty() && key_list_index_ == idx_.Number &&
         !IsPhysicalOrder();
}

std::size_t TDataCursor::KeyListLowerBound(const uint8_t* key, uint16_t length) const {
  auto it = std::lower_bound(key_list_.begin(), key_list_.end(), key,
                             [&](const TKeyListEntry& e, const uint8_t* k) {
                               return CompareKeys(e.Key.data(), k, length) < 0;
                             });
  return static_cast<std::size_t>(it - key_list_.begin());
}

std::size_t TDataCursor::CurrentKeyListIndex(bool& exact) const {
  if (key_list_pos_ < key_list_.size() && key_list_[key_list_pos_].RecordNo == phys_recno_ &&
      CompareKeys(key_list_[key_list_pos_].Key.data(), GetCurrentKey(), idx_.KeyLength) == 0) {
    exact = true;
    return key_list_pos_;
  }
  const std::size_t i = KeyListLowerBound(GetCurrentKey(), idx_.KeyLength);
  exact = i < key_list_.size() && key_list_[i].RecordNo == phys_recno_ &&
          CompareKeys(key_list_[i].Key.data(), GetCurrentKey(), idx_.KeyLength) == 0;
  return i;
}

TDataCursor::TStep TDataCursor::PositionOnKeyListEntry(std::size_t i, TWalkPos& pos) {
  bool found = false;
  const TStep r = Descend(key_list_[i].Key.data(), idx_.KeyLength, true, pos, found);
  if (r == TStep::Ok && (!found || EntryRecordNo(pos) != key_list_[i].RecordNo)) {
    key_list_active_ = false;
    key_list_.clear();
    return TStep::Restart;
  }
  return r;
}

bool TDataCursor::ShownRecordsInKeyOrder(std::vector<int32_t>& records) const {
  if (!KeyListMode()) return false;
  // Entries of equal keys lie in the tree's order, which the sorted list
  // need not keep: only a list of distinct keys gives the walk's order.
  for (std::size_t i = 1; i < key_list_.size(); ++i)
    if (CompareKeys(key_list_[i - 1].Key.data(), key_list_[i].Key.data(), idx_.KeyLength) == 0) return false;
  records.clear();
  records.reserve(key_list_.size());
  for (const TKeyListEntry& e : key_list_) records.push_back(e.RecordNo);
  return true;
}

bool TDataCursor::GoToKeyListEntry(std::size_t i, bool bof, bool eof) {
  for (int attempt = 0;; ++attempt) {
    if (!KeyListMode()) return false;
    if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
    i = std::min(i, key_list_.size() - 1);
    TWalkPos pos;
    const TStep r = PositionOnKeyListEntry(i, pos);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail) {
      SetEmpty();
      return true;
    }
    StorePos(pos);
    key_list_pos_ = i;
    bof_ = bof;
    eof_ = eof;
    return true;
  }
}

TDataCursor::TStep TDataCursor::KeyListStep(TWalkPos& pos, bool forward) {
  const uint8_t* key = pos.Page->GetKey(pos.Entry);
  std::size_t i = KeyListLowerBound(key, idx_.KeyLength);
  if (forward) {
    // Past the entry pos stands on when the list holds it.
    if (i < key_list_.size() && CompareKeys(key_list_[i].Key.data(), key, idx_.KeyLength) == 0) ++i;
    if (i >= key_list_.size()) return TStep::Fail;
  } else {
    if (i == 0) return TStep::Fail;
    --i;
  }
  // The list entry is most often the neighbour on the leaf pos stands on (a
  // range of keys): pos steps to it there instead of descending to it again.
  const int next = forward ? pos.Entry + 1 : pos.Entry - 1;
  if (next >= 1 && next <= pos.Page->GetKeyCount() && pos.Page->GetValue(next) == key_list_[i].RecordNo &&
      CompareKeys(pos.Page->GetKey(next), key_list_[i].Key.data(), idx_.KeyLength) == 0) {
    pos.Entry = next;
    pos.Value = key_list_[i].RecordNo;
    pos.Ordinal += forward ? 1 : -1;
    key_list_pos_ = i;
    return TStep::Ok;
  }
  const TStep r = PositionOnKeyListEntry(i, pos);
  if (r == TStep::Ok) key_list_pos_ = i;
  return r;
}

bool TDataCursor::KeyListGoEdge(bool last) {
  if (!KeyListMode()) return false;
  return GoToKeyListEntry(last ? key_list_.size() - 1 : 0, false, false);
}

bool TDataCursor::KeyListMoveBy(int64_t n) {
  if (!KeyListMode()) return false;
  if (!cur_page_ || cur_entry_ == 0) return true;
  bool exact = false;
  const int64_t here = static_cast<int64_t>(CurrentKeyListIndex(exact));
  // From an entry the list does not hold, the first step forward lands on the
  // first entry above it.
  int64_t target = n > 0 ? here + n - (exact ? 0 : 1) : here + n;
  const int64_t last = static_cast<int64_t>(key_list_.size()) - 1;
  bool bof = false, eof = false;
  if (target < 0) {
    target = 0;
    bof = true;
  } else if (target > last) {
    target = last;
    eof = true;
  }
  // Staying on the entry, or taking the list entry that is the next entry of
  // the current leaf (a range of keys), needs no descent while the copy of
  // the leaf is current.
  const int64_t step = target - here;
  if (exact && (step == 0 || step == 1 || step == -1) && LeafCopyIsCurrent()) {
    const TKeyListEntry& entry = key_list_[static_cast<std::size_t>(target)];
    const int e = cur_entry_ + static_cast<int>(step);
    if (e >= 1 && e <= cur_page_->GetKeyCount() && cur_page_->GetValue(e) == entry.RecordNo &&
        CompareKeys(cur_page_->GetKey(e), entry.Key.data(), idx_.KeyLength) == 0) {
      cur_entry_ = e;
      ordinal_ += step;
      phys_recno_ = entry.RecordNo;
      key_list_pos_ = static_cast<std::size_t>(target);
      bof_ = bof;
      eof_ = eof;
      return true;
    }
  }
  return GoToKeyListEntry(static_cast<std::size_t>(target), bof, eof);
}

bool TDataCursor::KeyListSearch(const uint8_t* key, uint16_t length, bool nearest, bool& found) {
  if (!KeyListMode()) return false;
  std::size_t i = KeyListLowerBound(key, length);
  found = i < key_list_.size() && CompareKeys(key_list_[i].Key.data(), key, length) == 0;
  if (!found && !nearest) return true;
  const bool past_all = i >= key_list_.size();
  if (!GoToKeyListEntry(past_all ? key_list_.size() - 1 : i, false, past_all)) {
    found = false;
    return false;
  }
  return true;
}

bool TDataCursor::KeyListGoToOrdinal(int64_t target) {
  // The first list entry whose ordinal in the index is not below the target.
  std::size_t lo = 0, hi = key_list_.size();
  while (lo < hi) {
    if (!KeyListMode()) return false;
    const std::size_t mid = lo + (hi - lo) / 2;
    TWalkPos pos;
    TStep r = TStep::Restart;
    for (int attempt = 0; r == TStep::Restart; ++attempt) {
      if (attempt > kMaxRestarts) RaiseError(TARN_INDEXCORRUPT);
      r = PositionOnKeyListEntry(mid, pos);
      if (r == TStep::Restart && !KeyListMode()) return false;
    }
    if (r == TStep::Fail) {
      SetEmpty();
      return true;
    }
    if (pos.Ordinal < target) lo = mid + 1;
    else hi = mid;
  }
  if (!KeyListMode()) return false;
  if (lo >= key_list_.size()) return GoToKeyListEntry(key_list_.size() - 1, false, true);
  return GoToKeyListEntry(lo, false, false);
}

}  // namespace tarn
