// A dataset over an in-memory table, for the framework's conformance tests.
//
// Records hold, per field, a has-value byte and the field's native value.  A
// record buffer is the record image, then the calculated area, then the
// bookmark flag and the record's id (its 4-byte bookmark).  The cursor keeps
// the current record's id and falls back to the crack before the next record
// when that record vanished, as an engine cursor does.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"

namespace data::testing {

// Implements the dataset's storage hooks over a vector of rows, with switches that make opening,
// reading or posting fail. The constructor lays out the record from the field specs; opening
// builds and binds the fields, after which GetRecord moves the cursor and copies a row into a
// buffer. Field reads and writes work on the buffer chosen by the dataset's state, and only
// InternalPost or InternalAddRecord carries a buffer back to the rows. Rows may change underneath,
// so the cursor finds its row again by id before it is used.
struct FakeFieldSpec {
  std::string name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

class FakeDataSet : public TDataSet {
 public:
  FakeDataSet(rtl::TComponent* owner, std::vector<FakeFieldSpec> specs) : TDataSet(owner), specs_(std::move(specs)) {
    for (const FakeFieldSpec& s : specs_) {
      // Each slot is one has-value byte plus the native size. For strings of 20 and 10 the slots
      // take 22 and 12 bytes, so the offsets are 0 and 22 and the record size is 34.
      offsets_.push_back(record_size_);
      record_size_ += 1 + NativeSize(s);
    }
  }
  // Closing must happen here, because the overrides below are out of reach once the base
  // destructor runs.
  ~FakeDataSet() override { Close(); }

  // Store access that bypasses the dataset, as another session would.
  struct Row {
    // Stays with the row when its index shifts, which is what lets bookmarks and the cursor
    // survive removals.
    std::int32_t id;
    std::vector<std::uint8_t> image;
  };
  std::vector<Row> rows;
  bool read_only = false;
  bool fail_open = false;
  // While set, every GetRecord call fails, not just the first.
  bool fail_first_read = false;
  int post_failures = 0;  // InternalPost fails this many more times
  bool cursor_open = false;
  std::vector<std::string> trace;  // hooks in call order, when tracing
  bool tracing = false;

  // Adds a row whose string fields take the texts (other fields null).
  void AddRow(const std::vector<std::string>& texts) {
    // The image starts zeroed, so fields without a text read as null and shorter strings end in a
    // zero.
    Row row{next_id_++, std::vector<std::uint8_t>(static_cast<std::size_t>(record_size_))};
    for (std::size_t i = 0; i < texts.size() && i < specs_.size(); ++i) {
      std::uint8_t* at = row.image.data() + offsets_[i];
      at[0] = 1;
      // Copies at most the declared size; the extra byte of the slot stays zero and ends the
      // string.
      std::memcpy(at + 1, texts[i].data(), std::min<std::size_t>(texts[i].size(), specs_[i].size));
    }
    rows.push_back(std::move(row));
  }
  void RemoveRowExternally(std::size_t index) { rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index)); }
  TRecordBuffer OldBuffer() const { return old_buffer_; }

 protected:
  static int NativeSize(const FakeFieldSpec& s) {
    switch (s.type) {
      // One byte more than the declared size, for the terminating zero.
      case ftString: case ftFixedChar: case ftWideString: case ftGuid: return s.size + 1;
      case ftSmallint: case ftWord: case ftBoolean: return 2;
      case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
      case ftLargeint: case ftFloat: case ftCurrency: case ftDateTime: return 8;
      case ftBCD: return 34;
      case ftBytes: return s.size;
      case ftVarBytes: return s.size + 2;
      default: return 0;
    }
  }
  void Trace(const char* what) {
    if (tracing) trace.emplace_back(what);
  }
  // Depends on the size of the calculated area, so that size must not change while buffers are in
  // use. With a 34-byte record and no calculated fields the flag is at 34, the id at 35 to 38, and
  // the buffer has 39 bytes.
  int InfoOffset() const { return record_size_ + CalcFieldsSize(); }
  int BufferSize() const { return InfoOffset() + 5; }
  static std::int32_t IdOf(const std::uint8_t* info) {
    std::int32_t id;
    // Copied bytewise because the id follows a single flag byte and need not be aligned.
    std::memcpy(&id, info + 1, 4);
    return id;
  }
  int IndexOfId(std::int32_t id) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id == id) return static_cast<int>(i);
    return -1;
  }
  // Brings pos_ up to date after rows changed underneath.
  void Resolve() {
    if (!on_) return;
    // The id decides, not the index. If the row is gone, pos_ is kept: it is where the following
    // row moved up to.
    int i = IndexOfId(cur_id_);
    if (i >= 0) pos_ = i;
    else on_ = false;
  }
  // The index must be that of an existing row; it is not checked here.
  void Land(int index) {
    pos_ = index;
    on_ = true;
    cur_id_ = rows[static_cast<std::size_t>(index)].id;
  }
  void Fill(TRecordBuffer buffer) {
    const Row& row = rows[static_cast<std::size_t>(pos_)];
    std::memcpy(buffer, row.image.data(), row.image.size());
    // Flag and id go in before the calculated fields are computed, since GetRecNo reads them from
    // the buffer during calculation.
    buffer[InfoOffset()] = bfCurrent;
    std::memcpy(buffer + InfoOffset() + 1, &row.id, 4);
    GetCalcFields(buffer);
  }

  TRecordBuffer AllocRecordBuffer() override { return new std::uint8_t[static_cast<std::size_t>(BufferSize())](); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool check) override {
    if (fail_first_read) DatabaseError("read failed", this);
    Resolve();
    const int n = static_cast<int>(rows.size());
    switch (mode) {
      case gmCurrent:
        if (!on_) {
          if (check) DatabaseError("No current record", this);
          return grError;
        }
        break;
      case gmNext: {
        // Off a record the cursor stands just before rows[pos_], so that row itself is next. After
        // InternalFirst this gives row 0, and after a deletion the row that moved up.
        const int next = on_ ? pos_ + 1 : pos_;
        if (next >= n) {
          // Parks the cursor behind the last row, so that a following gmPrior returns row n - 1.
          pos_ = n;
          on_ = false;
          return grEOF;
        }
        Land(next);
        break;
      }
      case gmPrior: {
        // Holds on a record and between records alike, as the crack lies before rows[pos_].
        const int prior = pos_ - 1;
        if (prior < 0) {
          pos_ = 0;
          on_ = false;
          return grBOF;
        }
        Land(prior);
        break;
      }
    }
    Fill(buffer);
    return grOK;
  }
  int GetRecordSize() override { return record_size_; }
  void InternalInitRecord(TRecordBuffer buffer) override {
    std::memset(buffer, 0, static_cast<std::size_t>(record_size_));
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
  }
  bool IsCursorOpen() const override { return cursor_open; }
  void InternalOpen() override {
    Trace("InternalOpen");
    // Raised before cursor_open is set, so IsCursorOpen still answers false.
    if (fail_open) DatabaseError("open failed", this);
    cursor_open = true;
    // Makes the following Update read the specs again instead of keeping earlier definitions.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetBookmarkSize(4);
    // Covers the record image only, so calculated fields have no old value.
    old_buffer_ = new std::uint8_t[static_cast<std::size_t>(record_size_)]();
  }
  void InternalClose() override {
    Trace("InternalClose");
    delete[] old_buffer_;
    old_buffer_ = nullptr;
    // Fields are unbound before the default ones are destroyed; persistent fields stay for the
    // next open.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    cursor_open = false;
  }
  void InternalInitFieldDefs() override {
    // Without this a second fill would add the same names again.
    FieldDefs().Clear();
    for (const FakeFieldSpec& s : specs_) FieldDefs().Add(s.name, s.type, s.size, s.required);
  }
  void InternalFirst() override {
    pos_ = 0;
    on_ = false;
  }
  void InternalLast() override {
    // Stands behind the last row; the next gmPrior lands on it, or returns grBOF in an empty
    // table.
    pos_ = static_cast<int>(rows.size());
    on_ = false;
  }
  void InternalGotoBookmark(const std::uint8_t* bookmark) override {
    std::int32_t id;
    std::memcpy(&id, bookmark, 4);
    int i = IndexOfId(id);
    // Raises before Land, so a failed jump leaves the cursor where it was.
    if (i < 0) DatabaseError("Record not found", this);
    Land(i);
  }
  void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer + InfoOffset() + 1); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[InfoOffset()]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    buffer[InfoOffset()] = static_cast<std::uint8_t>(flag);
  }
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) override {
    std::memcpy(data, buffer + InfoOffset() + 1, 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) override {
    std::memcpy(buffer + InfoOffset() + 1, data, 4);
  }

 public:
  bool BookmarkValid(const TBookmark& bookmark) override {
    if (bookmark.size() != 4) return false;
    std::int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    return IndexOfId(id) >= 0;
  }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
    std::int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    // A bookmark whose row is gone gets -1 and sorts before existing rows; two such bookmarks
    // compare equal.
    int i = IndexOfId(x), j = IndexOfId(y);
    return i < j ? -1 : i > j ? 1 : 0;
  }
 protected:
  bool GetCanModify() override { return !read_only; }
  int GetRecordCount() override { return static_cast<int>(rows.size()); }
  int GetRecNo() override {
    TRecordBuffer b = ActiveBuffer();
    if (State() == dsCalcFields) b = CalcBuffer();
    // A record not yet stored has no number and gives 0; so does one whose row has vanished, as -1
    // + 1.
    if (b == nullptr || IsEmpty() || GetBookmarkFlag(b) != bfCurrent) return 0;
    return IndexOfId(IdOf(b + InfoOffset())) + 1;
  }
  void InternalEdit() override {
    Trace("InternalEdit");
    // Taken before any field is changed; this is what OldValue reads during the edit.
    std::memcpy(old_buffer_, ActiveBuffer(), static_cast<std::size_t>(record_size_));
  }
  void InternalPost() override {
    Trace("InternalPost");
    // Comes first, so a refusal by the base class leaves both the rows and the failure counter
    // untouched.
    TDataSet::InternalPost();
    if (post_failures > 0) {
      --post_failures;
      DatabaseError("post failed", this);
    }
    std::vector<std::uint8_t> image(ActiveBuffer(), ActiveBuffer() + record_size_);
    if (State() == dsEdit) {
      // Finds the row again in case others were removed since the edit began; a vanished row is an
      // error, not a new insert.
      Resolve();
      if (!on_) DatabaseError("Record changed or deleted", this);
      rows[static_cast<std::size_t>(pos_)].image = std::move(image);
    } else {
      // New rows go to the end of the store, wherever the insert was started, and the cursor moves
      // there.
      rows.push_back(Row{next_id_++, std::move(image)});
      Land(static_cast<int>(rows.size()) - 1);
    }
  }
  void InternalAddRecord(TRecordBuffer buffer, bool /*append*/) override {
    // Unlike InternalPost, this stores the row without moving the cursor.
    rows.push_back(Row{next_id_++, std::vector<std::uint8_t>(buffer, buffer + record_size_)});
  }
  void InternalCancel() override { Trace("InternalCancel"); }
  void InternalDelete() override {
    Trace("InternalDelete");
    Resolve();
    if (!on_) DatabaseError("Record changed or deleted", this);
    rows.erase(rows.begin() + pos_);
    // pos_ stays, so gmNext yields the row that moved up: deleting Bob at index 1 leads to Cid.
    on_ = false;
  }
  void DoOnNewRecord() override {
    Trace("DoOnNewRecord");
    // Clears what an earlier edit left, so the old values of a new record are null.
    std::memset(old_buffer_, 0, static_cast<std::size_t>(record_size_));
    TDataSet::DoOnNewRecord();
  }

  TRecordBuffer StateBuffer() {
    switch (State()) {
      // An empty dataset has no record to read, and GetFieldData then reports null.
      case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit: case dsInsert: return ActiveBuffer();
      case dsCalcFields: return CalcBuffer();
      case dsOldValue: return old_buffer_;
      default: return nullptr;
    }
  }

 public:
  using TDataSet::GetFieldData;
  bool GetFieldData(const TField* field, void* buffer) override {
    TRecordBuffer b = StateBuffer();
    if (b == nullptr) return false;
    const std::uint8_t* at;
    // Data fields are numbered from 1 and use the offset table; the others lie in the calculated
    // area behind the record.
    if (field->FieldNo() > 0) at = b + offsets_[static_cast<std::size_t>(field->FieldNo() - 1)];
    else if (State() == dsOldValue) return false;
    else at = b + record_size_ + field->Offset();
    if (at[0] == 0) return false;
    // A null buffer only asks whether the field has a value.
    if (buffer != nullptr) std::memcpy(buffer, at + 1, static_cast<std::size_t>(field->DataSize()));
    return true;
  }
  void SetFieldData(TField* field, const void* buffer) override {
    const TDataSetState s = State();
    if (s != dsEdit && s != dsInsert && s != dsCalcFields) DatabaseError("Dataset not in edit or insert mode", this);
    // During calculation only calculated fields may be written; the record's own data must not
    // change.
    if (field->FieldNo() > 0 && s == dsCalcFields) DatabaseError("Dataset not in edit or insert mode", this);
    if (field->FieldNo() > 0 && field->ReadOnly())
      DatabaseError("Field '" + field->DisplayName() + "' cannot be modified", this);
    // Must precede the write: a validator that throws leaves the old value in the buffer.
    if (field->FieldNo() > 0) field->Validate(buffer);
    TRecordBuffer b = StateBuffer();
    std::uint8_t* at = field->FieldNo() > 0 ? b + offsets_[static_cast<std::size_t>(field->FieldNo() - 1)]
                                            : b + record_size_ + field->Offset();
    at[0] = buffer != nullptr ? 1 : 0;
    // Wipes the whole slot, so nulls leave no bytes of the previous value behind.
    std::memset(at + 1, 0, static_cast<std::size_t>(field->DataSize()));
    if (buffer != nullptr) std::memcpy(at + 1, buffer, static_cast<std::size_t>(field->DataSize()));
    // A change of a data field triggers recalculation, so writes made while calculating raise no
    // event.
    if (s != dsCalcFields) DataEvent(deFieldChange, field);
  }

 private:
  std::vector<FakeFieldSpec> specs_;
  std::vector<int> offsets_;
  int record_size_ = 0;
  // Only rises, so the bookmark of a deleted row can't match a row added later.
  std::int32_t next_id_ = 1;
  int pos_ = 0;
  bool on_ = false;
  // Meaningful only while on_ is true.
  std::int32_t cur_id_ = 0;
  TRecordBuffer old_buffer_ = nullptr;
};

}  // namespace data::testing
