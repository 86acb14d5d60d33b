/*
 * Presents a single engine record as a one-row dataset and lets event code edit it in place.
 * TTarnRecord owns the dataset: Bind stores the cursor and images and then opens or refreshes,
 * while BeginEdit and EndEdit bracket the changes. Field reads and writes go through the cursor's
 * accessors, on the image that the dataset state selects. The cursor, BLOBs and images are
 * borrowed, so they must stay valid for as long as the dataset uses them.
 */
#include "db/components/record_dataset.h"

#include <atomic>
#include <cstring>

#include "db/components/blob_stream.h"
#include "platform/data/database_error.h"
#include "platform/rtl/format.h"

namespace tarn {

using namespace data;

// Closing has to happen here, because once the base destructor runs, virtual calls no longer reach
// this class's InternalClose.
TTarnRecordDataSet::~TTarnRecordDataSet() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; closing only releases what the dataset holds.
  }
}

void TTarnRecordDataSet::SetBinding(TCursorBase* cursor, TOpenBlobs* blobs, std::int32_t record_number,
                                    bool table_numbering, std::uint8_t* current_values, std::uint8_t* old_values) {
  cursor_ = cursor;
  blobs_ = blobs;
  record_number_ = record_number;
  table_numbering_ = table_numbering;
  current_values_ = current_values;
  old_values_ = old_values;
}

// Table numbering takes field n from the cursor's table, otherwise from the cursor's own list.
// InternalInitFieldDefs makes the same choice for its count, and the two must agree or n could run
// past the list.
const TFieldDescriptor& TTarnRecordDataSet::Descriptor(int n) const {
  if (table_numbering_ && cursor_->Table() != nullptr) return *cursor_->Table()->GetFieldDef(n);
  return cursor_->GetFieldDef(n);
}

void TTarnRecordDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  if (cursor_ == nullptr) return;
  const int count = table_numbering_ && cursor_->Table() != nullptr ? cursor_->Table()->GetFieldCount()
                                                                     : cursor_->GetFieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& d = Descriptor(n);
    // Hidden fields get no definition, but n still advances, so the descriptors after them are
    // read under their own numbers.
    if (d.GetByte(TFieldDescriptor::kHiddenOffset) != 0) continue;
    AddFieldDef(DescriptorToFieldDefValues(d));
  }
}

void TTarnRecordDataSet::InternalOpen() {
  if (cursor_ == nullptr) return;
  // Marking the definitions as out of date first makes Update build them for the cursor now bound.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  LoadIndexFields();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  position_ = 0;
}

void TTarnRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_field_count_ = 0;
}

// The position is 0 before the record, 1 on it and 2 after it. From 0, gmNext gives 1 and grOK, a
// second gmNext gives 2 and grEOF, and gmPrior then returns to 1 with grOK.
TGetResult TTarnRecordDataSet::GetRecord(TRecordBuffer /*buffer*/, TGetMode mode, bool /*check*/) {
  if (cursor_ == nullptr) return grError;
  switch (mode) {
    case gmCurrent:
      return position_ == 1 ? grOK : position_ <= 0 ? grBOF : grEOF;
    case gmNext:
      ++position_;
      return position_ <= 1 ? grOK : grEOF;
    case gmPrior:
      --position_;
      return position_ >= 1 ? grOK : grBOF;
  }
  return grError;
}

bool TTarnRecordDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  buffer = State() == dsOldValue ? old_values_ : current_values_;
  return true;
}

bool TTarnRecordDataSet::GetFieldData(const TField* field, void* buffer) {
  return GetFieldData(field->FieldNo(), buffer);
}

bool TTarnRecordDataSet::GetFieldData(int field_no, void* buffer) {
  TRecordBuffer active = nullptr;
  GetActiveRecordBuffer(active);
  if (cursor_ == nullptr || active == nullptr || field_no < 1) return false;
  // The cursor's answer is inverted: its false becomes true here.
  return !cursor_->GetFieldValue(field_no, active, buffer);
}

void TTarnRecordDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  // Outside these states a write is dropped silently. Since dsOldValue is not among them, the
  // image written below is the current one.
  if (s != dsEdit && s != dsInsert && s != dsSetKey) return;
  TRecordBuffer active = nullptr;
  GetActiveRecordBuffer(active);
  if (field->FieldNo() > 0 && cursor_ != nullptr && active != nullptr)
    cursor_->SetFieldValue(field->FieldNo(), active, buffer);
  DataEvent(deFieldChange, field);
}

std::unique_ptr<rtl::TStream> TTarnRecordDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TTarnBlobStream>(field, mode);
}

void TTarnRecordDataSet::SetStateFieldValue(TDataSetState state, TField* field, const rtl::Variant& value) {
  if (state == dsOldValue) return;
  TDataSet::SetStateFieldValue(state, field, value);
}

namespace {
std::atomic<int> live_records{0};
}  // namespace

// The dataset gets no owner component; the unique_ptr alone frees it.
TTarnRecord::TTarnRecord() : dataset_(std::make_unique<TTarnRecordDataSet>(nullptr)) { ++live_records; }

TTarnRecord::~TTarnRecord() { --live_records; }

int TTarnRecord::LiveCount() { return live_records.load(); }

void TTarnRecord::Bind(TCursorBase* cursor, TOpenBlobs* blobs, std::int32_t record_number, bool table_numbering,
                       std::uint8_t* current_values, std::uint8_t* old_values) {
  // The binding must be stored before Open, because InternalOpen does nothing without a cursor.
  dataset_->SetBinding(cursor, blobs, record_number, table_numbering, current_values, old_values);
  if (dataset_->Active()) dataset_->Refresh();
  else dataset_->Open();
}

void TTarnRecord::BeginEdit() { dataset_->Edit(); }

void TTarnRecord::EndEdit() {
  if (dataset_->State() != dsEdit) return;
  // Neither branch restores earlier values: edits are already in the engine's image, and
  // InternalPost is empty.
  if (dataset_->Modified()) dataset_->Post();
  else dataset_->Cancel();
}

bool TTarnRecord::IsEditing() const { return dataset_->State() == dsEdit; }

}  // namespace tarn
