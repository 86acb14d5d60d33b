/*
 * Connects a table cursor with its open BLOBs and its full-text index. It hands the open-BLOB set
 * the field definitions, stored record images and revisions it asks for, and passes full-text keys
 * to the cursor's B-tree. Search and index upkeep share one lazily built chain: parameters feed a
 * word splitter, which feeds the key writer and then the record indexer, so new parameters drop
 * all that was built from them. The record-write hooks index a record's words and, once the cursor
 * has stored the record, write its BLOBs and patch the stored copy.
 */
#include "db/table/cursor_blobs.h"

#include <cstring>

#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/blob_field_ref.h"
#include "db/table/blob_file.h"
#include "db/table/data_cursor.h"
#include "db/table/index_file.h"
#include "db/table/record.h"
#include "db/table/text_search.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

// local_ stays null when the cursor is not a TDataCursor; work that needs one goes through
// Local(), which raises an error then. The cursor itself creates blobs_.
TCursorBlobs::TCursorBlobs(TCursorBase& cursor)
    : cursor_(cursor), local_(dynamic_cast<TDataCursor*>(&cursor)), blobs_(cursor.NewOpenBlobs(*this)) {}

TCursorBlobs::~TCursorBlobs() = default;

// The TCursorBlobs constructor is still running when this is called, and its blobs_ is unset until
// this returns, so host may be handed on here but not used for anything that needs blobs_.
std::unique_ptr<TOpenBlobs> TDataCursor::NewOpenBlobs(TBlobCursorHost& host) {
  return std::make_unique<TOpenBlobs>(host, GetSession(), GetEngine().Handles());
}

// Unchecked: the cursor must have a table with an index file, which is why Close tests Table()
// before saving.
TIndexFile& TCursorBlobs::IndexFile() { return *static_cast<TIndexFile*>(cursor_.Table()->IndexFile.get()); }

TDataCursor& TCursorBlobs::Local() {
  if (local_ == nullptr) cursor_.RaiseError(TARN_REMOTEINVREQUEST);
  return *local_;
}

const TTextIndexParams& TDataCursor::LoadTextIndexParams(TTextIndexParamState& kept) {
  return kept.Load(*static_cast<TIndexFile*>(table_->IndexFile.get()), this);
}

void TDataCursor::SaveTextIndexParams(TTextIndexParamState& kept) {
  BeginWrite();
  // Runs at scope exit, so the write ends even if Save or the flush throws, and the flush below
  // still happens inside the write.
  rtl::TScopeEnd end_write([this] { EndWrite(); });
  kept.Save(*static_cast<TIndexFile*>(table_->IndexFile.get()), this);
  TFlushRequest flush;
  flush.Changed.Index = true;
  FlushBuffers(flush);
}

// ---- BLOB host ------------------------------------------------------------------------------

// Table numbering counts the table's fields, cursor numbering the fields the
// cursor shows (the same unless the cursor was given fields of its own).
const TFieldDescriptor* TCursorBlobs::GetBlobFieldDef(uint16_t field_number, bool table_fields) {
  // Field numbers start at 1; a number out of range and a field that is not a BLOB both give
  // nullptr.
  const int count = table_fields ? cursor_.GetTableFieldCount() : cursor_.GetFieldCount();
  if (field_number < 1 || field_number > count) return nullptr;
  const TFieldDescriptor& f =
      table_fields ? cursor_.GetTableFieldDef(field_number) : cursor_.GetFieldDef(field_number);
  return f.DataType() == TEngineDataType::Blob ? &f : nullptr;
}

// Numbers come back ascending, in the numbering that table_fields selects, so pass the same flag
// when looking them up again.
std::vector<uint16_t> TCursorBlobs::GetBlobFieldNumbers(bool table_fields) {
  std::vector<uint16_t> numbers;
  const int count = table_fields ? cursor_.GetTableFieldCount() : cursor_.GetFieldCount();
  for (int n = 1; n <= count; ++n)
    if ((table_fields ? cursor_.GetTableFieldDef(n) : cursor_.GetFieldDef(n)).DataType() == TEngineDataType::Blob)
      numbers.push_back(static_cast<uint16_t>(n));
  return numbers;
}

bool TCursorBlobs::IsTextIndexField(uint16_t field_number, bool table_fields) {
  if (table_fields || !cursor_.HasShownFields()) return IsTextIndexField(field_number);
  // A shown field is the table field its origin names.
  if (field_number < 1 || field_number > cursor_.GetFieldCount()) return false;
  const TFieldDescriptor& f = cursor_.GetFieldDef(field_number);
  // A computed field has no table field behind it, so it can't be part of the index.
  if (f.GetByte(TFieldDescriptor::kComputedOffset) != 0) return false;
  return IsTextIndexField(f.GetWord(TFieldDescriptor::kOriginFieldNoOffset));
}

bool TCursorBlobs::IsTextIndexField(uint16_t field_number) {
  const TIndexDescriptor& d = IndexFile().GetIndexDef(kTextIndexSlot);
  for (int k = 1; k <= d.FieldCount(); ++k)
    if (d.FieldNumber(k) == field_number) return true;
  return false;
}

void TCursorBlobs::BeginTableRead() { cursor_.ReadLockTable(); }
void TCursorBlobs::ReadUnlockTable() { cursor_.ReadUnlockTable(); }

// Copies the record out so that the buffer can be released before returning. Gives false, leaving
// image untouched, for a number outside 1 to the physical record count or when no buffer is
// obtained.
bool TCursorBlobs::ReadStoredRecord(int32_t record_number, std::vector<uint8_t>& image) {
  TDataCursor& cursor = Local();
  if (record_number < 1 || record_number > cursor.GetPhysicalRecordCount()) return false;
  TRecord* record = nullptr;
  if (!cursor.GetRecordBuffer(record_number, TReadDirection::None, record, false)) return false;
  // The smaller of the two sizes keeps the copy inside the record's buffer.
  image.assign(record->DataPtr(), record->DataPtr() + std::min<uint32_t>(cursor.GetRecordSize(), record->Size));
  cursor.ReleaseRecordBuffer(record);
  return true;
}

int32_t TCursorBlobs::NextBlobRevision() { return cursor_.Table()->NextBlobRevision(); }
TBlobFile& TCursorBlobs::GetBlobFile() { return *static_cast<TBlobFile*>(cursor_.Table()->BlobFile.get()); }
TCacheCursor* TCursorBlobs::GetCacheCursor() { return &cursor_; }
std::string TCursorBlobs::GetTableName() { return cursor_.GetTableDisplayName(); }
std::string TCursorBlobs::GetDatabaseName() { return cursor_.GetDatabaseDisplayName(); }

// ---- Full-text keys through the cursor's B-tree -------------------------------------------------

void TCursorBlobs::InsertKey(const TTextIndexKey& key, int32_t record_number) {
  // Local() comes first so that a cursor of another kind raises an error before local_ is
  // dereferenced. The text index is left as the active index afterwards; the other key methods
  // work the same way.
  Local().SetActiveIndex(kTextIndexSlot);
  local_->InsertKey(key.data(), record_number);
}

void TCursorBlobs::DeleteKey(const TTextIndexKey& key) {
  Local().SetActiveIndex(kTextIndexSlot);
  local_->DeleteKey(key.data());
}

bool TCursorBlobs::KeyExists(const TTextIndexKey& key) {
  Local().SetActiveIndex(kTextIndexSlot);
  return local_->KeyExists(key.data());
}

bool TCursorBlobs::KeyExistsForRecord(const TTextIndexKey& key, int32_t record_number) {
  Local().SetActiveIndex(kTextIndexSlot);
  // The entry itself, whatever the cursor's range, filters or position.
  return local_->KeyExistsForRecord(key.data(), record_number);
}

// ---- Full-text parameters and search -------------------------------------------------------------

const TTextIndexParams& TCursorBlobs::LoadTextIndexParams() {
  return cursor_.LoadTextIndexParams(params_);
}

void TCursorBlobs::SetTextIndexParams(const TTextIndexParams& params) {
  params_.Set(params);
  // Dropped in reverse order of building, since records_ was built on words_ and words_ on the
  // splitter. Each is rebuilt on next use.
  records_.reset();
  words_.reset();
  splitter_.reset();
}

const TTextIndexWordSplitter& TCursorBlobs::Splitter() {
  if (!splitter_) {
    const TTextIndexParams& p = LoadTextIndexParams();
    cursor_.ReadUnlockTable();
    splitter_ = std::make_unique<TTextIndexWordSplitter>(cursor_.GetTableName(),
                                                         cursor_.Table()->GetLocaleID(), p);
  }
  return *splitter_;
}

std::vector<TFieldDescriptor> TCursorBlobs::TextIndexFields() {
  std::vector<TFieldDescriptor> fields;
  const TIndexDescriptor& d = IndexFile().GetIndexDef(kTextIndexSlot);
  for (int k = 1; k <= d.FieldCount(); ++k) {
    const int16_t n = d.FieldNumber(k);
    // The number is signed, so the lower bound rejects zero and negatives as well as the upper
    // bound rejecting numbers past the last table field.
    if (n >= 1 && n <= cursor_.GetTableFieldCount()) fields.push_back(cursor_.GetTableFieldDef(n));
  }
  return fields;
}

// words_ and records_ are built together on first use, and records_ refers to words_, so replace
// neither alone. This object is the key sink, so key changes arrive at the key methods above.
TTextIndexRecords& TCursorBlobs::Records() {
  if (!records_) {
    words_ = std::make_unique<TTextIndexWordKeys>(Splitter(), static_cast<TTextIndexKeySink&>(*this));
    records_ = std::make_unique<TTextIndexRecords>(*words_, TextIndexFields(), *blobs_);
  }
  return *records_;
}

bool TCursorBlobs::TextSearch(std::string_view field_name, std::string_view search,
                              std::string_view column) {
  // The tarn:: prefix is needed because the member of the same name hides the free function.
  return tarn::TextSearch(Splitter(), field_name, search, column);
}

int32_t TCursorBlobs::TextOccurs(std::string_view field_name, std::string_view search,
                                 std::string_view column) {
  return tarn::TextOccurs(Splitter(), field_name, search, column);
}

void TCursorBlobs::RebuildTextIndexRecord(const uint8_t* image, int32_t record_number) {
  Records().RebuildRecord(image, cursor_.GetRecordSize(), record_number);
}

bool TCursorBlobs::CheckTextIndexRecord(const uint8_t* image, int32_t record_number) {
  return Records().CheckRecord(image, cursor_.GetRecordSize(), record_number);
}

// Parameters are saved only if changed and the cursor still has a table; Reset comes last because
// saving needs them.
void TCursorBlobs::Close() {
  blobs_->FreeAllBlobs(true);
  if (cursor_.Table() && params_.Changed()) cursor_.SaveTextIndexParams(params_);
  params_.Reset();
}

// ---- Record-write hooks --------------------------------------------------------------------------

void TCursorBlobs::AddTextIndexWords(TDataCursor&, const uint8_t* record) {
  // With no text index fields, leaving here avoids loading parameters and building the splitter
  // for nothing.
  if (IndexFile().GetIndexDef(kTextIndexSlot).FieldCount() == 0) return;
  Records().AddRecord(record, GetRecordNumber(record));
}

bool TCursorBlobs::UpdateTextIndexWords(TDataCursor&, const uint8_t* new_record,
                                        const uint8_t* old_record) {
  if (IndexFile().GetIndexDef(kTextIndexSlot).FieldCount() == 0) return false;
  return Records().UpdateRecord(new_record, old_record, GetRecordNumber(new_record));
}

void TCursorBlobs::RemoveTextIndexWords(TDataCursor&, const uint8_t* record) {
  if (IndexFile().GetIndexDef(kTextIndexSlot).FieldCount() == 0) return;
  Records().DeleteRecord(record);
}

void TCursorBlobs::ClearRecordBlobs(TDataCursor&, uint8_t* record) {
  blobs_->EmptyRecordBlobs(record);
}

// Expects the record to be stored already unless deleting. The result is what WriteBlobs reported,
// and the stored copy is patched even when that is false.
bool TCursorBlobs::WriteRecordBlobs(TDataCursor& cursor, uint8_t* record, const uint8_t* stored_record,
                                    bool deleting) {
  const std::vector<uint16_t> fields = GetBlobFieldNumbers(true);
  // Fields not opened here keep what the stored record holds.
  if (stored_record && stored_record != record) {
    for (uint16_t n : fields) {
      const TFieldDescriptor& f = cursor_.GetTableFieldDef(n);
      const int32_t ref = GetBlobFieldRef(f, record).Reference;
      bool mine = false;
      // A negative reference is the negated handle of an open BLOB: -3 matches handle 3 and keeps
      // the record's own bytes, while 7, or -4 with no handle 4 open, takes the stored bytes.
      for (const auto& b : blobs_->Blobs()) mine |= ref < 0 && b->Handle() == -ref;
      if (!mine) std::memcpy(record + f.Offset(), stored_record + f.Offset(), 9);
    }
  }
  blobs_->StampBlobRevisions(record, true);
  const bool written = blobs_->WriteBlobs();
  // Must precede FreeAllBlobs, while the BLOBs are still open, and the copy into the stored record
  // below relies on its result.
  blobs_->RestoreBlobRefs(record, true);
  blobs_->FreeAllBlobs(false);
  if (deleting) return written;
  // The cursor stored the record before its BLOBs were written: give the
  // stored copy the references and revisions.
  TRecord* slot = nullptr;
  // The record was stored just before, so failing to get its buffer is treated as file corruption.
  if (!cursor.GetRecordBuffer(GetRecordNumber(record), TReadDirection::None, slot, false))
    cursor.RaiseError(TARN_FILECORRUPT);
  for (uint16_t n : fields) {
    const TFieldDescriptor& f = cursor_.GetTableFieldDef(n);
    std::memcpy(slot->DataPtr() + f.Offset(), record + f.Offset(), 9);
  }
  // Marked before release, so the cache knows the patched buffer has changed.
  slot->MarkDirty();
  cursor.ReleaseRecordBuffer(slot);
  return written;
}

}  // namespace tarn
