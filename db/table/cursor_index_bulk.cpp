// TDataCursor::BuildSecondaryIndex: a new secondary index of a table that
// this cursor holds alone (a table being rebuilt), built from the keys of
// the live records: sorted, then loaded bottom-up (BulkLoadIndex).  Keeping
// the index up to date record by record instead touches leaves all over a
// tree larger than the cache.  GatherKeys and BuildIndexFromKeys do the
// same from keys gathered while a rebuild wrote the records (nothing is read
// back), for the primary index too.
//
// A unique index first finds every record whose key repeats one of an
// earlier record (in physical order) and asks about them, in physical order,
// before anything changes: a stop leaves the table as it was; going on
// removes those records from the table (keys, full-text words, BLOBs, slot).
// Without a question callback the first repeat raises the key violation.
//
// SortKeys orders the keys of an index whose keys compare byte by byte (no
// locale-ordered string field, not the full-text index) by their first 8
// bytes read big-endian (a descending field's bytes inverted), comparing
// whole keys only on equal prefixes (SortKeysByPrefix); other indexes
// compare whole keys.  Equal keys keep their order.
#include <algorithm>
#include <memory>
#include <vector>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/key_prefix_sort.h"
#include "db/table/record.h"
#include "db/table/record_run_reader.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {
}  // namespace

void TDataCursor::SortKeys(const uint8_t* keys, std::size_t count, std::vector<uint32_t>& order) const {
  const uint16_t length = idx_.KeyLength;
  auto key_of = [&](uint32_t i) { return keys + std::size_t{i} * length; };
  order.resize(count);
  if (count <= 1) {
    // A key look-up's lone row, or none: nothing to order.
    order.assign(count, 0);
    return;
  }
  bool bytes = idx_.Number != kTextIndexSlot;
  // Per prefix byte, the mask that turns a descending field's bytes round.
  TKeyPrefixOrder how;
  how.Masks.assign(length, 0);
  uint32_t at = 0;
  for (int i = 1; i <= idx_.FieldCount && at < length && bytes; ++i) {
    if (locale_id_ != 0 && IsStringKeyField(i)) bytes = false;
    const uint32_t end = std::min<uint32_t>(at + FieldKeySize(i) + 1u, length);
    for (uint32_t b = at; b < end; ++b) how.Masks[b] = idx_.Descending[i] != 0 ? 0xFF : 0;
    at = end;
  }
  std::copy_n(how.Masks.begin(), std::min<std::size_t>(8, length), how.Invert);
  // The masks stand for the comparison only where it is one of bytes.
  if (!KeysOrderAsBytes()) how.Masks.clear();
  if (!bytes) {
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return CompareKeys(key_of(a), key_of(b), length) < 0; });
    return;
  }
  how.Compare = [this, length](const uint8_t* a, const uint8_t* b) { return CompareKeys(a, b, length); };
  SortKeysByPrefix({.Keys = keys, .Count = count, .Stride = length, .Length = length}, how, order);
}

void TDataCursor::CollectSortedKeys(TSortedKeys& out) {
  const uint16_t length = idx_.KeyLength;
  TReadScope scope(this);
  const int32_t physical = GetPhysicalRecordCount();
  out.Keys.reserve(static_cast<std::size_t>(GetTableRecordCount()) * length);
  out.Numbers.reserve(static_cast<std::size_t>(GetTableRecordCount()));
  TRecordRunReader records(*this);
  for (int32_t n = 1; n <= physical; ++n) {
    const uint8_t* image = records.Record(n);
    if (image[kRecordStatusOffset] != kRecordDeleted) {
      out.Keys.resize(out.Keys.size() + length);
      BuildKey(image, out.Keys.data() + out.Keys.size() - length);
      out.Numbers.push_back(n);
    }
  }
  SortKeys(out.Keys.data(), out.Numbers.size(), out.Order);
}

void TDataCursor::LoadSortedKeys(const TSortedKeys& sorted, const std::vector<int32_t>& skipped) {
  std::vector<uint32_t> kept;
  const std::vector<uint32_t>* order = &sorted.Order;
  if (!skipped.empty()) {
    kept.reserve(sorted.Order.size());
    for (uint32_t i : sorted.Order)
      if (!std::binary_search(skipped.begin(), skipped.end(), sorted.Numbers[i])) kept.push_back(i);
    order = &kept;
  }
  BulkLoadIndex({.Keys = sorted.Keys.data(), .Numbers = sorted.Numbers.data(), .Order = order->data(),
                 .Count = order->size()});
}

bool TDataCursor::BuildSecondaryIndex(const TIndexDescriptor& d,
                                      const std::function<bool(int32_t record)>& on_violation) {
  RequireExclusive();
  RequireWritable();
  // The records of a run of appends still put off are read for their keys
  // too: the run reaches the files first.
  table_->EndDeferredWrites();
  if (table_->GetIndexCount() >= kMaxSecondaryIndexes) RaiseError(TARN_INDEXLIMIT, {}, d.Name());
  const uint8_t remembered = idx_.Number;
  const TActiveIndex saved = idx_;
  TSortedKeys sorted;
  std::vector<int32_t> removals;
  const uint16_t length = d.KeyLength();
  auto key_of = [&](uint32_t i) { return sorted.Keys.data() + std::size_t{i} * length; };
  {
    LoadIndexState(d, TDataCursor::kBuildSlot);
    rtl::TScopeEnd restore([this, &saved] { idx_ = saved; });
    CollectSortedKeys(sorted);
    if (d.Unique()) {
      for (std::size_t i = 1; i < sorted.Order.size(); ++i)
        if (CompareKeys(key_of(sorted.Order[i - 1]), key_of(sorted.Order[i]), length) == 0)
          removals.push_back(sorted.Numbers[sorted.Order[i]]);
      std::sort(removals.begin(), removals.end());
      for (int32_t n : removals) {
        if (!on_violation) RaiseKeyViolation();
        if (!on_violation(n)) return false;
      }
    }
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
  LoadSortedKeys(sorted, removals);
  idx_.Number = kNoIndexYet;
  SetActiveIndex(remembered == kNoIndexYet ? kPhysicalOrder : remembered);
  return true;
}

void TDataCursor::GatherKeys(const TIndexDescriptor& d, const uint8_t* images, const int32_t* numbers,
                             std::size_t count, TSortedKeys& keys) {
  const TActiveIndex saved = idx_;
  LoadIndexState(d, TDataCursor::kBuildSlot);
  const uint16_t length = idx_.KeyLength;
  std::size_t at = keys.Keys.size();
  keys.Keys.resize(at + count * length);
  for (std::size_t i = 0; i < count; ++i, at += length) {
    BuildKey(images + i * record_size_, keys.Keys.data() + at);
    keys.Numbers.push_back(numbers[i]);
  }
  idx_ = saved;
}

void TDataCursor::BuildIndexFromKeys(const TIndexDescriptor& d, bool primary, TSortedKeys& keys) {
  RequireExclusive();
  RequireWritable();
  if (!primary && table_->GetIndexCount() >= kMaxSecondaryIndexes) RaiseError(TARN_INDEXLIMIT, {}, d.Name());
  const uint8_t remembered = idx_.Number;
  {
    const TActiveIndex saved = idx_;
    rtl::TScopeEnd restore([this, &saved] { idx_ = saved; });
    LoadIndexState(d, TDataCursor::kBuildSlot);
    SortKeys(keys.Keys.data(), keys.Numbers.size(), keys.Order);
    const uint16_t length = idx_.KeyLength;
    if (idx_.Unique)
      for (std::size_t i = 1; i < keys.Order.size(); ++i)
        if (CompareKeys(keys.Keys.data() + std::size_t{keys.Order[i - 1]} * length,
                        keys.Keys.data() + std::size_t{keys.Order[i]} * length, length) == 0)
          RaiseKeyViolation();
  }
  if (!primary) table_->AddSecondaryIndexDef(d);
  idx_.Number = kNoIndexYet;
  SetActiveIndex(primary ? 0 : static_cast<uint8_t>(table_->GetIndexCount()));
  LoadSortedKeys(keys, {});
  idx_.Number = kNoIndexYet;
  SetActiveIndex(remembered == kNoIndexYet ? kPhysicalOrder : remembered);
}

}  // namespace tarn
