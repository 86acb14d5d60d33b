// Saving a cursor's records to a table stream and loading one into a table.
#include "db/expr/table_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/codec/digest.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/core/raise_error.h"
#include "db/expr/exp_convert.h"
#include "db/table/rounded_progress.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {

constexpr uint16_t kMaxStreamFields = 1024;
// Streams below this version give a field's size in one byte, later ones in two.
constexpr int64_t kTwoByteSizesFrom = 40200;
// From this version on a record header carries the record's hash. Saving writes two-byte sizes and
// hashes unconditionally, so kStreamVersion must not be below either limit.
constexpr int64_t kHashFrom = 41800;
// The digest of this text is accepted as a signature when loading; saving writes the engine's own.
constexpr char kOtherSignature[] = "MCSCDV_MJP";

bool IsBlob(const TFieldDescriptor& f) { return f.DataType() == TEngineDataType::Blob; }

// ---- Saving -------------------------------------------------------------------------------------

class TStreamWriter {
 public:
  void Put(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void Byte(uint8_t v) { out_.push_back(v); }
  // Low byte first, as in Long and Int64: 0x1234 is written as 34 12, whatever the machine's byte
  // order.
  void Word(uint16_t v) { Byte(static_cast<uint8_t>(v)), Byte(static_cast<uint8_t>(v >> 8)); }
  void Long(uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Int64(int64_t v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  }
  // Room for n more bytes at the end, returned for the caller to fill.
  uint8_t* Grow(std::size_t n) {
    // The pointer holds until the next write, which may move the vector's storage.
    out_.resize(out_.size() + n);
    return out_.data() + out_.size() - n;
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// A field is one byte, 0 for null or 1 for a value, then the value: a null 4-byte field takes 1
// byte and a set one 5. A BLOB has its 4-byte length before its data. ReadValues must follow the
// same layout.
void WriteFieldValues(TDataCursor& cursor, TCursorBlobs& blobs, uint8_t* record, TStreamWriter& w) {
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
    const TFieldDescriptor& f = cursor.GetFieldDef(n);
    const uint8_t* p = record + f.Offset();
    if (p[0] == 0) {
      w.Byte(0);
      continue;
    }
    w.Byte(1);
    if (!IsBlob(f)) {
      w.Put(p + 1, f.PhysicalSize());
      continue;
    }
    TOpenBlobs& open = blobs.Blobs();
    const auto field = static_cast<uint16_t>(n);
    const int32_t length = open.OpenBlob(field, record, TBlobMode::Read, false, false);
    // Set up after the open has succeeded, so a failed open frees nothing, while an error in
    // reading the data still frees the BLOB.
    rtl::TScopeEnd free([&] { open.FreeBlob(field, record, false); });
    w.Long(static_cast<uint32_t>(length));
    if (length > 0) open.GetBlob(field, record, 0, w.Grow(static_cast<std::size_t>(length)), length, false);
  }
}

// The number is passed apart from the record because its source depends on the mode: the record's
// physical number in a working copy, its link in a change set.
void WriteRecordHeader(TStreamWriter& w, int32_t record_number, const uint8_t* record) {
  w.Long(static_cast<uint32_t>(record_number));
  w.Put(record + kRecordIDOffset, 4);
  w.Put(record + kRecordHashOffset, 16);
  w.Byte(record[kRecordStatusOffset]);
}

// ---- Loading ------------------------------------------------------------------------------------

struct TStreamField {
  // Type, Size and Scale describe the value as the stream holds it and may differ from Target, the
  // table's field of the same name.
  uint8_t Type = 0;
  uint16_t Size = 0;
  uint8_t Scale = 0;
  const TFieldDescriptor* Target = nullptr;
};

// Moves pos_ once through the caller's bytes: the header fills fields_, then the records are read
// into record_ and applied one by one according to the mode. The bytes and the options are not
// copied and must outlive the loader.
class TStreamLoader {
 public:
  TStreamLoader(TDataCursor& cursor, TCursorBlobs& blobs, const uint8_t* data, std::size_t size,
                const TStreamOptions& options)
      : cursor_(cursor),
        blobs_(blobs),
        data_(data),
        size_(size),
        options_(options),
        progress_(options.OnProgress, cursor.GetSession()->GetProgressStep()),
        record_(cursor.GetRecordSize()),
        stored_(cursor.GetRecordSize()) {}

  void Run() {
    // An empty stream is no error and leaves the table as it is, and so does a header without
    // records.
    if (size_ < 1) return progress_.Finish();
    ReadHeader();
    if (pos_ < size_) ApplyRecords();
    progress_.Finish();
  }

 private:
  [[noreturn]] void Fail(std::string_view message, std::string_view field = {}) const {
    const std::string table = cursor_.GetTableDisplayName();
    const std::string database = cursor_.GetDatabaseDisplayName();
    RaiseEngineError(TARN_LOADSTREAMERROR,
                     {.DatabaseName = database, .TableName = table, .FieldName = field, .Detail = message});
  }
  // Subtracting keeps a huge n from wrapping around, as pos_ + n could; it relies on pos_ never
  // passing size_. Byte and Long do not check, so a Has must cover them first.
  bool Has(std::size_t n) const { return size_ - pos_ >= n; }
  uint8_t Byte() { return data_[pos_++]; }
  uint32_t Long() {
    const uint32_t v = GetLE32(data_ + pos_);
    pos_ += 4;
    return v;
  }

  void ReadHeader() {
    const TDigest other = DigestString(kOtherSignature);
    if (!Has(16) || (!SameDigest(data_, GetEngine().EngineSignatureDigest().data()) &&
                     !SameDigest(data_, other.data())))
      Fail("Invalid signature in stream data");
    pos_ = 16;
    if (!Has(8)) Fail("Invalid engine version number in stream data");
    version_ = static_cast<int64_t>(GetLE32(data_ + pos_)) |
               static_cast<int64_t>(static_cast<uint64_t>(GetLE32(data_ + pos_ + 4)) << 32);
    pos_ += 8;
    if (!Has(2)) Fail("Invalid field count in stream data");
    const uint16_t count = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    if (count > kMaxStreamFields) Fail("Invalid field count in stream data");
    // With one-byte sizes a definition needs 4 bytes before its name, with two-byte sizes 5.
    const std::size_t size_bytes = version_ < kTwoByteSizesFrom ? 1 : 2;
    for (uint16_t i = 0; i < count; ++i) {
      TStreamField f;
      if (!Has(1 + size_bytes + 1 + 1)) Fail("Invalid field definitions in stream data");
      f.Type = Byte();
      f.Size = Byte();
      if (size_bytes == 2) f.Size = static_cast<uint16_t>(f.Size | (Byte() << 8));
      f.Scale = Byte();
      const uint8_t length = Byte();
      if (!Has(length)) Fail("Invalid field definitions in stream data");
      const std::string name(reinterpret_cast<const char*>(data_ + pos_), length);
      pos_ += length;
      // Fields are matched by name, so the stream may list them in another order than the table.
      f.Target = &cursor_.FindFieldDef(name);
      fields_.push_back(f);
      progress_.Report(static_cast<int64_t>(pos_), static_cast<int64_t>(size_));
    }
  }

  // Reads one record's values into record_ (nothing is kept when dropped).
  void ReadValues(bool drop) {
    for (const TStreamField& f : fields_) {
      const TFieldDescriptor& target = *f.Target;
      const std::string name = target.Name();
      if (!Has(1)) Fail("Invalid NULL byte in stream data", name);
      // Any byte other than 1 counts as null, and no value follows it.
      if (Byte() != 1) {
        if (!drop) cursor_.SetFieldValue(target.FieldNo(), record_.data(), nullptr);
        continue;
      }
      if (f.Type == TEngineDataType::Blob || IsBlob(target)) {
        // BLOBs are not converted: both sides must be BLOBs or neither.
        if (f.Type != TEngineDataType::Blob || !IsBlob(target)) Fail("Invalid data value in stream data", name);
        if (!Has(4)) Fail("Invalid BLOB field size in stream data", name);
        const uint32_t length = Long();
        if (!Has(length)) Fail("Invalid BLOB data value in stream data", name);
        if (!drop) {
          TOpenBlobs& open = blobs_.Blobs();
          const auto field = static_cast<uint16_t>(target.FieldNo());
          open.OpenBlob(field, record_.data(), TBlobMode::Write, false, false);
          // Cut to nothing first, so that a shorter value keeps no tail of older data and an empty
          // one ends with length 0.
          open.TruncateBlob(field, record_.data(), 0, false);
          if (length > 0) open.PutBlob(field, record_.data(), 0, data_ + pos_, length, false);
        }
        pos_ += length;
        continue;
      }
      if (!Has(f.Size)) Fail("Invalid data value in stream data", name);
      const uint8_t* value = data_ + pos_;
      pos_ += f.Size;
      // Dropped values are checked for length but not for content.
      if (drop) continue;
      // A string must end within its field: nothing past the value is read.
      if (f.Type == TEngineDataType::String && std::memchr(value, 0, f.Size) == nullptr)
        Fail("Invalid data value in stream data", name);
      // Conversion happens in place, so the buffer fits the larger of both sizes and at least 64
      // bytes. The extra byte stays zero.
      value_.assign(std::max<std::size_t>({f.Size, target.PhysicalSize(), 64}) + 1, 0);
      std::memcpy(value_.data(), value, f.Size);
      // Values of the same type and size are stored as they are; a string going from size 11 to
      // size 21 is converted. A differing scale alone does not cause a conversion.
      if ((f.Type != target.DataType() || f.Size != target.PhysicalSize()) &&
          !ConvertFieldValue(f.Type, f.Size, f.Scale, value_.data(), target.PhysicalDecimals(),
                             target.PhysicalSize(), target.DataType()))
        Fail("Invalid data value in stream data", name);
      cursor_.SetFieldValue(target.FieldNo(), record_.data(), value_.data());
    }
  }

  struct THeader {
    // In a working copy the record's number in the source table; in a change set the record to
    // change, or 0 for one added in the copy.
    int32_t Number = 0;
    uint8_t ID[4] = {};
    // Stays zero for streams older than kHashFrom.
    uint8_t Hash[16] = {};
    uint8_t Status = 0;
  };

  THeader ReadRecordHeader() {
    THeader h;
    // 4 + 4 + 16 + 1 = 25 bytes with a hash, 9 without.
    const std::size_t need = 4 + 4 + (version_ >= kHashFrom ? 16 : 0) + 1;
    if (!Has(need)) Fail("Invalid data value in stream data");
    h.Number = static_cast<int32_t>(Long());
    std::memcpy(h.ID, data_ + pos_, 4);
    pos_ += 4;
    if (version_ >= kHashFrom) {
      std::memcpy(h.Hash, data_ + pos_, 16);
      pos_ += 16;
    }
    h.Status = Byte();
    return h;
  }

  void ApplyRecords() {
    const TStreamMode mode = options_.Mode;
    const bool keep_ids = cursor_.KeepRecordIDs;
    const uint8_t index = cursor_.GetActiveIndex();
    struct TRestore {
      TStreamLoader& l;
      bool keep_ids;
      uint8_t index;
      // Also runs when a record raises an error or the handler aborts, so the cursor gets its
      // settings back in each case. The index is selected before Resync, which then works in the
      // caller's order.
      ~TRestore() {
        l.cursor_.KeepRecordIDs = keep_ids;
        l.blobs_.Blobs().FreeAllBlobs(true);
        try {
          if (l.options_.Mode == TStreamMode::ChangeSet) l.cursor_.SelectIndex(index);
          l.cursor_.Resync();
        } catch (...) {
          // A destructor must not throw; the load's own outcome is what the caller sees.
        }
      }
    } restore{*this, keep_ids, index};
    // Change set records name physical record numbers, which ReadStored goes to directly.
    if (mode == TStreamMode::ChangeSet) cursor_.SelectIndex(kPhysicalOrder);
    if (mode == TStreamMode::WorkingCopy) cursor_.KeepRecordIDs = true;
    while (pos_ < size_) {
      switch (mode) {
        case TStreamMode::Plain:
          cursor_.InitNewRecord(record_.data());
          ReadValues(false);
          cursor_.AppendRecord(record_.data(), {.PositionOnNew = false});
          break;
        case TStreamMode::WorkingCopy:
          AppendWorkingCopyRecord(ReadRecordHeader());
          break;
        case TStreamMode::ChangeSet:
          // Ends the load without an error; the changes applied before stay in the table.
          if (!ApplyChange(ReadRecordHeader())) return;
          // Skipped records count too: if the second of three is skipped, the third is still
          // reported with ordinal 2.
          ++ordinal_;
          break;
      }
      // record_ is reused, so the BLOBs opened for it must be gone before the next record opens
      // its own.
      blobs_.Blobs().FreeAllBlobs(true);
      progress_.Report(static_cast<int64_t>(pos_), static_cast<int64_t>(size_));
    }
  }

  void AppendWorkingCopyRecord(const THeader& h) {
    cursor_.InitNewRecord(record_.data());
    ReadValues(false);
    // The header parts are copied after InitNewRecord, which sets up the whole record and would
    // overwrite them.
    std::memcpy(&record_[kRecordIDOffset], h.ID, 4);
    const bool has_hash = version_ >= kHashFrom;
    // The source's hash is kept instead of a computed one, so that a later change set can show
    // which state of the record the copy came from.
    if (has_hash) std::memcpy(&record_[kRecordHashOffset], h.Hash, 16);
    const auto id = static_cast<int32_t>(GetLE32(h.ID));
    // Raises the table's last ID to the highest one loaded: IDs 5, 9 and 7 leave it at 9 if it was
    // lower.
    if (id > cursor_.Table()->GetLastRecordID()) cursor_.Table()->SetLastRecordID(id);
    // The link leads back to the source: record 12 is saved with number 12, linked to 12 here, and
    // a change set made from this copy names 12 again.
    PutLE32(&record_[kRecordLinkOffset], static_cast<uint32_t>(h.Number));
    cursor_.AppendRecord(record_.data(),
                         {.PositionOnNew = false, .ComputeHash = !has_hash, .KeepRecordNumber = true});
  }

  // False when the error handler ended the load.
  bool ApplyChange(const THeader& h) {
    using TKind = TStreamRecordError::TKind;
    const bool deleting = h.Status == kRecordDeleted;
    // Added and deleted within the copy, so the table has nothing to change; the values are still
    // read to reach the next record.
    if (h.Number == 0 && deleting) {
      ReadValues(true);
      return true;
    }
    // 0 means an insert; a negative number or one past the last physical record ends the load
    // without asking the handler.
    if (h.Number != 0 && (h.Number < 1 || h.Number > cursor_.GetPhysicalRecordCount()))
      Fail("Invalid data value in stream data");
    cursor_.InitNewRecord(record_.data());
    ReadValues(deleting);
    // Number 0 is an insert; number 12 is a delete if the status says deleted, otherwise an
    // update.
    const TKind kind = h.Number == 0 ? TKind::Insert : deleting ? TKind::Delete : TKind::Update;
    bool retry = false;
    for (;;) {
      // Reset for each attempt: it tells the catch block whether this attempt got as far as the
      // locked read, and so whether stored_ can be shown.
      bool read = false;
      int32_t written = 0;
      try {
        if (kind == TKind::Insert) {
          cursor_.AppendRecord(record_.data(), {.PositionOnNew = false});
          // After the append the link slot of record_ gives the number of the new record.
          written = static_cast<int32_t>(GetLE32(&record_[kRecordLinkOffset]));
        } else {
          ReadStored(h, read);
          if (kind == TKind::Delete) {
            cursor_.DeleteRecord(stored_.data(), false);
          } else {
            // Just the data part is replaced; the header stays as read from the table, with the
            // record's own ID and link.
            std::memcpy(stored_.data() + kRecordHeaderSize, record_.data() + kRecordHeaderSize,
                        record_.size() - kRecordHeaderSize);
            // The lock is kept for ReportApplied, which releases it.
            cursor_.ModifyRecord(stored_.data(), {.ReleaseLock = false});
            written = h.Number;
          }
        }
      } catch (const ETarnEngineError& error) {
        // A failed write leaves the lock its read took.
        if (read && cursor_.Table()->IsRecordLocked(h.Number)) cursor_.UnlockRecord(h.Number);
        // Errors of other types are not caught here and end the load without a question.
        if (!options_.OnRecordError) throw;
        TStreamRecordError question{h.Number, kind, retry, &error, record_.data(),
                                    read ? stored_.data() : nullptr};
        switch (options_.OnRecordError(question)) {
          case TStreamErrorAction::Raise: throw;
          case TStreamErrorAction::Abort: return false;
          // Runs the change again from the start, with a new read and lock for an update or
          // delete; the next question then has its retry flag set.
          case TStreamErrorAction::Retry: retry = true; continue;
          // Leaves this record out and goes on with the next.
          default: return true;
        }
      }
      // Outside the try: the change is in the table and is never applied again.
      ReportApplied(written);
      return true;
    }
  }

  // Tells the options of the change just applied: the table's record n as
  // written (0: a delete).  A modified record is still locked, so that its
  // header is read as this change left it.
  void ReportApplied(int32_t n) {
    // Unlocks after the callback has run, and also when the callback throws.
    struct TUnlock {
      TDataCursor& cursor;
      int32_t n;
      ~TUnlock() {
        try {
          if (n != 0 && cursor.Table()->IsRecordLocked(n)) cursor.UnlockRecord(n);
        } catch (...) {
          // The lock goes with the cursor at the latest.
        }
      }
    } unlock{cursor_, n};
    if (n != 0 && options_.OnApplied) {
      TRecord* slot = nullptr;
      // A buffer that can't be had is asked for again; the 66th failure in a row is raised as a
      // corrupt file.
      for (int attempt = 0; !cursor_.GetRecordBuffer(n, TReadDirection::None, slot, false); ++attempt)
        if (attempt > 64) cursor_.RaiseError(TARN_FILECORRUPT);
      // Just the header is refreshed, so the handler must not take field values from this record:
      // the rest of stored_ can belong to an earlier one. The buffer is released before the
      // handler is called.
      std::memcpy(stored_.data(), slot->DataPtr(), kRecordHeaderSize);
      cursor_.ReleaseRecordBuffer(slot);
    }
    if (options_.OnApplied) options_.OnApplied({ordinal_, n, n != 0 ? stored_.data() : nullptr});
  }

  // Makes record h.Number current, reads it with its lock and checks that it
  // is still the record the copy was made from.  The locking read compares
  // the record's hash with the one in stored_: the copy's (a stream without
  // hashes: the record's own, read first).
  void ReadStored(const THeader& h, bool& read) {
    cursor_.GoToPhysicalRecord(h.Number);
    // The move may end on another record, which must not be changed in its place.
    if (cursor_.GetPhysicalRecNo() != h.Number) cursor_.RaiseError(TARN_KEYORRECDELETED);
    if (version_ >= kHashFrom) std::memcpy(stored_.data() + kRecordHashOffset, h.Hash, 16);
    else if (cursor_.GetCurRecord(stored_.data(), false) != rrOk) cursor_.RaiseError(TARN_KEYORRECDELETED);
    if (cursor_.GetCurRecord(stored_.data(), true) != rrOk) cursor_.RaiseError(TARN_KEYORRECDELETED);
    // Set before the hash check, so that a mismatch still makes ApplyChange release the lock.
    read = true;
    // The read has replaced the hash put into stored_, so this compares the table's current one
    // with the copy's.
    if (version_ >= kHashFrom && std::memcmp(stored_.data() + kRecordHashOffset, h.Hash, 16) != 0)
      cursor_.RaiseError(TARN_KEYORRECDELETED);
  }

  TDataCursor& cursor_;
  TCursorBlobs& blobs_;
  const uint8_t* data_;
  std::size_t size_;
  const TStreamOptions& options_;
  TRoundedProgress progress_;
  std::size_t pos_ = 0;
  std::size_t ordinal_ = 0;  // the change set record being applied
  int64_t version_ = 0;
  std::vector<TStreamField> fields_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> stored_;
  std::vector<uint8_t> value_;
};

// A remote table's server loads the stream; its record errors in change sets
// come back as callbacks that the options' handler answers.  Without one the
// server raises them.
TCursorBase::TCachedUpdateErrorHandler RemoteErrorHandler(const TStreamOptions& options) {
  // The callback refers to the options and must not be used after they are gone.
  if (options.Mode != TStreamMode::ChangeSet || options.OnRecordError == nullptr) return nullptr;
  return [&options](const uint8_t* record, const uint8_t* old_record, int32_t value, uint8_t update_kind,
                    uint8_t extra, const std::exception& error, uint8_t& action) {
    TStreamRecordError e;
    e.RecordNumber = value;
    // A kind above 2 has no counterpart in TKind and is passed on as an insert.
    e.Kind = update_kind <= 2 ? static_cast<TStreamRecordError::TKind>(update_kind) : TStreamRecordError::TKind::Insert;
    e.Retry = extra != 0;
    e.Record = record;
    e.StoredRecord = old_record;
    e.Error = &error;
    action = static_cast<uint8_t>(options.OnRecordError(e));
  };
}

std::vector<uint8_t> SaveLocalStream(TDataCursor& cursor, TCursorBlobs& blobs, const TStreamOptions& options);

}  // namespace

std::vector<uint8_t> SaveToStream(TCursorBase& cursor, TCursorBlobs& blobs, const TStreamOptions& options) {
  return cursor.SaveToStream(static_cast<uint8_t>(options.Mode), options.OnProgress,
                             [&](TDataCursor& local) { return SaveLocalStream(local, blobs, options); });
}

namespace {

std::vector<uint8_t> SaveLocalStream(TDataCursor& cursor, TCursorBlobs& blobs, const TStreamOptions& options) {
  TStreamWriter w;
  w.Put(GetEngine().EngineSignatureDigest().data(), 16);
  w.Int64(kStreamVersion);
  w.Word(static_cast<uint16_t>(cursor.GetFieldCount()));
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
    const TFieldDescriptor& f = cursor.GetFieldDef(n);
    const std::string name = f.Name();
    w.Byte(f.DataType());
    w.Word(f.PhysicalSize());
    w.Byte(f.PhysicalDecimals());
    // The length has one byte, which is also how ReadHeader takes it.
    w.Byte(static_cast<uint8_t>(name.size()));
    w.Put(name.data(), name.size());
  }
  TRoundedProgress progress(options.OnProgress, cursor.GetSession()->GetProgressStep());
  std::vector<uint8_t> record(cursor.GetRecordSize());
  if (options.Mode == TStreamMode::ChangeSet) {
    const int32_t count = cursor.GetPhysicalRecordCount();
    // Goes by physical number and not through an index, so that records with a deleted status are
    // met too.
    for (int32_t n = 1; n <= count; ++n) {
      TRecord* slot = nullptr;
      if (!cursor.GetRecordBuffer(n, TReadDirection::None, slot, false)) cursor.RaiseError(TARN_FILECORRUPT);
      // Copied out so that the buffer can be released before the BLOBs are read.
      std::memcpy(record.data(), slot->DataPtr(), std::min<std::size_t>(record.size(), slot->Size));
      cursor.ReleaseRecordBuffer(slot);
      // Records with the active status are left out; the others become the changes.
      if (record[kRecordStatusOffset] != kRecordActive) {
        // The header names the source record; the BLOBs are read as this
        // table's record n.
        WriteRecordHeader(w, static_cast<int32_t>(GetLE32(&record[kRecordLinkOffset])), record.data());
        // Must follow the header, which needs the old link: record 3 linked to source record 12 is
        // written with number 12, then relinked to 3 for its BLOBs.
        PutLE32(&record[kRecordLinkOffset], static_cast<uint32_t>(n));
        WriteFieldValues(cursor, blobs, record.data(), w);
      }
      progress.Report(n, count);
    }
  } else {
    const int32_t total = cursor.GetRecordCount();
    int32_t done = 0;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == rrOk) {
      // A plain stream holds the values alone, without record headers.
      if (options.Mode == TStreamMode::WorkingCopy)
        WriteRecordHeader(w, cursor.GetPhysicalRecNo(), record.data());
      WriteFieldValues(cursor, blobs, record.data(), w);
      progress.Report(++done, total);
    }
  }
  progress.Finish();
  return w.Take();
}

}  // namespace

void LoadFromStream(TCursorBase& cursor, TCursorBlobs& blobs, const uint8_t* data, std::size_t size,
                    const TStreamOptions& options) {
  // The lambda handles a local table; the error handler passed along answers for a remote one.
  cursor.LoadFromStream(data, size, static_cast<uint8_t>(options.Mode), RemoteErrorHandler(options), options.OnProgress,
                        [&](TDataCursor& local) { TStreamLoader(local, blobs, data, size, options).Run(); });
}

}  // namespace tarn
