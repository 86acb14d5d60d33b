// TDataCursor: the filter list and the visible-records set over physical
// record numbers that bitmap navigation walks.
#include <algorithm>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"

namespace tarn {

namespace {
constexpr std::size_t kMaxFilters = 64;
}  // namespace

TCursorFilter* TDataCursor::AddFilter(std::unique_ptr<TCursorFilter> filter) {
  if (!filter) RaiseError(TARN_INVALIDFILTER);
  if (filters_.size() >= kMaxFilters) RaiseError(TARN_INTERNALLIMIT);
  filter->Active = false;
  filters_.push_back(std::move(filter));
  return filters_.back().get();
}

void TDataCursor::ActivateFilter(TCursorFilter* filter) {
  filter->Active = true;
  RebuildVisibleSet();
}

void TDataCursor::DeactivateFilter(TCursorFilter* filter) {
  filter->Active = false;
  RebuildVisibleSet();
}

void TDataCursor::DropFilter(TCursorFilter* filter) {
  auto it = std::find_if(filters_.begin(), filters_.end(),
                         [&](const auto& f) { return f.get() == filter; });
  if (it == filters_.end()) RaiseError(TARN_NOSUCHFILTER);
  filters_.erase(it);
  RebuildVisibleSet();
}

bool TDataCursor::IsRecordVisible(int32_t record_no, const uint8_t* record) {
  if (record[kRecordStatusOffset] == kRecordDeleted) {
    visible_.ClearRecord(record_no);
    return false;
  }
  if (IsPhysicalOrder() && std::none_of(filters_.begin(), filters_.end(),
                                        [](const auto& f) { return f->Active; }))
    return true;
  bool visible = true;
  if (range_active_ && !IsPhysicalOrder()) {
    std::vector<uint8_t> key(idx_.KeyLength);
    BuildKey(record, key.data());
    visible = CompareKeys(key.data(), range_start_.data(), idx_.KeyLength) >= 0 &&
              CompareKeys(key.data(), range_end_.data(), idx_.KeyLength) <= 0;
  }
  for (const auto& f : filters_)
    if (visible && f->Active && !f->Accepts(record, record_no)) visible = false;
  if (visible) visible_.SetRecord(record_no);
  else visible_.ClearRecord(record_no);
  return visible;
}

void TDataCursor::RebuildVisibleSet() {
  const bool any = std::any_of(filters_.begin(), filters_.end(),
                               [](const auto& f) { return f->Active; });
  bitmap_nav_ = any || IsPhysicalOrder();
  if (!bitmap_nav_) {
    filtered_count_ = GetTableRecordCount();
    return;
  }
  TReadScope scope(this);
  const int32_t physical = GetPhysicalRecordCount();
  visible_.SetSize(physical);
  if (!any) {
    visible_.SetAll();
    filtered_count_ = GetTableRecordCount();
    return;
  }
  visible_.ClearAll();
  for (int32_t n = 1; n <= physical; ++n) {
    TRecord* r = nullptr;
    while (!GetRecordBuffer(n, TReadDirection::Forward, r, true)) {
    }
    try {
      IsRecordVisible(n, r->DataPtr());
    } catch (...) {
      ReleaseRecordBuffer(r);
      throw;
    }
    ReleaseRecordBuffer(r);
  }
  filtered_count_ = std::min(visible_.CountSet(), GetTableRecordCount());
}

}  // namespace tarn
