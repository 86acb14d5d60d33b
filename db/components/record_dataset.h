// TTarnRecordDataSet and TTarnRecord: one engine record, in the middle of an
// engine write, shown as a dataset whose fields event code reads and changes.
//
// The record dataset has no buffers of its own: every buffer it hands the
// framework is the engine's current-values image, and in state dsOldValue
// fields read the old-values image.  Field edits go straight into the engine's
// image; posting only ends the edit state.  Bind points the dataset at a
// cursor and the two images and opens (or refreshes) it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "db/components/tarn_dataset.h"

namespace tarn {

class TTarnRecordDataSet : public TTarnBaseDataSet {
 public:
  explicit TTarnRecordDataSet(rtl::TComponent* owner) : TTarnBaseDataSet(owner) {}
  ~TTarnRecordDataSet() override;
  std::string ClassName() const override { return "TTarnRecordDataSet"; }

  // Called by TTarnRecord::Bind.
  void SetBinding(TCursorBase* cursor, TOpenBlobs* blobs, std::int32_t record_number, bool table_numbering,
                  std::uint8_t* current_values, std::uint8_t* old_values);
  bool TableNumbering() const override { return table_numbering_; }
  bool GetActiveRecordBuffer(data::TRecordBuffer& buffer) override;

  using data::TDataSet::GetFieldData;
  bool GetFieldData(const data::TField* field, void* buffer) override;
  bool GetFieldData(int field_no, void* buffer) override;
  void SetFieldData(data::TField* field, const void* buffer) override;
  std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField* field, data::TBlobStreamMode mode) override;
  void SetStateFieldValue(data::TDataSetState state, data::TField* field, const rtl::Variant& value) override;
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }

 protected:
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalHandleException() override { throw; }
  data::TRecordBuffer AllocRecordBuffer() override { return current_values_; }
  void FreeRecordBuffer(data::TRecordBuffer& buffer) override { buffer = nullptr; }
  data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool check) override;
  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return record_number_; }
  int GetRecordSize() override { return cursor_ != nullptr ? cursor_->GetRecordSize() : 0; }
  bool GetCanModify() override { return true; }
  void InternalInitRecord(data::TRecordBuffer) override {}
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalGotoBookmark(const std::uint8_t*) override {}
  void InternalSetToRecord(data::TRecordBuffer) override {}
  void InternalAddRecord(data::TRecordBuffer, bool) override {}
  void InternalDelete() override {}
  void InternalPost() override {}

 private:
  const TFieldDescriptor& Descriptor(int n) const;

  bool table_numbering_ = false;
  int position_ = 0;
  std::int32_t record_number_ = -1;
  std::uint8_t* current_values_ = nullptr;
  std::uint8_t* old_values_ = nullptr;
};

class TTarnRecord {
 public:
  TTarnRecord();
  ~TTarnRecord();
  TTarnRecord(const TTarnRecord&) = delete;
  TTarnRecord& operator=(const TTarnRecord&) = delete;

  // Points the record dataset at the images and opens or refreshes it.
  void Bind(TCursorBase* cursor, TOpenBlobs* blobs, std::int32_t record_number, bool table_numbering,
            std::uint8_t* current_values, std::uint8_t* old_values);
  void BeginEdit();
  // Posts when a field changed, else cancels; only while editing.
  void EndEdit();
  bool IsEditing() const;
  TTarnRecordDataSet& DataSet() { return *dataset_; }
  // How many record wrappers exist in the process (a check that the cursors
  // holding them free them).
  static int LiveCount();

 private:
  std::unique_ptr<TTarnRecordDataSet> dataset_;
};

}  // namespace tarn
