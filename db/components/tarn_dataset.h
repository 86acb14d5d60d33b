// TTarnBaseDataSet and TTarnDataSet: the dataset framework over an engine
// cursor (TCursorBase: either kind, cursor_base.h).
//
// TTarnDataSet presents the records of one cursor: the table and query
// components supply the cursor (CreateCursor), the dataset does the rest.  A
// record buffer it hands the framework is one zero-filled block:
//   record image | calculated area | record number (int32), bookmark flag (byte) | bookmark
// Table fields are read and written only through the cursor (GetFieldValue,
// SetFieldValue); calculated fields sit in the calculated area as a has-value
// byte and the value.  Edits map onto the cursor's record operations: Edit
// reads the record with its lock and change check, Post modifies or appends,
// Cancel releases the lock and the record's open BLOBs, Delete deletes.  Key
// buffers, ranges, filters, FindRecord and Locate are in
// tarn_dataset_search.cpp.  The cursor's BLOB operations come from a
// TCursorBlobs the dataset installs on a cursor it opens itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/field_definitions.h"
#include "db/components/tarn_dataset_provider.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_blobs_install.h"
#include "db/table/data_cursor.h"
#include "platform/data/dataset.h"
#include "platform/data/update_error.h"

namespace tarn {

// The arguments of a delimited text import or export of a dataset.
struct TTextTransferParams {
  std::string FileName;
  char Delimiter = ',';
  // Import: the file's first line names the columns; export: write such a line.
  bool Headers = false;
  // The columns in order (none: every field of the table); an import column
  // whose name is not a field of the table is skipped.
  std::vector<std::string> FieldNames;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:nn:ss";
  char DecimalSeparator = '.';
};

class TTarnBaseDataSet : public data::TDataSet {
 public:
  explicit TTarnBaseDataSet(rtl::TComponent* owner) : data::TDataSet(owner) {}
  std::string ClassName() const override { return "TTarnBaseDataSet"; }

  TCursorBase* Cursor() const { return cursor_; }
  // The cursor's BLOB operations (nullptr when the cursor has none).
  TOpenBlobs* Blobs() const { return blobs_; }
  // The buffer field reads and writes go to in the current state; false when
  // there is none.
  virtual bool GetActiveRecordBuffer(data::TRecordBuffer& buffer) = 0;
  // Whether field numbers count the table's fields (a record dataset bound in
  // table numbering) rather than the cursor's.
  virtual bool TableNumbering() const { return false; }
  // Adds a framework field definition (nothing for ftUnknown; AutoInc fields
  // are never required).
  virtual void AddFieldDef(const TFieldDefValues& values);
  // Frees the field's open BLOB of the active buffer.
  void CloseBlob(data::TField* field) override;
  int GetBlobFieldData(int field_no, std::vector<std::uint8_t>& data) override;
  bool GetIsIndexField(const data::TField* field) override;
  int IndexFieldCount() const { return index_field_count_; }

 protected:
  // Copies the field numbers of the cursor's active index (none for a cursor
  // in physical order or an SQL result).
  void LoadIndexFields();

  TCursorBase* cursor_ = nullptr;
  TOpenBlobs* blobs_ = nullptr;
  int index_field_count_ = 0;
  std::array<std::int16_t, 128> index_fields_{};
};

class TTarnDataSet : public TTarnBaseDataSet {
 public:
  explicit TTarnDataSet(rtl::TComponent* owner);
  ~TTarnDataSet() override;
  std::string ClassName() const override { return "TTarnDataSet"; }

  bool AutoDisplayLabels() const { return auto_display_labels_; }
  void SetAutoDisplayLabels(bool value);
  bool CopyOnAppend() const { return copy_on_append_; }
  void SetCopyOnAppend(bool value) { copy_on_append_ = value; }
  // The block read size is also the open cursor's read-ahead count: how
  // many records one remote read brings.
  void SetBlockReadSize(int n) override;

  // Field data (the framework's operations).
  using data::TDataSet::GetFieldData;
  // Final: every field read goes through these, so they call each other
  // directly.
  bool GetFieldData(const data::TField* field, void* buffer) final;
  bool GetFieldData(int field_no, void* buffer) final;
  void SetFieldData(data::TField* field, const void* buffer) override;
  std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField* field, data::TBlobStreamMode mode) override;
  void SetStateFieldValue(data::TDataSetState state, data::TField* field, const rtl::Variant& value) override;
  bool GetActiveRecordBuffer(data::TRecordBuffer& buffer) final;
  bool GetCurrentRecord(data::TRecordBuffer buffer) override;
  bool BookmarkValid(const data::TBookmark& bookmark) override;
  int CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) override;
  void Post() override;
  void Cancel() override;
  // The cursor's record count (requires an open dataset; 0 without a cursor).
  virtual int GetCursorRecordCount();
  bool IsSequencedNow() { return IsSequenced(); }

  // ---- Active index and key buffers (tarn_dataset_search.cpp) ----------------------
  static constexpr int kKeyBufferCount = 6;
  enum TKeyIndex { kiLookup = 0, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
  void SwitchIndex(const std::string& name);
  data::TField* GetIndexField(int i) const;
  void SetIndexField(int i, const rtl::Variant& value);
  void EditKeyBuffer(TKeyIndex i, bool clear);
  void PostKeyBuffer(bool commit);
  // FindKey's values go to key buffer i; 64-bit integers stay 64-bit.
  void SetKeyValues(TKeyIndex i, const std::vector<rtl::Variant>& values);
  void SetLinkRange(const std::vector<data::TField*>& master_fields);
  // Applies key buffers 1 and 2 as the cursor's range unless they are the range
  // in force; answers whether the cursor was called.
  bool ApplyKeyRange();
  bool CancelKeyRange();
  bool KeyAssigned(TKeyIndex i) const;
  int KeyFieldCount(TKeyIndex i) const;
  const std::uint8_t* KeyRecord(TKeyIndex i) const;

  // ---- Import, export and streams (tarn_dataset_transfer.cpp) -------------------------
  // Each works on the cursor given (the dataset's own, or one a table opens for
  // the call; streams with its BLOB operations) and reports progress through the
  // matching event.  An open dataset is brought to browse mode first and
  // re-synchronised after an import or load, also when it fails.
  std::int32_t ImportTable(TCursorBase& cursor, const TTextTransferParams& params);
  std::int32_t ExportTable(TCursorBase& cursor, const TTextTransferParams& params);
  // Loads the stream's records from position 0 as new records.
  void LoadFromStream(TCursorBase& cursor, TCursorBlobs& blobs, rtl::TStream& stream);
  // Replaces the stream's contents with the records visible through cursor.
  void SaveToStream(TCursorBase& cursor, TCursorBlobs& blobs, rtl::TStream& stream);

  // ---- Events, update object and provider support (tarn_dataset_provider.cpp) -----------
  TTarnDataSetEvents Events;
  TTarnDataSetUpdateObject* UpdateObject() const { return update_object_; }
  void SetUpdateObject(TTarnDataSetUpdateObject* object);
  // An engine error becomes an update error with its engine code; any other
  // failure one with code 0.  previous: the update error before it, or nullptr.
  std::unique_ptr<data::EUpdateError> PSGetUpdateException(std::exception_ptr error,
                                                           const data::EUpdateError* previous);
  bool PSIsSQLSupported() const { return true; }
  void PSReset();
  // Whether OnUpdateRecord applied the update of delta's current record.
  bool PSUpdateRecord(data::TUpdateKind kind, data::TDataSet* delta);

  // ---- Filters and searches -----------------------------------------------------------
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(data::TFilterOptions options) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(data::TFilterRecordEvent event);
  void SetFilterTextAndOptions(const std::string& text, data::TFilterOptions options);
  void SetFiltersForced(bool on);
  void ClearFilterAndRange();
  // Suspends the dataset's filters and key buffers for work that must see the
  // table unfiltered: Filtered, Filter, FilterOptions, the forced flag and
  // both filter handles are saved, the properties cleared without touching
  // the cursor (its filters stay there, forgotten) and the six key buffers
  // saved and cleared.  RestoreFilterState puts all of it back as saved and
  // re-applies a range that was in force (answering whether it called the
  // cursor).  Descendants add their own state (the table its master link).
  virtual void SaveFilterState();
  virtual bool RestoreFilterState();
  bool FindRecord(bool restart, bool go_forward) override;
  bool Locate(const std::string& key_fields, const rtl::Variant& key_values, data::TLocateOptions options) override;
  rtl::Variant Lookup(const std::string& key_fields, const rtl::Variant& key_values,
                      const std::string& result_fields) override;

 protected:
  // The BLOB operations installed on the dataset's own cursor (nullptr for an
  // SQL result cursor or while closed).
  TCursorBlobs* CursorBlobs() const { return own_blobs_.get(); }
  // After a bulk change through the cursor: the position is re-read, and with
  // resync the buffers too.
  void AfterBulkChange(bool resync);
  // Descendants create and open the cursor (nullptr: "Error creating table handle").
  virtual TCursorBase* CreateCursor() { return nullptr; }
  virtual void FreeCursor();
  // An SQL result cursor belongs to its statement: the dataset does not free it.
  virtual bool IsSqlResultCursor() const { return false; }
  // An SQL result cursor that reads its source table directly.
  virtual bool IsSqlSourceCursor() const { return false; }
  // The engine component's FilterRecordCounts setting (True without one).
  virtual bool FilterRecordCounts() const;
  virtual void AfterCursorOpen() {}
  virtual void ApplyAutoDisplayLabels();
  void MakeComputedFieldsReadOnly();
  void ApplyFieldOrigins();
  // Hands the block read size to the cursor as its read-ahead count.
  void ApplyReadAhead();
  virtual void ClearFieldDefs();

  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void DoBeforeClose() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  data::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(data::TRecordBuffer& buffer) override;
  void InternalInitRecord(data::TRecordBuffer buffer) override;
  void InitRecord(data::TRecordBuffer buffer) override;
  void ClearCalcFields(data::TRecordBuffer buffer) override;
  data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool check) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int n) override;
  int GetRecordSize() override { return record_size_; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  void InternalSetToRecord(data::TRecordBuffer buffer) override;
  data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer buffer) override;
  void SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag flag) override;
  void GetBookmarkData(data::TRecordBuffer buffer, std::uint8_t* data) override;
  void SetBookmarkData(data::TRecordBuffer buffer, const std::uint8_t* data) override;
  bool IsSequenced() override;
  bool GetCanModify() override { return can_modify_; }
  void InternalRefresh() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(data::TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void DoOnNewRecord() override;

  // Buffer layout: record image, calculated area, record info, bookmark.
  void ComputeBufferLayout(bool reread);
  std::int32_t RecordNumberOf(data::TRecordBuffer buffer) const;
  void SetRecordNumberOf(data::TRecordBuffer buffer, std::int32_t n) const;
  data::TRecordBuffer OldValuesBuffer() const { return old_values_.data(); }
  // The field's has-value byte in a buffer's calculated area.
  std::uint8_t* CalcSlot(data::TRecordBuffer buffer, const data::TField* field) const;
  void ActivateFilters();
  void DeactivateFilters();

 private:
  struct KeyBuffer {
    bool assigned = false;
    int field_count = 0;
    std::vector<std::uint8_t> record;
    bool operator==(const KeyBuffer& o) const {
      return assigned == o.assigned && field_count == o.field_count && record == o.record;
    }
  };
  class CallbackFilter;
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  void InitKeyBuffer(KeyBuffer& key);
  void CopyCurrentWithBlobs(data::TRecordBuffer target);
  TCursorFilter* CreateExpressionFilter(const std::string& text, data::TFilterOptions options);
  TCursorFilter* CreateCallbackFilter();
  void ReplaceFilter(TCursorFilter*& slot, TCursorFilter* filter);
  bool FilterRecordCallback(const std::uint8_t* record);
  // Fills the temporary buffer with the key values and asks the cursor to locate.
  bool LocateRecord(const std::string& key_fields, const rtl::Variant& key_values, data::TLocateOptions options);

  std::unique_ptr<TCursorBlobs> own_blobs_;
  TTarnDataSetUpdateObject* update_object_ = nullptr;
  bool auto_display_labels_ = false;
  bool copy_on_append_ = false;
  bool can_modify_ = false;
  bool filters_forced_ = false;
  // Whether the table computes some field (a change then tells those fields).
  bool has_computed_fields_ = false;
  int read_ahead_ = 1;
  int record_size_ = 0;
  int info_offset_ = 0;
  int bookmark_offset_ = 0;
  int buffer_size_ = 0;
  mutable std::vector<std::uint8_t> old_values_;
  std::array<KeyBuffer, kKeyBufferCount> keys_;
  KeyBuffer* editing_key_ = nullptr;
  TCursorFilter* expression_filter_ = nullptr;
  TCursorFilter* callback_filter_ = nullptr;
  // What SaveFilterState put aside.
  struct TSavedFilterState {
    bool filtered = false, forced = false;
    std::string text;
    data::TFilterOptions options;
    TCursorFilter* expression = nullptr;
    TCursorFilter* callback = nullptr;
    std::array<KeyBuffer, kKeyBufferCount> keys;
  } saved_filters_;
  const std::uint8_t* filter_record_ = nullptr;
};

}  // namespace tarn
