// TDataSet: the dataset framework's state machine over one record buffer.
//
// A subclass supplies the records through the virtual hooks (GetRecord,
// InternalOpen, InternalPost, ...); the framework decides when they run:
//  - Open runs OpenCursor (InternalOpen) and lands on the first record; a
//    failure closes the cursor again and leaves the dataset dsInactive.
//  - Every move, Insert, Append, Edit and key edit first calls CheckBrowseMode,
//    which posts a modified record (else cancels it) and posts a key edit.
//  - Post checks required fields (InternalPost), posts, returns to dsBrowse and
//    resynchronises; Cancel and Delete resynchronise too.  Resync rereads the
//    current record, else the next, else the prior one, else shows an empty set.
//  - Edit, Post and Delete retry, abort or fail through OnEditError,
//    OnPostError and OnDeleteError.
// The dataset holds one active record buffer and one spare it reads into, so a
// read that fails leaves the active record as it was; the cursor is set back to
// the active record (InternalSetToRecord) before the next operation that needs
// it.  Errors are raised through DatabaseError with this dataset's name before
// the text.  A subclass closes itself in its own destructor (the hooks are
// gone by the time this class's destructor runs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_types.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

namespace data {

class TDataSource;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataset)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataset, rtl::EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataset, bool& accept)>;

class TDataSet : public rtl::TComponent {
 public:
  explicit TDataSet(rtl::TComponent* owner);
  ~TDataSet() override;
  std::string ClassName() const override { return "TDataSet"; }

  // Opening and closing.
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void CheckActive() const;
  void CheckInactive() const;

  // State.
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return record_count_ == 0; }
  bool CanModify() { return GetCanModify(); }
  int RecordCount() { CheckActive(); return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int n) { SetRecNoValue(n); }
  int RecordSize() { return GetRecordSize(); }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int n) { block_read_size_ = n; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance records; answers how many it moved.
  int MoveBy(int distance);
  void Refresh();
  void Resync(TResyncMode mode);
  void CursorPosChanged() { cursor_pos_changed_ = true; }
  void UpdateCursorPos();

  // Editing.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void CheckBrowseMode();
  void UpdateRecord();
  // A new record with the values of the fields in order (Empty skips a field), posted.
  void AppendRecord(const std::vector<rtl::Variant>& values) { AddRecordWith(true, values); }
  void InsertRecord(const std::vector<rtl::Variant>& values) { AddRecordWith(false, values); }

  // Bookmarks; an empty bookmark names no record.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int BookmarkSize() const { return bookmark_size_; }

  // Fields.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int index) const { return fields_.at(static_cast<std::size_t>(index)); }
  TField* FindField(const std::string& name) const;
  // Raises "Field '%s' not found".
  TField* FieldByName(const std::string& name) const;
  TField* FieldByNumber(int field_no) const;
  // The fields named in a ";"-separated list, in list order.
  std::vector<TField*> GetFieldList(const std::string& names) const;
  TFieldDefs& FieldDefs() { return *field_defs_; }
  // Fills FieldDefs from the open cursor.
  void InitFieldDefs() { InternalInitFieldDefs(); }
  virtual void UpdateIndexDefs() {}
  bool DefaultFields() const { return default_fields_; }
  virtual TFieldClass GetFieldClass(TFieldType type) const;
  void AddField(TField* field);
  void RemoveField(TField* field);

  // Field data, as the fields call it.
  virtual bool GetFieldData(const TField* field, void* buffer);
  virtual bool GetFieldData(int field_no, void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer);
  // Reads the BLOB of field_no of the active record into data; answers its size.
  virtual int GetBlobFieldData(int field_no, std::vector<std::uint8_t>& data);
  virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlob(TField* /*field*/) {}
  virtual rtl::Variant GetStateFieldValue(TDataSetState state, const TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const rtl::Variant& value);
  virtual bool GetIsIndexField(const TField* /*field*/) { return false; }

  // Buffers.
  TRecordBuffer ActiveBuffer() const { return buffer_; }
  TRecordBuffer TempBuffer() const { return temp_buffer_; }
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  int CalcFieldsSize() const { return calc_fields_size_; }
  // The record under the cursor into buffer, when the dataset knows how.
  virtual bool GetCurrentRecord(TRecordBuffer /*buffer*/) { return false; }
  virtual void GetCalcFields(TRecordBuffer buffer);

  // Temporary states for reading or writing another buffer.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);

  // Filters (applied by the subclass) and searches.
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilterText(const std::string& text) { filter_text_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options) { filter_options_ = options; }
  bool Found() const { return found_; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  virtual bool FindRecord(bool /*restart*/, bool /*go_forward*/) { return false; }
  // Whether a record with the key values exists (moving to it) and its values.
  virtual bool Locate(const std::string& key_fields, const rtl::Variant& key_values, TLocateOptions options);
  virtual rtl::Variant Lookup(const std::string& key_fields, const rtl::Variant& key_values,
                              const std::string& result_fields);

  // Notices to data sources and fields.
  virtual void DataEvent(TDataEvent event, const void* info = nullptr);
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  // The master data source of a detail dataset.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  virtual void GetDetailLinkFields(std::vector<TField*>& /*master*/, std::vector<TField*>& /*detail*/) {}
  // Told when its field or index definitions change.
  virtual void DefChanged(rtl::TPersistent* /*sender*/) {}

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;
  TFilterRecordEvent OnFilterRecord;

 protected:
  // Record buffers.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool check) = 0;
  virtual int GetRecordSize() { return 0; }
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void ClearCalcFields(TRecordBuffer /*buffer*/) {}
  virtual void CalculateFields(TRecordBuffer buffer);
  // Fill the buffers after a move: one buffer here, so each reads one record.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();

  // Cursor.
  virtual bool IsCursorOpen() const = 0;
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException();
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalRefresh() {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer /*buffer*/) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer /*buffer*/, TBookmarkFlag /*flag*/) {}
  virtual void GetBookmarkData(TRecordBuffer /*buffer*/, std::uint8_t* /*data*/) {}
  virtual void SetBookmarkData(TRecordBuffer /*buffer*/, const std::uint8_t* /*data*/) {}
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int /*n*/) {}
  virtual bool IsSequenced() { return false; }

  // Editing hooks.
  virtual void InternalEdit() {}
  // Checks the required fields; subclasses write the record after it.
  virtual void InternalPost();
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void DoOnNewRecord();
  // Ends the edit of the fields' own buffers (BLOB fields forget their changes).
  virtual void FreeFieldBuffers();

  // Events as the framework fires them.
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }

  // Fields of the open cursor: default fields from FieldDefs, binding (field
  // numbers and the calculated area) and their removal.
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);
  void CheckRequiredFields();
  void CheckCanModify();
  void SetState(TDataSetState state);
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  void SetFound(bool value) { found_ = value; }
  // Runs operation, retrying, aborting or failing as the error handler says.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& handler);
  bool RecordPresent() const { return record_count_ > 0; }
  void SetEof(bool value) { eof_ = value; }
  // Frees and allocates the record buffers again (their size changed); the
  // dataset shows no record until the next read.
  void ReallocateBuffers();
  void SetCalcBuffer(TRecordBuffer buffer) { calc_buffer_ = buffer; }
  void SetBof(bool value) { bof_ = value; }

 private:
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  void DoOpen();
  void DoClose();
  // Reads one record in mode into the spare buffer; on success it becomes the
  // active one.
  bool FetchRecord(TGetMode mode, bool check = true);
  void AllocateBuffers();
  void FreeBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  void SetFieldValues(const std::vector<rtl::Variant>& values);
  void AddRecordWith(bool append, const std::vector<rtl::Variant>& values);

  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool cursor_pos_changed_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  bool filtered_ = false;
  std::string filter_text_;
  TFilterOptions filter_options_;
  int record_count_ = 0;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  int block_read_size_ = 0;
  int disable_count_ = 0;
  bool pending_change_ = false;
  TRecordBuffer buffer_ = nullptr;
  TRecordBuffer temp_buffer_ = nullptr;
  TRecordBuffer calc_buffer_ = nullptr;
  std::vector<TField*> fields_;
  std::unique_ptr<TFieldDefs> field_defs_;
  std::vector<TDataSource*> data_sources_;
};

}  // namespace data
