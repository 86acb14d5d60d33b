// Field data, editing and posting of TTarnDataSet.
#include <cstring>

#include "db/components/blob_stream.h"
#include "db/components/tarn_dataset.h"
#include "platform/data/database_error.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

using namespace data;

// Serves field values out of the record buffers and turns edit, post, cancel and delete into
// cursor record operations. Field reads and writes first ask here which buffer the current state
// means: the active record, the key buffer being edited, the record under a filter or the saved
// old values. Field numbers above zero then go through the cursor, the rest to the calculated
// area. InternalEdit and DoOnNewRecord fill old_values_, which this method hands out in
// dsOldValue. A false answer, as for an empty dataset while browsing, makes a field read as null.
bool TTarnDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  buffer = nullptr;
  switch (State()) {
    case dsInactive:
    case dsBrowse:
    case dsBlockRead:
      if (!IsEmpty()) buffer = ActiveBuffer();
      break;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      buffer = ActiveBuffer();
      break;
    case dsSetKey:
      if (editing_key_ != nullptr) buffer = editing_key_->record.data();
      break;
    case dsCalcFields:
      buffer = CalcBuffer();
      break;
    case dsFilter:
      buffer = const_cast<TRecordBuffer>(filter_record_);
      break;
    case dsOldValue:
      if (!old_values_.empty()) buffer = old_values_.data();
      break;
    default:
      break;
  }
  return buffer != nullptr;
}

// Offsets count from the end of the record image: with record_size_ 100 and a field offset of 9,
// the has-value byte is at 109 and the value starts at 110.
std::uint8_t* TTarnDataSet::CalcSlot(TRecordBuffer buffer, const TField* field) const {
  return buffer + record_size_ + field->Offset();
}

bool TTarnDataSet::GetFieldData(const TField* field, void* buffer) {
  if (field->FieldNo() > 0) return GetFieldData(field->FieldNo(), buffer);
  TRecordBuffer active = nullptr;
  const TDataSetState s = State();
  // Old values are left out because InternalEdit and DoOnNewRecord copy just the record image into
  // old_values_, not the calculated area behind it.
  if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsBlockRead) return false;
  if (!GetActiveRecordBuffer(active)) return false;
  const std::uint8_t* slot = CalcSlot(active, field);
  if (slot[0] == 0) return false;
  // A null buffer merely asks whether the field has a value.
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
  return true;
}

bool TTarnDataSet::GetFieldData(int field_no, void* buffer) {
  TRecordBuffer active = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(active)) return false;
  // The cursor answers true for a null field, the framework expects true for a value, hence the
  // negation.
  return !cursor_->GetFieldValue(field_no, active, buffer);
}

void TTarnDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue &&
      s != dsInternalCalc)
    DatabaseError("Table is not in edit or insert mode", this);
  // Key entry takes just fields of the active index; with no index fields loaded, any field
  // numbered zero or above passes.
  if (s == dsSetKey && (field->FieldNo() < 0 || (index_field_count_ > 0 && !GetIsIndexField(field))))
    DatabaseError(rtl::Format("Field '%s' is not in the current index", field->DisplayName().c_str()), this);
  TRecordBuffer active = nullptr;
  GetActiveRecordBuffer(active);
  if (field->FieldNo() < 1) {
    if (active != nullptr) {
      std::uint8_t* slot = CalcSlot(active, field);
      // Null clears the has-value byte alone. The old value bytes stay behind it, which is
      // harmless since GetFieldData tests that byte first.
      slot[0] = buffer != nullptr ? 1 : 0;
      if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
    }
  } else {
    if (s == dsCalcFields) DatabaseError("Table is not in edit or insert mode", this);
    if (field->ReadOnly() && s != dsSetKey && s != dsFilter)
      DatabaseError(rtl::Format("Field '%s' cannot be modified", field->DisplayName().c_str()), this);
    // Validation comes before the store, so a value it rejects by raising never reaches the
    // record.
    field->Validate(buffer);
    if (field->FieldKind() != fkInternalCalc && cursor_ != nullptr && active != nullptr)
      cursor_->SetFieldValue(field->FieldNo(), active, buffer);
  }
  if (s != dsCalcFields && s != dsFilter && s != dsNewValue) {
    DataEvent(deFieldChange, field);
    // Changing a stored field can change what the table computes from it, so the computed fields
    // are announced as changed too.
    if (has_computed_fields_ && field->FieldKind() == fkData && cursor_ != nullptr) {
      for (int i = 0; i < FieldCount(); ++i) {
        TField* other = Fields(i);
        // GetFieldDef needs a cursor field number, so fields without one are passed over.
        if (other == field || other->Calculated() || other->Lookup() || other->FieldNo() < 1) continue;
        if (cursor_->GetFieldDef(other->FieldNo()).GetByte(TFieldDescriptor::kComputedOffset) != 0)
          DataEvent(deFieldChange, other);
      }
    }
  }
}

std::unique_ptr<rtl::TStream> TTarnDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TTarnBlobStream>(field, mode);
}

void TTarnDataSet::SetStateFieldValue(TDataSetState state, TField* field, const rtl::Variant& value) {
  if (state == dsOldValue)
    DatabaseError(rtl::Format("Field '%s' cannot be modified", field->DisplayName().c_str()), this);
  TDataSet::SetStateFieldValue(state, field, value);
}

void TTarnDataSet::InternalEdit() {
  if (cursor_ == nullptr) return;
  TRecordBuffer active = ActiveBuffer();
  const TEngineErrorCode code = cursor_->GetCurRecord(active, true);
  // Copied before the error check, so old_values_ never keeps an earlier record's image, even when
  // the read fails. From here on the active buffer may change while this copy stays as read.
  std::memcpy(old_values_.data(), active, static_cast<std::size_t>(record_size_));
  if (code != 0) cursor_->RaiseError(code);
}

void TTarnDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (cursor_ == nullptr) return;
  if (State() == dsEdit) {
    TCursorBase::TModifyOptions options;
    // The lock was taken by InternalEdit's read and has no further use once the change is stored.
    options.ReleaseLock = true;
    options.NoUniqueCheck = false;
    options.Reposition = true;
    cursor_->ModifyRecord(ActiveBuffer(), options);
  } else if (State() == dsInsert) {
    // The flag has no effect: InternalAddRecord ignores it, so inserted and appended records take
    // the same path.
    InternalAddRecord(ActiveBuffer(), true);
  }
}

void TTarnDataSet::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
  TCursorBase::TAppendOptions options;
  options.PositionOnNew = true;
  options.NoAutoInc = false;
  options.NoUniqueCheck = false;
  options.ComputeHash = true;
  cursor_->AppendRecord(buffer, options);
}

void TTarnDataSet::InternalCancel() {
  if (cursor_ == nullptr) return;
  // An insert has read no record under lock, so there is nothing to release; its open BLOBs still
  // have to be freed below.
  if (State() == dsEdit) cursor_->CancelRecord();
  if (blobs_ != nullptr) blobs_->FreeRecordBlobs(ActiveBuffer());
}

void TTarnDataSet::InternalDelete() {
  // Frees the BLOBs open in the active buffer while it still belongs to the record about to go.
  InternalCancel();
  FreeFieldBuffers();
  cursor_->DeleteRecord(ActiveBuffer(), true);
}

void TTarnDataSet::Post() {
  TDataSet::Post();
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TTarnDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

// Copies the cursor's current record into target, each BLOB field getting a
// copy of its own.  Nothing is left half-copied: on failure target keeps the
// new record's defaults.
void TTarnDataSet::CopyCurrentWithBlobs(TRecordBuffer target) {
  // The source gets a buffer of its own, so BLOBs opened for reading stay apart from those opened
  // in target.
  std::vector<std::uint8_t> source(static_cast<std::size_t>(record_size_));
  if (cursor_->GetCurRecord(source.data(), false) != 0) return;
  std::vector<std::uint8_t> defaults(target, target + record_size_);
  std::vector<std::uint16_t> opened;
  rtl::TScopeFail restore([&] { std::memcpy(target, defaults.data(), defaults.size()); });
  // Declared after restore and therefore run before it: the BLOBs are freed while target still
  // holds the image they were opened in, and the defaults go back afterwards.
  rtl::TScopeFail free([&] { for (std::uint16_t field : opened) blobs_->FreeBlob(field, target, false); });
  std::memcpy(target, source.data(), source.size());
  for (int n = 1; n <= cursor_->GetFieldCount(); ++n) {
    if (cursor_->GetFieldDef(n).DataType() != TEngineDataType::Blob) continue;
    const auto field = static_cast<std::uint16_t>(n);
    std::vector<std::uint8_t> bytes;
    if (blobs_ != nullptr && !cursor_->GetFieldValue(n, source.data(), nullptr)) {
      const std::int32_t size = blobs_->OpenBlob(field, source.data(), TBlobMode::Read, false, false);
      // The source's BLOB is let go whether or not its bytes could be read (a
      // remote read can fail), so that no open BLOB is left behind.
      rtl::TScopeEnd close_source([&] { blobs_->FreeBlob(field, source.data(), false); });
      // A size of 0 or below gives no bytes, as a negative one would turn into a huge unsigned
      // length. The field then stays null in target.
      bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
      if (size > 0) blobs_->GetBlob(field, source.data(), 0, bytes.data(), size, false);
    }
    // The image copy also brought over the source's BLOB field content; clearing it keeps the two
    // records from sharing one BLOB.
    cursor_->SetFieldValue(n, target, nullptr);
    if (blobs_ != nullptr && !bytes.empty()) {
      blobs_->OpenBlob(field, target, TBlobMode::Write, false, false);
      // Noted between opening and writing, so that a failing PutBlob still gets this BLOB freed.
      opened.push_back(field);
      blobs_->PutBlob(field, target, 0, bytes.data(), static_cast<std::int64_t>(bytes.size()), false);
    }
  }
}

void TTarnDataSet::DoOnNewRecord() {
  TRecordBuffer active = ActiveBuffer();
  if (copy_on_append_ && cursor_ != nullptr) {
    // CopyCurrentWithBlobs reads at the cursor's position, so that has to match the dataset's
    // first.
    UpdateCursorPos();
    if (active != nullptr) {
      try {
        CopyCurrentWithBlobs(active);
        std::memcpy(old_values_.data(), active, static_cast<std::size_t>(record_size_));
      } catch (const rtl::Exception&) {
        // A failed copy does not stop the insert: the record goes on with its restored defaults
        // and blank old values.
        if (cursor_ != nullptr) cursor_->ClearRecordBuffer(old_values_.data());
      }
    }
  } else if (cursor_ != nullptr) {
    cursor_->ClearRecordBuffer(old_values_.data());
  }
  // Runs last, so what the base class does for a new record works on the copied values instead of
  // being overwritten by them.
  TDataSet::DoOnNewRecord();
}

}  // namespace tarn
