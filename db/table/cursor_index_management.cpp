// TDataCursor: adding primary and secondary indexes with their build,
// deleting indexes, selecting one by name or number, and rebuilding the
// primary index of a table whose index file was made afresh.
//
// A build of a unique index first finds every record whose key repeats an
// earlier one (in physical order) without changing anything; only when the
// build goes on are those records removed and the index written.  Without a
// data-lost handler a violation stops the build with the key-violation error
// and the table stays as it was; a handler that stops it leaves the files
// byte for byte as they were.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "db/engine/text/char_classes.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/locale_text.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/table/record.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

namespace {
}  // namespace

void TCursorBase::LoadIndexState(const TIndexDescriptor& d, uint8_t number) {
  ResetActiveIndex(number);
  idx_.Name = d.Name();
  idx_.KeyLength = d.KeyLength();
  idx_.FieldCount = d.FieldCount();
  idx_.IndexDescending = d.Data[TIndexDescriptor::kDescending] != 0;
  idx_.CaseInsensitive = d.Data[TIndexDescriptor::kCaseInsensitive] != 0;
  idx_.Unique = d.Unique();
  idx_.Compression = d.Compression();
  idx_.NoCounts = d.NoCounts();
  for (int i = 1; i <= idx_.FieldCount && i <= kMaxIndexFields; ++i) {
    idx_.Fields[i] = d.FieldNumber(i);
    idx_.Descending[i] = d.FieldDescending(i) ? 1 : 0;
    idx_.FieldDefs[i] = table_->FindFieldDefByNumber(idx_.Fields[i]);
    if (idx_.Descending[i] != 0) idx_.PlainBytes = false;
    if (IsStringKeyField(i)) idx_.StringKeys = true;
  }
  if (idx_.FieldCount > kMaxIndexFields) idx_.PlainBytes = false;
  PlanKeyParts();
}

void TDataCursor::FreeIndexTree(int32_t page_no, int depth) {
  if (page_no == 0) return;
  if (depth > kMaxPathDepth) RaiseError(TARN_INDEXCORRUPT);
  TPage* page = LoadPathPage(page_no);
  std::vector<int32_t> children;
  if (!page->IsLeaf())
    for (int a = 1; a <= page->GetKeyCount(); ++a) children.push_back(page->GetValue(a));
  ReleaseIndexPage(page);
  for (int32_t child : children) FreeIndexTree(child, depth + 1);
  page = LoadPathPage(page_no);
  page->SetPrevPage(0);
  FreeIndexPageToList(page);
  ReleaseIndexPage(page);
}

void TDataCursor::DropRecordOnKeyViolation(const uint8_t* record, int32_t n,
                                          std::bitset<kIndexSlotCount> without_keys) {
  std::vector<uint8_t> key;
  for (int i = 0; i <= table_->GetIndexCount(); ++i) {
    if (without_keys.test(static_cast<std::size_t>(i))) continue;
    SetActiveIndex(static_cast<uint8_t>(i));
    if (GetRootPage() == 0) continue;
    key.assign(idx_.KeyLength, 0);
    BuildKey(record, key.data());
    DeleteKey(key.data());
  }
  table_->DecRecordCount();
  // As a record delete does: the BLOBs are emptied (their words go with
  // them), their chains freed, and the slot keeps their stamps.
  const bool blobs = hooks_ && table_->GetBlobFieldCount() > 0;
  std::vector<uint8_t> written(record, record + record_size_);
  if (hooks_) {
    if (blobs) hooks_->ClearRecordBlobs(*this, written.data());
    if (!without_keys.test(kTextIndexSlot)) hooks_->RemoveTextIndexWords(*this, written.data());
    if (blobs) hooks_->WriteRecordBlobs(*this, written.data(), written.data(), true);
  }
  TRecord* slot = nullptr;
  if (!GetRecordBuffer(n, TReadDirection::None, slot, false)) RaiseError(TARN_FILECORRUPT);
  if (blobs) KeepDeletedBlobStamps(slot->DataPtr(), written.data(), record);
  FreeRecordSlot(slot);
  ReleaseRecordBuffer(slot);
}

void TDataCursor::AddIndex(TIndexDescriptor d, bool primary, bool drop_duplicates) {
  CommitBeforeStructureChange();
  RequireExclusive();
  RequireWritable();
  const std::string name = primary ? std::string("Primary") : d.Name();
  int count = 0;
  uint32_t key = KeyFieldBytes(d, name, count, [this](int16_t n) { return table_->FindFieldDefByNumber(n); });
  if (primary) {
    d.SetName("");
    d.Data[TIndexDescriptor::kUnique] = 1;
  }
  if (!primary && !d.Unique()) key += 4;
  const int32_t page_size = table_->GetIndexPageSize();
  if ((!primary && key == 0) || key > static_cast<uint32_t>(kMaxKeyLength) ||
      key > static_cast<uint32_t>((page_size - 13) / 3))
    RaiseError(TARN_INVALIDKEY, {}, name);
  d.SetKeyLength(static_cast<uint16_t>(key));
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(count);
  // The definition checks of the index file, before any key is built.
  if (primary && !table_->HasDefaultPrimaryIndex()) RaiseError(TARN_PRIMARYKEYREDEFINE, {}, name);
  if (!primary && table_->GetIndexCount() >= kMaxSecondaryIndexes) RaiseError(TARN_INDEXLIMIT, {}, name);
  if (!primary) {
    const std::string trimmed = rtl::Trim(name);
    if (trimmed.empty() || !IsIdentStartChar(static_cast<unsigned char>(trimmed[0])))
      RaiseError(TARN_INVALIDINDEXNAME, {}, name);
    for (int s = 1; s <= table_->GetIndexCount(); ++s)
      if (CompareTextShort(rtl::Trim(table_->GetIndexDef(s).Name()), trimmed) == 0)
        RaiseError(TARN_INDEXEXISTS, {}, name);
  }

  const uint8_t remembered = idx_.Number;
  const TActiveIndex saved = idx_;
  // Pass 1: find the records whose key repeats an earlier one.
  std::vector<int32_t> removals;
  bool stopped = false;
  {
    TReadScope scope(this);
    LoadIndexState(d, TDataCursor::kBuildSlot);
    const uint16_t length = idx_.KeyLength;
    auto less = [this, length](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      return CompareKeys(a.data(), b.data(), length) < 0;
    };
    std::set<std::vector<uint8_t>, decltype(less)> seen(less);
    bool stop_asking = false;
    const int32_t physical = GetPhysicalRecordCount();
    for (int32_t n = 1; n <= physical && d.Unique() && !stopped; ++n) {
      TRecord* r = nullptr;
      if (!GetRecordBuffer(n, TReadDirection::Forward, r, true)) RaiseError(TARN_FILECORRUPT);
      std::vector<uint8_t> image(r->DataPtr(), r->DataPtr() + record_size_);
      ReleaseRecordBuffer(r);
      if (image[kRecordStatusOffset] == kRecordDeleted) continue;
      std::vector<uint8_t> k(length);
      BuildKey(image.data(), k.data());
      if (seen.insert(k).second) continue;
      if (drop_duplicates || stop_asking) {
        removals.push_back(n);
        continue;
      }
      std::string message;
      try {
        RaiseKeyViolation();
      } catch (const ETarnEngineError& e) {
        if (!data_lost_) {
          idx_ = saved;
          throw;
        }
        message = e.what();
      }
      bool go_on = true;
      data_lost_(dlKeyViolation, message, stop_asking, go_on);
      if (go_on) removals.push_back(n);
      else stopped = true;
    }
    idx_ = saved;
  }
  if (!stopped) {
    writing_ = true;
    table_->BeginRecordWrite();
    {
      // A failed build takes back the index's definition and keys, and the
      // cursor goes back to the index it was on.
      rtl::TScopeFail restore_index([this, remembered] {
        idx_.Number = kNoIndexYet;
        SetActiveIndex(remembered);
      });
      rtl::TScopeFail stop_writing([this] { writing_ = false; });
      rtl::TScopeFail undo([this] { table_->UndoRecordWrite(); });
      int slot = 0;
      if (primary) {
        SetActiveIndex(0);
        FreeIndexTree(GetRootPage(), 1);
        SetRootPage(0);
        table_->DefinePrimaryIndex(d);
      } else {
        table_->AddSecondaryIndexDef(d);
        slot = table_->GetIndexCount();
      }
      idx_.Number = kNoIndexYet;
      for (int32_t n : removals) {
        TRecord* r = nullptr;
        if (!GetRecordBuffer(n, TReadDirection::None, r, false)) RaiseError(TARN_FILECORRUPT);
        std::vector<uint8_t> image(r->DataPtr(), r->DataPtr() + record_size_);
        ReleaseRecordBuffer(r);
        // The new index has no keys yet; the record leaves every other one.
        DropRecordOnKeyViolation(image.data(), n);
      }
      idx_.Number = kNoIndexYet;
      SetActiveIndex(static_cast<uint8_t>(slot));
      InsertLiveRecordKeys(false);
      table_->EndRecordWrite();
    }
    writing_ = false;
    FlushBuffers({.Force = false, .Trim = false, .Changed = {true, true, false}});
  }
  ClearRange();
  idx_.Number = kNoIndexYet;
  SetActiveIndex(remembered);
  RebuildVisibleSet();
  ComputeRangeBounds();
  SetToBegin();
}

void TDataCursor::DeleteIndexNumber(int n, bool rebuild, bool remove) {
  const bool user_primary = n == 0 && !table_->HasDefaultPrimaryIndex();
  const uint8_t remembered = idx_.Number;
  if (n != 0 || user_primary) {
    SetActiveIndex(static_cast<uint8_t>(n));
    FreeIndexTree(GetRootPage(), 1);
    SetRootPage(0);
    SetActiveIndex(remembered);
  }
  table_->DeleteIndexDef(n, remove);
  idx_.Number = kNoIndexYet;
  if (n == 0 && rebuild && user_primary) {
    SetActiveIndex(0);
    RebuildPrimaryIndex();
  }
}

// The keys go in in key order: each insert then lands on the rightmost leaf
// just written, instead of on a leaf anywhere in a tree larger than the
// cache.  The keys of one index are collected first (key length + a record
// number per live record).
void TDataCursor::InsertLiveRecordKeys(bool count) {
  const uint16_t length = idx_.KeyLength;
  const int32_t physical = GetPhysicalRecordCount();
  std::vector<uint8_t> keys;
  std::vector<int32_t> numbers;
  for (int32_t n = 1; n <= physical; ++n) {
    TRecord* r = nullptr;
    if (!GetRecordBuffer(n, TReadDirection::Forward, r, false)) RaiseError(TARN_FILECORRUPT);
    rtl::TScopeEnd release([this, r] { ReleaseRecordBuffer(r); });
    if (r->DataPtr()[kRecordStatusOffset] != kRecordDeleted) {
      keys.resize(keys.size() + length);
      BuildKey(r->DataPtr(), keys.data() + keys.size() - length);
      numbers.push_back(n);
    }
  }
  std::vector<uint32_t> order(numbers.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return CompareKeys(keys.data() + std::size_t{a} * length, keys.data() + std::size_t{b} * length, length) < 0;
  });
  // An index added to a table (no counting: the records are already
  // counted) reports the share of its keys in, truncated, in steps of the
  // session's progress step, and 100 at the end in any case.
  const bool progress = !count;
  const int step = progress ? GetProgressStepPercent() : 0;
  int last = 0;
  for (std::size_t done = 0; done < order.size(); ++done) {
    const uint32_t i = order[done];
    if (count) table_->IncRecordCount();
    InsertKey(keys.data() + std::size_t{i} * length, numbers[i]);
    if (!progress) continue;
    const int percent = static_cast<int>((done + 1) * 100 / order.size());
    if (percent >= last + step) {
      ReportProgress(percent);
      last = percent;
    }
  }
  if (progress && last != 100) ReportProgress(100);
}

void TDataCursor::RebuildPrimaryIndex() {
  SetActiveIndex(0);
  table_->SetRecordCount(0);
  InsertLiveRecordKeys(true);
  SetActiveIndex(kPhysicalOrder);
}

void TDataCursor::DeleteIndex(std::string_view name) {
  CommitBeforeStructureChange();
  RequireExclusive();
  RequireWritable();
  const std::string trimmed = rtl::Trim(name);
  int found = -1;
  for (int n = 0; n <= table_->GetIndexCount() && found < 0; ++n)
    if (CompareTextShort(rtl::Trim(table_->GetIndexDef(n).Name()), trimmed) == 0) found = n;
  if (found < 0) RaiseError(TARN_INVALIDINDEXNAME, {}, name);
  ClearRange();
  writing_ = true;
  {
    rtl::TScopeEnd stop_writing([this] { writing_ = false; });
    DeleteIndexNumber(found, true, true);
  }
  FlushBuffers({.Force = false, .Trim = false, .Changed = {true, true, false}});
  idx_.Number = kNoIndexYet;
  SetActiveIndex(0);
  RebuildVisibleSet();
  ComputeRangeBounds();
  SetToBegin();
}

// The secondary indexes from the last down, then a user-defined primary
// index, which gives way to the default one.
void TDataCursor::DeleteAllIndexes() {
  CommitBeforeStructureChange();
  RequireExclusive();
  RequireWritable();
  ClearRange();
  writing_ = true;
  {
    rtl::TScopeEnd stop_writing([this] { writing_ = false; });
    for (int n = table_->GetIndexCount(); n >= 0; --n) DeleteIndexNumber(n, true, true);
  }
  FlushBuffers({.Force = false, .Trim = false, .Changed = {true, true, false}});
  idx_.Number = kNoIndexYet;
  SetActiveIndex(0);
  RebuildVisibleSet();
  ComputeRangeBounds();
  SetToBegin();
}

void TDataCursor::SetIndexName(std::string_view name) {
  if (!IsPhysicalOrder() && CompareTextShort(name, idx_.Name) == 0 &&
      (!name.empty() || idx_.Number == 0))
    return;
  const std::string trimmed = rtl::Trim(name);
  for (int n = 0; n <= table_->GetIndexCount(); ++n) {
    if (CompareTextShort(rtl::Trim(table_->GetIndexDef(n).Name()), trimmed) == 0) {
      ClearRange();
      SelectIndex(static_cast<uint8_t>(n));
      return;
    }
  }
  RaiseError(TARN_INVALIDINDEXNAME, {}, name);
}

void TDataCursor::RebuildIndexes() {
  const bool was_writing = writing_;
  BeginWrite();
  {
    rtl::TScopeFail restore_writing([this, was_writing] { writing_ = was_writing; });
    rtl::TScopeEnd end_write([this] { EndWrite(); });
    table_->SetIndexDef(0, MakeDefaultPrimaryIndex());
    idx_.Number = kNoIndexYet;
    RebuildPrimaryIndex();
    table_->SetIndexDef(kTextIndexSlot, MakeTextIndex(nullptr, 0));
    table_->MarkHeadersChanged({false, true, false});
    FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
  }
  table_->IndexRebuilt = false;
}

}  // namespace tarn
