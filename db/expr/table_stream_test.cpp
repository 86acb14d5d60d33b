// Table streams: save and load of every field type with BLOBs, the stream
// layout, older versions, the format errors at each cut point, and the
// change-set load with its error handler.
#include "db/expr/table_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db/engine/codec/digest.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"

namespace tarn::table_stream_test {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

// The numbers start at 1 and follow the order of AllTypes, so a constant and its MakeField entry
// have to move together.
enum : int { kID = 1, kName, kBorn, kOk, kSmall, kPrice, kAt, kWhen, kW, kBig, kNotes, kPic, kRaw };

// Header and field entries of a stream of AllTypes: 26 bytes, then per field
// type, size, scale and name length, and the names.
constexpr std::size_t kEntriesEnd = 26 + 13 * 5 + 43;

// Order and names here fix byte offsets used by the tests: kEntriesEnd counts 13 fields and the 43
// characters of their names, 26 + 65 + 43 = 134, and notes_at in the cut-point test adds up the
// value sizes in front of Notes. Adding, renaming or moving a field means working out both again.
std::vector<TFieldDescriptor> AllTypes() {
  return {MakeField(kID, "ID", T::Integer),        MakeField(kName, "Name", T::String, 0, 20),
          MakeField(kBorn, "Born", T::Date),        MakeField(kOk, "Ok", T::Boolean),
          MakeField(kSmall, "Small", T::SmallInt),  MakeField(kPrice, "Price", T::Float),
          MakeField(kAt, "At", T::Time),            MakeField(kWhen, "When", T::TimeStamp),
          MakeField(kW, "W", T::Word),              MakeField(kBig, "Big", T::LargeInt),
          MakeField(kNotes, "Notes", T::Blob, T::SubTypeMemo), MakeField(kPic, "Pic", T::Blob, T::SubTypeGraphic),
          MakeField(kRaw, "Raw", T::Bytes, 0, 4)};
}

// Owns a cursor and the BLOB object built on it. The destructor closes the BLOBs while their
// cursor is still open; the members then go in reverse order of declaration, so blobs is destroyed
// before the cursor it refers to.
struct TOpenTable {
  std::unique_ptr<TDataCursor> cursor;
  std::unique_ptr<TCursorBlobs> blobs;
  ~TOpenTable() {
    if (blobs) blobs->Close();
    if (cursor) cursor->CloseCursor();
  }
};

// A stream written by hand, field by field.
struct TStreamBytes {
  std::vector<uint8_t> b;
  TStreamBytes& Bytes(const void* p, std::size_t n) {
    b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  TStreamBytes& Byte(uint8_t v) { return Bytes(&v, 1); }
  // Shifts give the low byte first on any host: Word(42) appends 2A 00. Long builds on this with
  // the low half first.
  TStreamBytes& Word(uint16_t v) { return Byte(static_cast<uint8_t>(v)).Byte(static_cast<uint8_t>(v >> 8)); }
  TStreamBytes& Long(uint32_t v) { return Word(static_cast<uint16_t>(v)).Word(static_cast<uint16_t>(v >> 16)); }
  // Writes 16 + 8 + 2 = 26 bytes. The count goes out as given and need not match the entries that
  // follow, which the case with 1025 fields makes use of.
  TStreamBytes& Head(int64_t version, uint16_t count) {
    Bytes(GetEngine().EngineSignatureDigest().data(), 16);
    Long(static_cast<uint32_t>(version)).Long(static_cast<uint32_t>(static_cast<uint64_t>(version) >> 32));
    return Word(count);
  }
  // With wide false the size takes one byte, as in streams before 40200, so the caller keeps it in
  // step with the version given to Head.
  TStreamBytes& Field(uint8_t type, uint16_t size, const std::string& name, bool wide = true) {
    Byte(type);
    if (wide) Word(size);
    else Byte(static_cast<uint8_t>(size));
    Byte(0).Byte(static_cast<uint8_t>(name.size()));
    return Bytes(name.data(), name.size());
  }
  // Writes the has-value byte and the text filled up with zeros. The size has to exceed the text's
  // length, or no terminating zero is left inside the field.
  TStreamBytes& Text(const std::string& s, uint16_t size) {
    std::string padded = s;
    padded.resize(size, '\0');
    return Byte(1).Bytes(padded.data(), size);
  }
};

class TableStreamTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    CreateClosed("S", MakeDefinition(AllTypes(), {}));
    CreateClosed("T", MakeDefinition(AllTypes(), {}));
    source_ = Open("S");
    target_ = Open("T");
  }
  // Both cursors were built on db_, so they close before the base fixture takes its own part down.
  void TearDown() override {
    source_.reset();
    target_.reset();
    TableFilesTest::TearDown();
  }
  std::unique_ptr<TOpenTable> Open(const std::string& name) {
    auto t = std::make_unique<TOpenTable>();
    t->cursor = std::make_unique<TDataCursor>(db_);
    t->cursor->SetTableName(name);
    t->cursor->Exclusive = true;
    t->cursor->OpenCursor();
    t->blobs = std::make_unique<TCursorBlobs>(*t->cursor);
    // The hook is a plain pointer to the BLOB object, so that object has to live as long as the
    // cursor writes records.
    t->cursor->SetRecordWriteHooks(t->blobs.get());
    return t;
  }
  // Most values derive from i, so records differ and a mix-up shows in a byte comparison. With
  // nulls set, ID is the one field given a value.
  void Add(TOpenTable& t, int32_t i, bool nulls = false) {
    TDataCursor& c = *t.cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kID, rec.data(), &i);
    if (!nulls) {
      const std::string name = "name \"" + std::to_string(i) + "\"";
      // Dates count days and times count milliseconds: i = 2 gives day 700002 and 7200000, two
      // hours. The time stamp joins the two as milliseconds.
      const int32_t born = 700000 + i, at = 3600000 * (i % 24);
      // Values from 60001 up would turn negative if read as signed 16-bit numbers, so confusing
      // Word with SmallInt shows.
      const uint16_t ok = 1, w = static_cast<uint16_t>(60000 + i);
      const int16_t small = static_cast<int16_t>(-i);
      const double price = i * 1.25, when = (700000.0 + i) * 86400000.0 + at;
      // The shift binds tighter than the or: i = 2 gives 1099511627778, which does not fit in 32
      // bits.
      const int64_t big = int64_t{1} << 40 | i;
      const uint8_t raw[4] = {0xde, 0xad, static_cast<uint8_t>(i), 0};
      c.SetFieldValue(kName, rec.data(), name.c_str());
      c.SetFieldValue(kBorn, rec.data(), &born);
      c.SetFieldValue(kOk, rec.data(), &ok);
      c.SetFieldValue(kSmall, rec.data(), &small);
      c.SetFieldValue(kPrice, rec.data(), &price);
      c.SetFieldValue(kAt, rec.data(), &at);
      c.SetFieldValue(kWhen, rec.data(), &when);
      c.SetFieldValue(kW, rec.data(), &w);
      c.SetFieldValue(kBig, rec.data(), &big);
      c.SetFieldValue(kRaw, rec.data(), raw);
      // The length grows with i, from 700 bytes for record 1 to 2800 for record 4.
      PutBlob(t, rec.data(), kNotes, std::string(700 * i, 'n'));
      // The explicit length keeps the leading zero byte, at which a plain C string would already
      // end.
      PutBlob(t, rec.data(), kPic, std::string("\0\1\2", 3));
    }
    c.AppendRecord(rec.data());
    // The BLOBs were opened against rec, a local buffer, so they are released after the append and
    // before rec goes.
    t.blobs->Blobs().FreeAllBlobs(true);
  }
  static void PutBlob(TOpenTable& t, uint8_t* rec, int field, const std::string& bytes) {
    TOpenBlobs& b = t.blobs->Blobs();
    b.OpenBlob(static_cast<uint16_t>(field), rec, TBlobMode::Write, false, false);
    // Cutting to length 0 first makes the bytes written next the whole value, whatever the BLOB
    // held before.
    b.TruncateBlob(static_cast<uint16_t>(field), rec, 0, false);
    b.PutBlob(static_cast<uint16_t>(field), rec, 0, bytes.data(), static_cast<int64_t>(bytes.size()), false);
  }
  static TStreamOptions Mode(TStreamMode mode) {
    TStreamOptions o;
    o.Mode = mode;
    return o;
  }
  static TStreamOptions Progress(std::vector<int>& reports) {
    TStreamOptions o;
    // The callback keeps a reference to reports, so the vector has to outlive the returned
    // options.
    o.OnProgress = [&reports](int p) { reports.push_back(p); };
    return o;
  }
  std::vector<uint8_t> Save(TOpenTable& t, TStreamMode mode = TStreamMode::Plain) {
    return SaveToStream(*t.cursor, *t.blobs, Mode(mode));
  }
  void Load(TOpenTable& t, const std::vector<uint8_t>& s, TStreamOptions o = {}) {
    LoadFromStream(*t.cursor, *t.blobs, s.data(), s.size(), o);
  }
  // The stream error's detail, or "" when loading succeeded.
  std::string LoadError(const std::vector<uint8_t>& s, TStreamOptions o = {}) {
    // An engine error with another code fails the expectation below, so a load meant to raise one
    // needs its own try block, as the unknown-field case has.
    try {
      Load(*target_, s, o);
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TARN_LOADSTREAMERROR);
      return e.Detail();
    }
    return "";
  }

  std::unique_ptr<TOpenTable> source_;
  std::unique_ptr<TOpenTable> target_;
};

TEST_F(TableStreamTest, SaveThenLoadReproducesEveryFieldAndBlob) {
  // Record 3 has nothing but its ID, which puts a has-value byte without a value into the stream
  // for the other twelve fields, BLOBs included.
  for (int i = 1; i <= 4; ++i) Add(*source_, i, i == 3);
  const std::vector<uint8_t> saved = Save(*source_);
  // 42500 is 0xA604, so its low byte 04 comes first. It stands at offset 16, behind the digest,
  // and the field count follows at 24.
  const uint8_t version[8] = {0x04, 0xA6, 0, 0, 0, 0, 0, 0};
  ASSERT_GT(saved.size(), 24u);
  EXPECT_EQ(std::memcmp(&saved[16], version, 8), 0);
  EXPECT_EQ(saved[24] | saved[25] << 8, 13);

  std::vector<int> progress;
  Load(*target_, saved, Progress(progress));
  EXPECT_EQ(target_->cursor->GetRecordCount(), 4);
  // Plain mode writes no record numbers, RecordIDs or hashes, so saving the loaded copy has to
  // give the same bytes.
  EXPECT_EQ(Save(*target_), saved);
  EXPECT_EQ(progress.back(), 100);

  // An empty table gives the header and field entries only; loading it adds nothing.
  target_->cursor->EmptyTable();
  const std::vector<uint8_t> empty = Save(*target_);
  EXPECT_EQ(empty.size(), kEntriesEnd);
  // Cleared so that the 100 checked below comes from the load without records.
  progress.clear();
  Load(*source_, empty, Progress(progress));
  EXPECT_EQ(source_->cursor->GetRecordCount(), 4);
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(TableStreamTest, OlderVersionsAndOtherFieldSizesLoad) {
  // 40100: one-byte sizes; a wider string and an integer converted on the way.
  TStreamBytes old;
  // The two fields come in another order than in the table, which works because they are matched
  // by name. wide is false since 40100 is below 40200.
  old.Head(40100, 2).Field(T::String, 8, "Name", false).Field(T::SmallInt, 2, "ID", false);
  old.Text("abc", 8).Byte(1).Word(42);
  Load(*target_, old.b);
  // 41700 in mode 1: record headers without a hash; RecordIDs kept.
  TStreamBytes copy;
  copy.Head(41700, 1).Field(T::Integer, 4, "ID");
  // Record number 7, RecordID 900, status 0, then the has-value byte and ID 5. No hash precedes
  // the status because 41700 is below 41800.
  copy.Long(7).Long(900).Byte(0).Byte(1).Long(5);
  Load(*target_, copy.b, Mode(TStreamMode::WorkingCopy));

  TDataCursor& c = *target_->cursor;
  EXPECT_EQ(c.GetRecordCount(), 2);
  std::vector<uint8_t> rec(c.GetRecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(rec.data()), rrOk);
  int32_t id = 0;
  char name[21] = {};
  EXPECT_FALSE(c.GetFieldValue(kID, rec.data(), &id));
  EXPECT_EQ(id, 42);
  c.GetFieldValue(kName, rec.data(), name);
  EXPECT_STREQ(name, "abc");
  ASSERT_EQ(c.GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(GetLE32(&rec[kRecordIDOffset]), 900u);
  // The table's last RecordID has to reach the one brought in, or a later append could give out
  // 900 again.
  EXPECT_GE(c.Table()->GetLastRecordID(), 900);
}

TEST_F(TableStreamTest, FormatErrorsAtEveryCutPoint) {
  Add(*source_, 1);
  const std::vector<uint8_t> whole = Save(*source_);
  const std::size_t fields_end = kEntriesEnd;
  const std::size_t name_value = fields_end + 5 + 1;  // after ID's byte and value, Name's byte
  // Each term is a has-value byte plus the field's size, from ID (1 + 4) and Name (1 + 20) to Big
  // (1 + 8). They add up to 72, so the has-value byte of Notes stands at 134 + 72 = 206.
  const std::size_t notes_at = fields_end + 5 + 21 + 5 + 3 + 3 + 9 + 5 + 9 + 3 + 9;
  // Each length cuts inside one element or right before it: 10 in the signature, 20 in the
  // version, 25 in the count, 30 in the first field entry. The others leave no has-value byte for
  // Name, 3 of Name's 20 bytes, 2 of the 4 length bytes of Notes, and 10 of its 700 data bytes.
  struct Case {
    std::size_t length;
    const char* detail;
  } cases[] = {
      {10, "Invalid signature in stream data"},
      {20, "Invalid engine version number in stream data"},
      {25, "Invalid field count in stream data"},
      {30, "Invalid field definitions in stream data"},
      {fields_end + 5, "Invalid NULL byte in stream data"},
      {name_value + 3, "Invalid data value in stream data"},
      {notes_at + 1 + 2, "Invalid BLOB field size in stream data"},
      {notes_at + 1 + 4 + 10, "Invalid BLOB data value in stream data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(LoadError(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length))),
              c.detail);
  }
  std::vector<uint8_t> foreign = whole;
  foreign[0] ^= 1;
  EXPECT_EQ(LoadError(foreign), "Invalid signature in stream data");
  // The digest of this string is accepted as a signature too; the rest of the stream is unchanged.
  std::vector<uint8_t> other = whole;
  const TDigest d = DigestString("MCSCDV_MJP");
  std::memcpy(other.data(), d.data(), 16);
  EXPECT_EQ(LoadError(other), "");

  TStreamBytes too_many;
  // 1025 is one above the limit. No entries follow, so the detail expected here also shows that
  // the count is refused before an entry is read.
  too_many.Head(kStreamVersion, 1025);
  EXPECT_EQ(LoadError(too_many.b), "Invalid field count in stream data");
  TStreamBytes unknown;
  // The stream holds no records, so the error shows that names are matched before the first record
  // is looked for. Its code is not the stream error's, which rules out LoadError.
  unknown.Head(kStreamVersion, 1).Field(T::Integer, 4, "Nope");
  try {
    Load(*target_, unknown.b);
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_OUTOFRANGE);
  }
  // A string with no end inside its field is refused, not read past.
  TStreamBytes unterminated;
  unterminated.Head(kStreamVersion, 1).Field(T::String, 4, "Name").Byte(1).Bytes("abcd", 4);
  EXPECT_EQ(LoadError(unterminated.b), "Invalid data value in stream data");
  // A record header cut short.
  TStreamBytes header;
  // A header of this version takes 4 + 4 + 16 + 1 = 25 bytes, and 8 are there.
  header.Head(kStreamVersion, 1).Field(T::Integer, 4, "ID").Long(1).Long(2);
  EXPECT_EQ(LoadError(header.b, Mode(TStreamMode::WorkingCopy)), "Invalid data value in stream data");
}

class ChangeSetTest : public TableStreamTest {
 protected:
  // The stream of one change: record number, status, ID value.
  std::vector<uint8_t> Change(int32_t number, uint8_t status, int32_t id) {
    // The hash and RecordID come from the target as it stands at the time of the call, which lets
    // a test keep a change until it is stale. Numbers without a slot, such as 0, 9 and -1 in the
    // tests, get zeros for both.
    TDataCursor& c = *target_->cursor;
    uint8_t hash[16] = {};
    uint8_t record_id[4] = {};
    if (number >= 1 && number <= c.GetPhysicalRecordCount()) {
      TRecord* slot = nullptr;
      // The slot is borrowed from the cursor, so the bytes needed are copied out before it is
      // released.
      c.GetRecordBuffer(number, TReadDirection::None, slot, false);
      std::memcpy(hash, slot->DataPtr() + kRecordHashOffset, 16);
      std::memcpy(record_id, slot->DataPtr() + kRecordIDOffset, 4);
      c.ReleaseRecordBuffer(slot);
    }
    TStreamBytes s;
    s.Head(kStreamVersion, 1).Field(T::Integer, 4, "ID");
    s.Long(static_cast<uint32_t>(number)).Bytes(record_id, 4).Bytes(hash, 16).Byte(status);
    s.Byte(1).Long(static_cast<uint32_t>(id));
    return s.b;
  }
  std::vector<int32_t> IDs() {
    std::vector<int32_t> ids;
    TDataCursor& c = *target_->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      c.GetFieldValue(kID, rec.data(), &id);
      ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(ChangeSetTest, InsertsUpdatesAndDeletesApply) {
  for (int i = 1; i <= 3; ++i) Add(*target_, i, true);
  // Status 3 is neither 0 nor 1, so the record number decides between insert and modify. From 1,
  // 2, 3 the first load adds 10 at the end, the second turns record 2 into 20, the third deletes
  // record 3 and the fourth adds nothing, which leaves 1, 20, 10.
  Load(*target_, Change(0, 3, 10), Mode(TStreamMode::ChangeSet));
  Load(*target_, Change(2, 3, 20), Mode(TStreamMode::ChangeSet));
  Load(*target_, Change(3, kRecordDeleted, 0), Mode(TStreamMode::ChangeSet));
  Load(*target_, Change(0, kRecordDeleted, 99), Mode(TStreamMode::ChangeSet));  // inserted, then deleted
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 20, 10}));
  // The table has no slot 9, and -1 lies below the 0 that stands for an insert.
  EXPECT_EQ(LoadError(Change(9, 3, 1), Mode(TStreamMode::ChangeSet)), "Invalid data value in stream data");
  EXPECT_EQ(LoadError(Change(-1, 3, 1), Mode(TStreamMode::ChangeSet)), "Invalid data value in stream data");

  // Only the records a working copy touched are saved, under their source numbers.
  std::vector<uint8_t> copy_of_two = Change(2, 3, 20);
  Load(*source_, copy_of_two, Mode(TStreamMode::WorkingCopy));  // status 0 once appended
  EXPECT_EQ(source_->cursor->GetRecordCount(), 1);
  EXPECT_EQ(Save(*source_, TStreamMode::ChangeSet).size(), kEntriesEnd);  // nothing changed: header only
}

TEST_F(ChangeSetTest, TheErrorHandlerDecides) {
  for (int i = 1; i <= 2; ++i) Add(*target_, i, true);
  // Built before the next load, so it carries the hash record 1 had while its ID was still 1.
  const std::vector<uint8_t> stale = Change(1, 3, 11);
  // Record 1 changes after the copy was made: its hash no longer matches.
  Load(*target_, Change(1, 3, 5), Mode(TStreamMode::ChangeSet));
  // The stream holds one record, so Abort and Skip look alike here: one call, no error and an
  // unchanged table. As the update is refused in each round, the same stale change serves for the
  // next.
  struct Case {
    TStreamErrorAction action;
    bool raises;
    int calls;
  } cases[] = {
      {TStreamErrorAction::Raise, true, 1},
      {TStreamErrorAction::Abort, false, 1},
      {TStreamErrorAction::Skip, false, 1},
  };
  for (const Case& c : cases) {
    int calls = 0;
    TStreamOptions o = Mode(TStreamMode::ChangeSet);
    o.OnRecordError = [&](const TStreamRecordError& e) {
      ++calls;
      EXPECT_EQ(e.RecordNumber, 1);
      EXPECT_EQ(e.Kind, TStreamRecordError::TKind::Update);
      return c.action;
    };
    bool raised = false;
    try {
      Load(*target_, stale, o);
    } catch (const ETarnEngineError& e) {
      raised = true;
      EXPECT_EQ(e.ErrorCode(), TARN_KEYORRECDELETED);
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(IDs(), (std::vector<int32_t>{5, 2}));
  }
  // Retry applies the same record again and is told so.
  std::vector<bool> retries;
  TStreamOptions retry = Mode(TStreamMode::ChangeSet);
  retry.OnRecordError = [&](const TStreamRecordError& e) {
    retries.push_back(e.Retry);
    // The size already counts the call in progress, so the first two answers are Retry and the
    // third is Skip. Answering Retry without end would keep the load going, since the stale hash
    // does not come to match.
    return retries.size() < 3 ? TStreamErrorAction::Retry : TStreamErrorAction::Skip;
  };
  Load(*target_, stale, retry);
  EXPECT_EQ(retries, (std::vector<bool>{false, true, true}));
  // Without a handler the error is raised.
  EXPECT_THROW(Load(*target_, stale, Mode(TStreamMode::ChangeSet)), ETarnEngineError);
}

}  // namespace
}  // namespace tarn::table_stream_test
