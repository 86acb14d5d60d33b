// TDataCursor::BuildSecondaryIndex: a new secondary index of a table that
// this cursor holds alone (a table being rebuilt), built from the keys of
// the live records inserted in key order.  Each insert then lands on the
// leaf just written; keeping the index up to date record by record instead
// touches leaves all over a tree larger than the cache.
//
// A unique index first finds every record whose key repeats one of an
// earlier record (in physical order) and asks about them, in physical order,
// before anything changes: a stop leaves the table as it was; going on
// removes those records from the table (keys, full-text words, BLOBs, slot).
// Without a question callback the first repeat raises the key violation.
#include <algorithm>
#include <vector>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"

namespace tarn {

namespace {
constexpr uint8_t kBuildSlot = 254;  // the key state of an index not yet defined
}  // namespace

bool TDataCursor::BuildSecondaryIndex(const TIndexDescriptor& d,
                                      const std::function<bool(int32_t record)>& on_violation) {
  RequireExclusive();
  RequireWritable();
  if (table_->GetIndexCount() >= kMaxSecondaryIndexes) RaiseError(TARN_INDEXLIMIT, {}, d.Name());
  const uint8_t remembered = idx_.Number;
  const TActiveIndex saved = idx_;
  std::vector<uint8_t> keys;
  std::vector<int32_t> numbers;
  std::vector<uint32_t> order;
  std::vector<int32_t> removals;
  const uint16_t length = d.KeyLength();
  auto key_of = [&](uint32_t i) { return keys.data() + std::size_t{i} * length; };
  {
    TReadScope scope(this);
    LoadIndexState(d, kBuildSlot);
    try {
      const int32_t physical = GetPhysicalRecordCount();
      for (int32_t n = 1; n <= physical; ++n) {
        TRecord* r = nullptr;
        if (!GetRecordBuffer(n, TReadDirection::Forward, r, false)) RaiseError(TARN_FILECORRUPT);
        if (r->DataPtr()[kRecordStatusOffset] != kRecordDeleted) {
          keys.resize(keys.size() + length);
          BuildKey(r->DataPtr(), keys.data() + keys.size() - length);
          numbers.push_back(n);
        }
        ReleaseRecordBuffer(r);
      }
      order.resize(numbers.size());
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](uint32_t a, uint32_t b) { return CompareKeys(key_of(a), key_of(b), length) < 0; });
      if (d.Unique()) {
        for (std::size_t i = 1; i < order.size(); ++i)
          if (CompareKeys(key_of(order[i - 1]), key_of(order[i]), length) == 0)
            removals.push_back(numbers[order[i]]);
        std::sort(removals.begin(), removals.end());
        for (int32_t n : removals) {
          if (!on_violation) RaiseKeyViolation();
          if (!on_violation(n)) {
            idx_ = saved;
            return false;
          }
        }
      }
    } catch (...) {
      idx_ = saved;
      throw;
    }
    idx_ = saved;
  }
  table_->AddSecondaryIndexDef(d);
  const auto slot = static_cast<uint8_t>(table_->GetIndexCount());
  idx_.Number = kNoIndexYet;
  // The new index has no keys yet: a removed record leaves the others.
  std::vector<uint8_t> image(record_size_);
  for (int32_t n : removals) {
    TRecord* r = nullptr;
    if (!GetRecordBuffer(n, TReadDirection::None, r, false)) RaiseError(TARN_FILECORRUPT);
    std::copy(r->DataPtr(), r->DataPtr() + record_size_, image.begin());
    ReleaseRecordBuffer(r);
    DropRecordOnKeyViolation(image.data(), n);
  }
  SetActiveIndex(slot);
  for (uint32_t i : order) {
    if (!removals.empty() && std::binary_search(removals.begin(), removals.end(), numbers[i])) continue;
    InsertKey(key_of(i), numbers[i]);
  }
  idx_.Number = kNoIndexYet;
  SetActiveIndex(remembered == kNoIndexYet ? kPhysicalOrder : remembered);
  return true;
}

}  // namespace tarn
