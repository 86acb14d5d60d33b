// TDataCursor: the filter list, each active filter's record set, the range
// set and the combined visible-records set that bitmap navigation walks, and
// the sorted key list that replaces the index walk when few records are
// visible.
#include <algorithm>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/table/record.h"
#include "db/table/table_change_counts.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {
constexpr std::size_t kMaxFilters = 64;
}  // namespace

void TCursorFilter::BuildRecordSet(TDataCursor& cursor, bool restricted) {
  // The lambda hands each record to the virtual Accepts, so a filter type only has to define that
  // test; one that can answer more cheaply overrides this method.
  cursor.EvaluateRecords(Set, restricted,
                         [this](const uint8_t* record, int32_t n) { return Accepts(record, n); });
}

TCursorFilter* TDataCursor::AddFilter(std::unique_ptr<TCursorFilter> filter) {
  return AddToFilterList(std::move(filter));
}

// The list owns the filter, and the raw pointer returned is the handle the other filter calls
// compare against. It stays valid while the list grows, since only the owning pointers move, and
// ends with DropFilter.
TCursorFilter* TCursorBase::AddToFilterList(std::unique_ptr<TCursorFilter> filter) {
  if (!filter) RaiseError(TARN_INVALIDFILTER);
  if (filters_.size() >= kMaxFilters) RaiseError(TARN_INTERNALLIMIT);
  filter->Active = false;
  auto at = filters_.end();
  // Run-after filters stay at the tail, which BuildFilterSet relies on when it narrows by the
  // filters before one. With A, B and a run-after R in the list, adding C gives A, B, C, R.
  if (!filter->RunAfter)
    at = std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->RunAfter; });
  return filters_.insert(at, std::move(filter))->get();
}

bool TCursorBase::AnyFilterActive() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
}

// A null filter means every filter in the list. Only those that were inactive are collected in
// turned_on, so a failed build switches off just what this call switched on and leaves earlier
// filters active.
void TDataCursor::ActivateFilter(TCursorFilter* filter) {
  auto known = [&](TCursorFilter* f) {
    return std::any_of(filters_.begin(), filters_.end(), [&](const auto& g) { return g.get() == f; });
  };
  if (filter != nullptr && !known(filter)) RaiseError(TARN_NOSUCHFILTER);
  CheckForChanges();
  TReadScope scope(this);
  std::vector<TCursorFilter*> turned_on;
  // Remembered here because exact_.Valid is cleared for the duration of the build; a build that
  // fails therefore leaves the sets marked as not exact.
  const bool was_exact = exact_.Valid;
  for (const auto& f : filters_)
    if ((filter == nullptr || f.get() == filter) && !f->Active) turned_on.push_back(f.get());
  {
    // The view stays as it was: the combined set is only replaced once every
    // set it is made of was built.
    rtl::TScopeFail keep_view([&] {
      for (TCursorFilter* f : turned_on) f->Active = false;
      bitmap_nav_ = AnyFilterActive() || IsPhysicalOrder();
    });
    exact_.Valid = false;
    for (TCursorFilter* f : turned_on) f->Active = true;
    if (filter != nullptr) {
      // The range set the build starts from is current only when the
      // combined set is in use.
      if (range_active_ && !IsPhysicalOrder() && !bitmap_nav_) {
        // The range set is not kept current while bitmap navigation is off, so the full rebuild
        // collects it again before any filter set starts from it.
        bitmap_nav_ = true;
        RebuildVisibleSet();
      } else {
        // The new filter's flag is already set, so a count of 1 means that it is the only active
        // one.
        const auto active = std::count_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
        BuildFilterSet(filter);
        // Has to be set before CombineSets, which otherwise takes its early exit and leaves
        // visible_ untouched.
        bitmap_nav_ = true;
        CombineSets();
        // A set built alone is exact; with others the sets are as exact as
        // the others were, which the counts they were built at still tell.
        if (active == 1) MarkSetsExact();
        else exact_.Valid = was_exact;
      }
    } else {
      RebuildVisibleSet();
    }
  }
  ComputeRangeBounds();
  Reposition();
}

// No record is evaluated here: the flags are cleared and the sets already built are combined
// again. A null filter clears them all. An unknown one matches nothing in the loop, so the list is
// unchanged when the error is raised.
void TDataCursor::DeactivateFilter(TCursorFilter* filter) {
  for (const auto& f : filters_)
    if (filter == nullptr || f.get() == filter) f->Active = false;
  if (filter != nullptr && std::none_of(filters_.begin(), filters_.end(),
                                        [&](const auto& g) { return g.get() == filter; }))
    RaiseError(TARN_NOSUCHFILTER);
  CheckForChanges();
  TReadScope scope(this);
  bitmap_nav_ = AnyFilterActive() || IsPhysicalOrder();
  CombineSets();
  ComputeRangeBounds();
  Reposition();
}

void TDataCursor::DropFilter(TCursorFilter* filter) {
  bool found = filter == nullptr;
  if (filter == nullptr) {
    filters_.clear();
  } else {
    auto it = std::find_if(filters_.begin(), filters_.end(),
                           [&](const auto& f) { return f.get() == filter; });
    if (it != filters_.end()) {
      // Erasing destroys the filter along with its set, so the caller's pointer must not be used
      // after this.
      filters_.erase(it);
      found = true;
    }
  }
  bitmap_nav_ = AnyFilterActive() || IsPhysicalOrder();
  if (!found) RaiseError(TARN_NOSUCHFILTER);
  CheckForChanges();
  TReadScope scope(this);
  CombineSets();
  ComputeRangeBounds();
  Reposition();
}

// Tests one record image afresh and writes the answer into the range set, the active filters' sets
// and the combined set, so they follow a changed record without a rebuild. The count and the
// sorted key list are adjusted from the same answer.
bool TDataCursor::IsRecordVisible(int32_t record_no, const uint8_t* record) {
  if (record[kRecordStatusOffset] == kRecordDeleted) {
    RemoveRecordFromSets(record_no);
    return false;
  }
  const bool any = AnyFilterActive();
  if (IsPhysicalOrder() && !any) {
    visible_.SetRecord(record_no);
    return true;
  }
  const int32_t physical = GetPhysicalRecordCount();
  bool visible = true;
  if (range_active_ && !IsPhysicalOrder()) {
    std::vector<uint8_t> key(idx_.KeyLength);
    BuildKey(record, key.data());
    // Both range ends are inclusive, and the whole key length is compared because SetRange has
    // already padded the ends.
    visible = CompareKeys(key.data(), range_start_.data(), idx_.KeyLength) >= 0 &&
              CompareKeys(key.data(), range_end_.data(), idx_.KeyLength) <= 0;
    if (range_set_.Size() < physical) range_set_.SetSize(physical);
    if (visible) range_set_.SetRecord(record_no);
    else range_set_.ClearRecord(record_no);
  }
  // The loop goes on after a failed test on purpose: each active filter's own set needs its bit
  // updated, because CombineSets may later AND those sets in another combination.
  for (const auto& f : filters_) {
    if (!f->Active) continue;
    if (f->Set.Size() < physical) f->Set.SetSize(physical);
    const bool passes = f->Accepts(record, record_no);
    if (passes) f->Set.SetRecord(record_no);
    else f->Set.ClearRecord(record_no);
    visible = visible && passes;
  }
  if (visible_.Size() < physical) visible_.SetSize(physical);
  const bool was = visible_.IsRecordSet(record_no);
  if (visible) visible_.SetRecord(record_no);
  else visible_.ClearRecord(record_no);
  // Counting goes through the whole set, so it is done only when this record's bit really changed.
  if (was != visible && bitmap_nav_) filtered_count_ = std::min(visible_.CountSet(), GetTableRecordCount());
  if (key_list_active_ && (was || visible)) UpdateSortedKeyList(record_no, record, visible);
  return visible;
}

void TDataCursor::RemoveRecordFromSets(int32_t record_no) {
  range_set_.ClearRecord(record_no);
  for (const auto& f : filters_) f->Set.ClearRecord(record_no);
  const bool was = visible_.IsRecordSet(record_no);
  visible_.ClearRecord(record_no);
  if (bitmap_nav_) {
    // Under a filter, a record that was not shown changes no count (a walk
    // over deleted records would otherwise count the whole set for each).
    if (!AnyFilterActive()) filtered_count_ = GetTableRecordCount();
    else if (was) filtered_count_ = std::min(visible_.CountSet(), GetTableRecordCount());
  }
  // With no record image the list update can only remove the entry.
  if (key_list_active_) UpdateSortedKeyList(record_no, nullptr, false);
}

// Seeds the filter's set with its candidates and lets the filter narrow it. Under a range these
// are the records of range_set_, otherwise every bit is set. The range set must be current before
// this is called.
void TDataCursor::BuildFilterSet(TCursorFilter* filter) {
  const int32_t physical = GetPhysicalRecordCount();
  TRecordsBitmap& set = filter->Set;
  set.SetSize(physical);
  bool restricted = false;
  if (range_active_ && !IsPhysicalOrder()) {
    set.Assign(range_set_);
    // Assign brings the other set's contents, so the size is brought to the physical count again.
    set.SetSize(physical);
    restricted = true;
  } else {
    set.SetAll();
  }
  // A run-after filter that the indexes do not answer alone is evaluated
  // only on what the filters before it passed.
  if (filter->RunAfter && filter->Level() != TOptimizeLevel::Full) {
    for (const auto& f : filters_) {
      if (f.get() == filter) break;
      if (!f->Active) continue;
      set.AndWith(f->Set);
      restricted = true;
    }
  }
  if (physical == 0) return;
  filter->BuildRecordSet(*this, restricted);
}

// The order matters: the range set comes first because filter sets start from it, then the filters
// in list order because run-after ones read the sets before them, then the combination, and only
// then are the sets marked exact.
void TDataCursor::RebuildVisibleSet() {
  const bool any = AnyFilterActive();
  bitmap_nav_ = any || IsPhysicalOrder();
  if (!bitmap_nav_) {
    key_list_active_ = false;
    key_list_.clear();
    filtered_count_ = GetTableRecordCount();
    return;
  }
  TReadScope scope(this);
  exact_.Valid = false;
  // Without an active filter CombineSets never reads range_set_, so the index walk that fills it
  // is skipped.
  if (range_active_ && !IsPhysicalOrder() && any)
    CollectKeyRange({range_start_.data(), idx_.KeyLength, true},
                    {range_end_.data(), idx_.KeyLength, true}, range_set_);
  for (const auto& f : filters_)
    if (f->Active) BuildFilterSet(f.get());
  CombineSets();
  MarkSetsExact();
}

TDataCursor::TExactSets TDataCursor::CurrentCounts() const {
  return {true, DataChangeCount(*table_), table_->GetDataWriteCount()};
}

void TDataCursor::MarkSetsExact() {
  exact_ = CurrentCounts();
  exact_written_.ClearAll();
}

// The argument before holds the counts taken ahead of the write. If they equal the counts the sets
// were exact at, nothing else was written in between, and marking record n is enough. With sets
// exact at 7 changes, before at 7 keeps them valid and moves them to the new count; before at 8
// invalidates them.
void TDataCursor::NoteOwnWrite(int32_t n, const TExactSets& before) {
  if (!exact_.Valid || before.Changes != exact_.Changes || before.Writes != exact_.Writes) {
    exact_.Valid = false;
    return;
  }
  if (exact_written_.Size() < n) exact_written_.SetSize(std::max(n, GetPhysicalRecordCount()));
  exact_written_.SetRecord(n);
  exact_ = CurrentCounts();
}

// Everything derived from the old combination is reset first, even when bitmap navigation is off.
// The set then starts full and is ANDed down: a range of records 2, 3, 5 and a filter passing 3,
// 5, 7 leave 3 and 5, a count of 2.
void TDataCursor::CombineSets() {
  visible_bounds_.Checked = false;
  hidden_stepped_ = 0;
  filters_full_ = false;
  key_list_active_ = false;
  key_list_.clear();
  if (!bitmap_nav_) {
    filtered_count_ = GetTableRecordCount();
    return;
  }
  const int32_t physical = GetPhysicalRecordCount();
  visible_.SetSize(physical);
  visible_.SetAll();
  const bool any = AnyFilterActive();
  if (!any) {
    filtered_count_ = GetTableRecordCount();
    return;
  }
  if (range_active_ && !IsPhysicalOrder()) visible_.AndWith(range_set_);
  filters_full_ = true;
  for (const auto& f : filters_) {
    if (!f->Active) continue;
    visible_.AndWith(f->Set);
    if (f->Level() != TOptimizeLevel::Full) filters_full_ = false;
  }
  filtered_count_ = std::min(visible_.CountSet(), GetTableRecordCount());
  BuildSortedKeyList();
}

void TDataCursor::BuildSortedKeyList() {
  key_list_active_ = false;
  key_list_.clear();
  const int32_t physical = GetPhysicalRecordCount();
  if (!bitmap_nav_ || IsPhysicalOrder() || range_active_ || filtered_count_ <= 0 || physical <= 0)
    return;
  const int64_t threshold = GetEngine().Settings.TableFilterIndexThreshhold;
  // The setting is a percentage of the physical records, compared in 64 bits so the products do
  // not overflow. With a setting of 5 and 1000 records, 50 visible ones give 5000 and get a list,
  // while 51 give 5100 and do not.
  if (static_cast<int64_t>(filtered_count_) * 100 > threshold * physical) return;
  TReadScope scope(this);
  // The records of a key range just walked on this index: their keys come
  // from the index, not from reading each record.
  if (KeyListFromWalkedRange()) {
    key_list_index_ = idx_.Number;
    key_list_active_ = true;
    return;
  }
  int32_t n = 0;
  std::vector<uint8_t> key(idx_.KeyLength);
  while (visible_.FindNext(n, 1)) {
    TRecord* r = nullptr;
    // A read that does not succeed is repeated; the 66th failure in a row raises the error.
    for (int attempt = 0; !GetRecordBuffer(n, TReadDirection::None, r, true); ++attempt)
      if (attempt > 64) RaiseError(TARN_FILECORRUPT);
    const bool live = r->DataPtr()[kRecordStatusOffset] != kRecordDeleted;
    // The key has to be built while the buffer is still held, before it is released below.
    if (live) BuildKey(r->DataPtr(), key.data());
    ReleaseRecordBuffer(r);
    if (live) key_list_.push_back({key, n});
  }
  std::sort(key_list_.begin(), key_list_.end(), [this](const auto& a, const auto& b) {
    return CompareKeys(a.Key.data(), b.Key.data(), idx_.KeyLength) < 0;
  });
  key_list_index_ = idx_.Number;
  // Set last, so an error during the reads leaves the list inactive rather than partly filled.
  key_list_active_ = true;
}

void TDataCursor::UpdateSortedKeyList(int32_t record_no, const uint8_t* record, bool visible) {
  // A list made for another index cannot take a key of this one, so in that case the record's
  // entry is only removed.
  const bool keep = visible && record != nullptr && key_list_index_ == idx_.Number;
  TKeyListEntry entry{std::vector<uint8_t>(keep ? idx_.KeyLength : 0), record_no};
  if (keep) BuildKey(record, entry.Key.data());
  // A walk in the list's order reads again the record at the list's
  // position or beside it: found there without going through the list.
  auto it = key_list_.end();
  // Looks at the position and its two neighbours: 9, 10 and 11 for position 10, but 0 and 1 for
  // position 0.
  for (std::size_t i = key_list_pos_ > 0 ? key_list_pos_ - 1 : 0; i <= key_list_pos_ + 1 && i < key_list_.size(); ++i)
    if (key_list_[i].RecordNo == record_no) {
      it = key_list_.begin() + static_cast<std::ptrdiff_t>(i);
      break;
    }
  if (it == key_list_.end())
    it = std::find_if(key_list_.begin(), key_list_.end(),
                      [&](const TKeyListEntry& e) { return e.RecordNo == record_no; });
  // Still shown under the same key: the list stays as it is.
  if (it != key_list_.end() && keep && CompareKeys(it->Key.data(), entry.Key.data(), idx_.KeyLength) == 0) return;
  if (it != key_list_.end()) key_list_.erase(it);
  if (!keep) return;
  // The same comparison as the sort in BuildSortedKeyList, which the binary search depends on.
  auto at = std::lower_bound(key_list_.begin(), key_list_.end(), entry, [this](const auto& a, const auto& b) {
    return CompareKeys(a.Key.data(), b.Key.data(), idx_.KeyLength) < 0;
  });
  key_list_.insert(at, std::move(entry));
}

}  // namespace tarn
