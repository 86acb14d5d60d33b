/*
 * Reads and writes a BLOB field in place, passing the field number, record buffer and current
 * position to the dataset's BLOB object. The constructor picks the access mode from the dataset's
 * state and opens the BLOB; the data methods do nothing unless it got as far as setting opened_.
 * Changes set modified_, which the destructor turns into the field's modified flag and a
 * field-change event. That flag also decides whether the BLOB is closed: in an edit, a modified
 * field keeps it open for the next stream.
 */
#include "db/components/blob_stream.h"

#include "db/components/tarn_dataset.h"
#include "platform/data/database_error.h"
#include "platform/rtl/format.h"

namespace tarn {

using namespace data;

namespace {
// Casting nullptr gives nullptr, so a missing field raises here. field_ is initialised first, so
// this happens before AsBaseDataSet dereferences the field.
TBlobField* AsBlobField(TField* field) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (blob == nullptr) throw rtl::EConvertError("Invalid class typecast");
  return blob;
}
TTarnBaseDataSet* AsBaseDataSet(TField* field) {
  auto* dataset = dynamic_cast<TTarnBaseDataSet*>(field->DataSet());
  if (dataset == nullptr) throw rtl::EConvertError("Invalid class typecast");
  return dataset;
}
}  // namespace

TTarnBlobStream::TTarnBlobStream(TField* field, TBlobStreamMode mode)
    : field_(AsBlobField(field)), dataset_(AsBaseDataSet(field)), field_no_(static_cast<std::uint16_t>(field->FieldNo())) {
  // Without an active record opened_ stays false: reads and writes answer 0 and the destructor
  // frees nothing.
  if (!dataset_->GetActiveRecordBuffer(buffer_)) return;
  const TDataSetState state = dataset_->State();
  if (state == dsFilter || state == dsOldValue || !field_->Modified()) {
    TBlobMode open_mode = TBlobMode::Read;
    if (mode != bmRead) {
      if (field_->ReadOnly())
        DatabaseError(rtl::Format("Field '%s' cannot be modified", field_->DisplayName().c_str()));
      const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
      if (dynamic_cast<TTarnDataSet*>(dataset_) != nullptr) {
        if (!editing) DatabaseError("Table is not in edit or insert mode", dataset_);
        open_mode = TBlobMode::Write;
      } else if (editing) {
        open_mode = TBlobMode::Write;
      } else {
        // Turning the mode to bmRead also keeps the bmWrite step below from emptying the BLOB.
        mode = bmRead;
      }
    }
    if (dataset_->Cursor() != nullptr && dataset_->Blobs() != nullptr)
      dataset_->Blobs()->OpenBlob(field_no_, buffer_, open_mode, dataset_->TableNumbering(), false);
  }
  opened_ = true;
  if (mode == bmWrite) {
    if (dataset_->Blobs() != nullptr) dataset_->Blobs()->TruncateBlob(field_no_, buffer_, 0, dataset_->TableNumbering());
    modified_ = true;
  }
}

TTarnBlobStream::~TTarnBlobStream() {
  if (opened_) {
    // Must come before the test below, so that a BLOB changed during an edit counts as modified
    // and is left open.
    if (modified_) field_->SetModified(true);
    const TDataSetState state = dataset_->State();
    if ((state == dsFilter || state == dsOldValue || !field_->Modified()) && dataset_->Blobs() != nullptr) {
      try {
        dataset_->Blobs()->FreeBlob(field_no_, buffer_, dataset_->TableNumbering());
      } catch (...) {
        // A destructor must not throw; only a buffer copy that no one writes back is freed.
      }
    }
  }
  if (modified_) {
    try {
      dataset_->DataEvent(deFieldChange, field_);
    } catch (...) {
      // A destructor must not throw; the field is already marked modified, only the notice is lost.
    }
  }
}

std::int64_t TTarnBlobStream::Read(void* buffer, std::int64_t count) {
  if (!opened_ || count <= 0) return 0;
  std::int64_t done = 0;
  if (dataset_->Cursor() != nullptr && dataset_->Blobs() != nullptr)
    done = dataset_->Blobs()->GetBlob(field_no_, buffer_, position_, buffer, count, dataset_->TableNumbering());
  // Advances by what GetBlob delivered, so after a short read the position is just past the last
  // byte given.
  position_ += done;
  return done;
}

std::int64_t TTarnBlobStream::Write(const void* buffer, std::int64_t count) {
  if (!opened_) return 0;
  if (count < 0) count = 0;
  if (dataset_->Cursor() != nullptr && dataset_->Blobs() != nullptr)
    dataset_->Blobs()->PutBlob(field_no_, buffer_, position_, buffer, count, dataset_->TableNumbering());
  position_ += count;
  modified_ = true;
  return count;
}

std::int64_t TTarnBlobStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
  // With a 10-byte BLOB, -3 from the end gives 7, while -11 gives -1 and raises with position_
  // unchanged.
  std::int64_t target = offset;
  if (origin == rtl::soFromCurrent) target = position_ + offset;
  else if (origin == rtl::soFromEnd) target = GetBlobSize() + offset;
  if (target < 0) DatabaseError("Invalid BLOB position");
  position_ = target;
  return position_;
}

void TTarnBlobStream::SetSize(std::int64_t size) {
  if (!opened_) return;
  if (size < 0) DatabaseError("Invalid BLOB position");
  const std::int64_t current = GetBlobSize();
  if (size == current) return;
  if (dataset_->Blobs() != nullptr) {
    // Growing is a put of no bytes at the new size. Neither branch moves position_.
    if (size > current) dataset_->Blobs()->PutBlob(field_no_, buffer_, size, nullptr, 0, dataset_->TableNumbering());
    else dataset_->Blobs()->TruncateBlob(field_no_, buffer_, size, dataset_->TableNumbering());
  }
  modified_ = true;
}

void TTarnBlobStream::Truncate() {
  if (!opened_) return;
  if (dataset_->Blobs() != nullptr)
    dataset_->Blobs()->TruncateBlob(field_no_, buffer_, position_, dataset_->TableNumbering());
  modified_ = true;
}

std::int64_t TTarnBlobStream::GetBlobSize() {
  if (!opened_ || dataset_->Cursor() == nullptr || dataset_->Blobs() == nullptr) return 0;
  return dataset_->Blobs()->GetBlobSize(field_no_, buffer_, dataset_->TableNumbering());
}

}  // namespace tarn
