// TDataCursor::FillInKeyOrder: the records of a small result, already in
// the order of the table's primary index, stored in one go.  Appending them
// one by one costs a key insert into a page that is packed again each time,
// a split now and then, and a flush per record; here every record takes a
// cached slot, the index is loaded from its ascending keys page by page
// (TIndexStreamLoad through the cache), and the table is flushed once, as
// the last of the single appends would have flushed it.  Nothing is written
// to the files that the appends would not have written.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/engine/text/key_bytes.h"
#include "db/table/data_cursor.h"
#include "db/table/data_file.h"
#include "db/table/field_layout.h"
#include "db/table/index_stream_load.h"
#include "db/table/record.h"
#include "db/table/unfilled_allocator.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

bool IsAutoIncField(const TFieldDescriptor& f) {
  return f.DataType() == TEngineDataType::Integer && f.SubType() == TEngineDataType::SubTypeAutoInc;
}

}  // namespace

bool TDataCursor::FillInKeyOrder(const uint8_t* rows, const uint32_t* order, std::size_t count, bool compute_hash,
                                 const uint8_t* given_keys) {
  TDataTable* t = table_;
  if (count == 0 || !Exclusive || t == nullptr || t->ReadOnly || t->IsRemote() || t->InTransaction() ||
      RecordEventsOn() || CachedUpdateCopy || append_run_ || t->GetIndexCount() != 0 ||
      t->GetPhysicalRecordCount() != 0 || t->GetBlobFieldCount() != 0 ||
      t->GetIndexDef(kTextIndexSlot).FieldCount() != 0)
    return false;
  auto* data = static_cast<TDataFile*>(t->DataFile.get());
  if (!data->IsOpen || data->ChangeOpen() || data->Header().FreeHead() != 0 || GetRootPage(0) != 0) return false;
  RequireWritable();
  StoreDeferredHashes();

  // The records as they will be stored, and their primary keys, checked to
  // ascend before anything is stored.
  const std::size_t size = record_size_;
  const TActiveIndex& primary = IndexState(0);
  const uint16_t length = primary.KeyLength;
  // Each image and key is written whole below: no zero fill first.
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> images(count * size), keys(count * std::size_t{length});
  // The rows' keys serve with the RecordIDs written in at their places,
  // unless a key holds a value the store sets otherwise (the record hash,
  // an autoinc value): then each is built again from its record.
  std::optional<std::vector<uint16_t>> id_at;
  if (given_keys != nullptr && idx_.Number == 0) id_at = RecordIDKeyOffsets();
  int32_t id = t->GetLastRecordID(), auto_inc = t->GetLastAutoInc();
  for (std::size_t k = 0; k < count; ++k) {
    uint8_t* image = images.data() + k * size;
    std::memcpy(image, rows + std::size_t{order[k]} * size, size);
    image[kRecordStatusOffset] = kRecordActive;
    PutLE32(image + kRecordLinkOffset, static_cast<uint32_t>(k + 1));
    CheckConstraints(image);
    if (!KeepRecordIDs) {
      id = id == INT32_MAX ? 1 : id + 1;
      PutLE32(image + kRecordIDOffset, static_cast<uint32_t>(id));
    } else {
      id = std::max(id, GetLE32s(image + kRecordIDOffset));
    }
    if (field_traits_.AutoInc)
      for (const TFieldDescriptor& f : fields_)
        if (IsAutoIncField(f) && image[f.Offset()] != 0) auto_inc = std::max(auto_inc, GetLE32s(image + f.Offset() + 1));
    if (compute_hash) StoreRecordHash(image);
    uint8_t* key = keys.data() + k * length;
    if (id_at) {
      std::memcpy(key, given_keys + std::size_t{order[k]} * length, length);
      if (!KeepRecordIDs)
        for (const uint16_t at : *id_at) IntegerToKeyBytes(GetLE32s(image + kRecordIDOffset), key + at);
    } else {
      BuildIndexKey(IndexState(0), image, key);
    }
    if (k > 0 && CompareKeys(key - length, key, length) >= 0) return false;
  }

  BeginWrite();
  rtl::TScopeEnd end_write([this] { EndWrite(); });
  old_rec_.clear();
  const uint8_t active = idx_.Number;
  {
    // A failure part way leaves records without keys: the table is emptied
    // again, as the run that fills it next would empty it.
    rtl::TScopeFail empty([this] {
      try {
        EmptyTable();
      } catch (...) {
        // The fill's own error is the one that counts; the next run empties
        // the table before it fills it.
      }
    });
    rtl::TScopeEnd restore([this, active] { SetActiveIndex(active); });
    t->BeginRecordWrite(this);
    rtl::TScopeEnd end_record_write([t] { t->EndRecordWrite(); });
    last_list_slot_ = 0;
    for (std::size_t k = 0; k < count; ++k) {
      // The table is empty and has no free slots: the k-th record takes a
      // new slot at the end, linked to itself by its image.
      TRecord* slot = nullptr;
      if (!GetRecordBuffer(static_cast<int32_t>(k + 1), TReadDirection::None, slot, false)) RaiseError(TARN_FILECORRUPT);
      if (slot->BlockNumber != k + 1) {
        ReleaseRecordBuffer(slot);
        RaiseError(TARN_FILECORRUPT);
      }
      std::memcpy(slot->DataPtr(), images.data() + k * size, std::min<uint32_t>(record_size_, slot->Size));
      slot->MarkDirty();
      ReleaseRecordBuffer(slot);
      t->IncRecordCount();
    }
    if (field_traits_.AutoInc) t->SetLastAutoInc(std::max(t->GetLastAutoInc(), auto_inc));
    t->SetLastRecordID(std::max(t->GetLastRecordID(), id));
    SetActiveIndex(0);
    TIndexStreamLoad load(*this, true);
    for (std::size_t k = 0; k < count; ++k)
      load.Add(keys.data() + k * length, static_cast<int32_t>(k + 1), true);
    load.Finish();
  }
  cur_rec_.assign(images.end() - static_cast<std::ptrdiff_t>(size), images.end());
  copy_state_ = {};
  FlushAfterWrite(true, false);
  return true;
}

}  // namespace tarn
