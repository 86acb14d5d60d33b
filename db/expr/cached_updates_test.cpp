// Cached updates: the working copy's records keep their source records'
// numbers, RecordIDs and hashes; what the copy changes is marked under those
// numbers and applied to the table; a source record deleted or changed by
// another session fails its change; a refresh drops the copy's changes; the
// copy goes when the cursor closes.
#include "db/expr/cached_updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/table/cached_update_copy.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"

namespace tarn {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

enum : int { kID = 1, kName, kNotes };

// Header and field entries of a stream of the table below.
constexpr std::size_t kEmptyStreamSize = 26 + (5 + 2) + (5 + 4) + (5 + 5);

// A table's cursor and BLOB helper: owned, or borrowed from a working copy.
struct TOpenTable {
  std::unique_ptr<TDataCursor> owned;
  std::unique_ptr<TCursorBlobs> owned_blobs;
  TDataCursor* cursor = nullptr;
  TCursorBlobs* blobs = nullptr;
  // The BLOB helper works on the cursor, so it closes first. A borrowed view closes nothing, which
  // lets it outlive the copy it was made from: its destructor looks only at the owned pointers.
  ~TOpenTable() {
    if (owned_blobs) owned_blobs->Close();
    if (owned) owned->CloseCursor();
  }
  TDataCursor& c() { return *cursor; }
};

// A record slot as stored.
struct TSlot {
  uint8_t Status = 0;
  // In a working copy this is the physical number of the source record, or 0 for a record inserted
  // in the copy.
  int32_t Link = 0;
  int32_t RecordID = 0;
  std::vector<uint8_t> Hash;
  int32_t ID = 0;
  bool operator==(const TSlot&) const = default;
};

// Two sessions hold the same table S open. Cached updates begin and are applied through source_,
// while other_ makes the competing changes; the row helpers take either of them, or a view of the
// copy from CopyOf, so that one set of calls edits and reads all three.
class CachedUpdatesTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    InstallLocalSessions(GetEngine());
    // The unique index on ID is what makes a second record with an existing ID a key violation in
    // the apply tests.
    CreateClosed("S", MakeDefinition({MakeField(kID, "ID", T::Integer), MakeField(kName, "Name", T::String, 0, 20),
                                      MakeField(kNotes, "Notes", T::Blob, T::SubTypeMemo)},
                                     {{"ByName", {kName}}, {"ByID", {kID}, true}}));
    // Both sessions see each other's changes at every read.
    session_->StrictChangeDetection = true;
    TDataSession* other = NewSession();
    other->StrictChangeDetection = true;
    source_ = Open(db_);
    other_ = Open(other->OpenDataDir("", dir_, {}));
  }
  void TearDown() override {
    source_.reset();
    other_.reset();
    TableFilesTest::TearDown();
  }
  static std::unique_ptr<TOpenTable> Open(TDataDirectory* db) {
    auto t = std::make_unique<TOpenTable>();
    t->owned = std::make_unique<TDataCursor>(db);
    t->cursor = t->owned.get();
    t->cursor->SetTableName("S");
    t->cursor->OpenCursor();
    t->owned_blobs = std::make_unique<TCursorBlobs>(*t->cursor);
    t->blobs = t->owned_blobs.get();
    t->cursor->SetRecordWriteHooks(t->blobs);
    return t;
  }
  // The view stays usable across a refresh or a completed apply, which refill the same copy
  // object, but not after ReleaseCachedUpdateCopy or a new BeginCachedUpdates, which end that
  // object.
  static std::unique_ptr<TOpenTable> CopyOf(TCachedUpdateCopy& copy) {
    auto t = std::make_unique<TOpenTable>();
    t->cursor = &copy.Cursor();
    t->blobs = &copy.Blobs();
    return t;
  }

  // Leaves the BLOB open on the record buffer: the caller has to write the record and then free
  // its BLOBs, as Add and Modify do. Truncating to 0 first keeps the tail of a longer old text
  // from surviving.
  static void SetNotes(TOpenTable& t, uint8_t* rec, const std::string& notes) {
    TOpenBlobs& b = t.blobs->Blobs();
    b.OpenBlob(kNotes, rec, TBlobMode::Write, false, false);
    b.TruncateBlob(kNotes, rec, 0, false);
    b.PutBlob(kNotes, rec, 0, notes.data(), static_cast<int64_t>(notes.size()), false);
  }
  static std::string Notes(TOpenTable& t, uint8_t* rec) {
    // GetFieldValue reports a null field by returning true, which gives the dash in the expected
    // rows; an empty but non-null BLOB would give an empty text.
    if (t.c().GetFieldValue(kNotes, rec, nullptr)) return "-";
    TOpenBlobs& b = t.blobs->Blobs();
    const int32_t length = b.OpenBlob(kNotes, rec, TBlobMode::Read, false, false);
    std::string s(static_cast<std::size_t>(length), '\0');
    if (length > 0) b.GetBlob(kNotes, rec, 0, s.data(), length, false);
    b.FreeBlob(kNotes, rec, false);
    return s;
  }
  // With no notes the field stays null. The notes are put in the buffer before AppendRecord so
  // that record and BLOB are written together, and the open BLOBs are freed only afterwards.
  static void Add(TOpenTable& t, int32_t id, const std::string& name, const std::string& notes = "") {
    TDataCursor& c = t.c();
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kID, rec.data(), &id);
    c.SetFieldValue(kName, rec.data(), name.c_str());
    if (!notes.empty()) SetNotes(t, rec.data(), notes);
    c.AppendRecord(rec.data());
    t.blobs->Blobs().FreeAllBlobs(true);
  }
  // Makes the record with this ID current and returns it read for editing.
  static std::vector<uint8_t> Find(TOpenTable& t, int32_t id) {
    TDataCursor& c = t.c();
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t v = 0;
      c.GetFieldValue(kID, rec.data(), &v);
      if (v != id) continue;
      EXPECT_EQ(c.GetCurRecord(rec.data(), true), rrOk);
      return rec;
    }
    ADD_FAILURE() << "no record " << id << " in " << c.GetTableName() << " count " << c.GetRecordCount() << " phys " << c.GetPhysicalRecordCount();
    return rec;
  }
  // Empty notes leave the stored notes as they were, so a record added with x and modified by name
  // alone still shows x.
  static void Modify(TOpenTable& t, int32_t id, const std::string& name, const std::string& notes = "") {
    std::vector<uint8_t> rec = Find(t, id);
    t.c().SetFieldValue(kName, rec.data(), name.c_str());
    if (!notes.empty()) SetNotes(t, rec.data(), notes);
    t.c().ModifyRecord(rec.data());
    t.blobs->Blobs().FreeAllBlobs(true);
  }
  static void Delete(TOpenTable& t, int32_t id) {
    std::vector<uint8_t> rec = Find(t, id);
    t.c().DeleteRecord(rec.data());
  }
  // "ID name notes" of every record in physical order.
  static std::vector<std::string> Rows(TOpenTable& t) {
    TDataCursor& c = t.c();
    const uint8_t index = c.GetActiveIndex();
    c.SelectIndex(kPhysicalOrder);
    std::vector<std::string> rows;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      char name[21] = {};
      c.GetFieldValue(kID, rec.data(), &id);
      c.GetFieldValue(kName, rec.data(), name);
      rows.push_back(std::to_string(id) + " " + name + " " + Notes(t, rec.data()));
    }
    c.SelectIndex(index);
    return rows;
  }
  // Reads the slot by physical number, past the cursor's navigation, so deleted slots can be
  // inspected as well. p points into the buffer that GetRecordBuffer hands out, so everything is
  // copied, ID included, before that buffer is released.
  static TSlot Slot(TDataCursor& c, int32_t n) {
    TRecord* r = nullptr;
    EXPECT_TRUE(c.GetRecordBuffer(n, TReadDirection::None, r, false));
    const uint8_t* p = r->DataPtr();
    TSlot s{p[kRecordStatusOffset], GetLE32s(p + kRecordLinkOffset), GetLE32s(p + kRecordIDOffset),
            std::vector<uint8_t>(p + kRecordHashOffset, p + kRecordHashOffset + 16), 0};
    c.GetFieldValue(kID, p, &s.ID);
    c.ReleaseRecordBuffer(r);
    return s;
  }
  static std::vector<TSlot> Slots(TDataCursor& c) {
    std::vector<TSlot> slots;
    for (int32_t n = 1; n <= c.GetPhysicalRecordCount(); ++n) slots.push_back(Slot(c, n));
    return slots;
  }
  // The copy packs its records into consecutive slots while the source may have gaps or reused
  // slots, so the two lists only line up after sorting by ID.
  static std::vector<TSlot> ByID(std::vector<TSlot> slots) {
    std::sort(slots.begin(), slots.end(), [](const TSlot& a, const TSlot& b) { return a.ID < b.ID; });
    return slots;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static void Clear(TOpenTable& t) {
    std::vector<uint8_t> rec(t.c().GetRecordSize());
    // Each round goes back to the beginning, so the loop does not depend on where a delete leaves
    // the cursor.
    for (t.c().SetToBegin(); t.c().GetNextRecord(rec.data()) == rrOk; t.c().SetToBegin())
      t.c().DeleteRecord(rec.data());
  }
  // The physical number of the live source record with this ID.
  int32_t SourceNumber(int32_t id) {
    // Deleted slots are passed over because they can still hold the old ID. 0 means not found, as
    // physical numbers start at 1.
    for (int32_t n = 1; n <= source_->c().GetPhysicalRecordCount(); ++n) {
      const TSlot s = Slot(source_->c(), n);
      if (s.Status != kRecordDeleted && s.ID == id) return n;
    }
    return 0;
  }
  std::size_t ChangeSetSize(TCachedUpdateCopy& copy) {
    TStreamOptions o;
    o.Mode = TStreamMode::ChangeSet;
    return SaveToStream(copy.Cursor(), copy.Blobs(), o).size();
  }
  // Every copy record is unchanged and knows its live source record.
  void ExpectCopyMatchesSource(TCachedUpdateCopy& copy) {
    // A source slot's own link is not the value to compare, so it is replaced by the slot number,
    // which the copy must carry. Since the copy's list includes its deleted slots, a leftover
    // deletion in the copy also fails the comparison.
    std::vector<TSlot> expected;
    for (int32_t n = 1; n <= source_->c().GetPhysicalRecordCount(); ++n) {
      TSlot slot = Slot(source_->c(), n);
      if (slot.Status == kRecordDeleted) continue;
      slot.Link = n;
      expected.push_back(slot);
    }
    EXPECT_EQ(ByID(Slots(copy.Cursor())), ByID(expected));
    // The empty set is 26 + 7 + 9 + 10 = 52 bytes; a single pending change would make it longer.
    EXPECT_EQ(ChangeSetSize(copy), kEmptyStreamSize);
  }

  // The copy's changes still to be applied, "ID status source" in slot
  // order (a record that was applied and deleted is none).
  static std::vector<std::string> Pending(TCachedUpdateCopy& copy) {
    // A deleted slot with link 0 is no change: either its deletion was already applied, or the
    // record was inserted and deleted within the copy and the table never knew it.
    std::vector<std::string> pending;
    for (const TSlot& s : Slots(copy.Cursor()))
      if (s.Status == kRecordWorkingCopy || (s.Status == kRecordDeleted && s.Link != 0))
        pending.push_back(std::to_string(s.ID) + " " + std::to_string(s.Status) + " " + std::to_string(s.Link));
    return pending;
  }
  // The copy's record with this ID is an unchanged copy of the live table record.
  void ExpectSettled(TCachedUpdateCopy& copy, int32_t id) {
    const int32_t number = SourceNumber(id);
    ASSERT_NE(number, 0) << id;
    TSlot expected = Slot(source_->c(), number);
    expected.Link = number;
    bool found = false;
    for (const TSlot& s : Slots(copy.Cursor())) {
      if (s.Status == kRecordDeleted || s.ID != id) continue;
      EXPECT_EQ(s, expected) << id;
      found = true;
    }
    EXPECT_TRUE(found) << id;
  }

  std::unique_ptr<TOpenTable> source_;
  std::unique_ptr<TOpenTable> other_;
};

TEST_F(CachedUpdatesTest, EveryCopyRecordKnowsItsSourceRecord) {
  Add(*source_, 1, "Ann", "first");
  Add(*source_, 2, "Bob");
  Add(*source_, 3, "Cid", std::string(2000, 'c'));
  Add(*source_, 4, "Dee");
  Delete(*source_, 2);  // the copy's slot numbers no longer match the source's
  const std::vector<std::string> rows = Rows(*source_);
  TCachedUpdateCopy& copy = BeginCachedUpdates(source_->c(), *source_->blobs);
  EXPECT_TRUE(copy.Cursor().CachedUpdateCopy);
  ExpectCopyMatchesSource(copy);
  auto view = CopyOf(copy);
  EXPECT_EQ(Rows(*view), rows);
  // Handed out, a copy record names its own slot (BLOBs are read through it).
  std::vector<uint8_t> rec = Find(*view, 3);
  // Record 3 has source number 3 as its stored link, but the buffer read through the cursor shows
  // copy slot 2 instead.
  EXPECT_EQ(GetLE32s(rec.data() + kRecordLinkOffset), 2);
}

TEST_F(CachedUpdatesTest, CopyChangesAreMarkedUnderTheirSourceNumbersAndApplied) {
  for (int32_t id = 1; id <= 4; ++id) Add(*source_, id, "n" + std::to_string(id), "notes " + std::to_string(id));
  Delete(*source_, 1);
  Add(*source_, 5, "n5");  // takes the free slot 1
  const std::vector<TSlot> before = Slots(source_->c());
  TCachedUpdateCopy& copy = BeginCachedUpdates(source_->c(), *source_->blobs);
  auto view = CopyOf(copy);
  TDataCursor& c = copy.Cursor();
  // The copy is filled in the order the source cursor shows its records, not by slot number:
  // source slot 2 holds ID 2, yet copy slot 2 holds source record 3.
  const TSlot three = Slot(c, 2);  // copy slot 2 holds source record 3
  ASSERT_EQ(three.Link, 3);
  Modify(*view, 3, "changed", "new notes");
  Delete(*view, 4);
  Add(*view, 9, "added", "added notes");
  Add(*view, 10, "gone");
  Delete(*view, 10);
  Modify(*view, 9, "added twice");

  // Name and notes changed, yet only the status differs. The kept hash is that of the source
  // record as copied, which is what lets the apply notice a change made elsewhere.
  TSlot modified = three;
  modified.Status = kRecordWorkingCopy;
  EXPECT_EQ(Slot(c, 2), modified);  // same source number and hash
  const TSlot deleted = Slot(c, 3);
  EXPECT_EQ(deleted.Status, kRecordDeleted);
  // The deleted slot keeps its source number, without which the change set could not say which
  // table record to delete.
  EXPECT_EQ(deleted.Link, 4);
  // Inserts take new slots at the end, never the deleted one.
  ASSERT_EQ(c.GetPhysicalRecordCount(), 6);
  // Modified after its insertion, record 9 is still one insert with link 0, so the table gets it
  // once with its last name.
  EXPECT_EQ(Slot(c, 5).Status, kRecordWorkingCopy);
  EXPECT_EQ(Slot(c, 5).Link, 0);
  EXPECT_EQ(Slot(c, 6).Status, kRecordDeleted);
  EXPECT_EQ(Slot(c, 6).Link, 0);
  EXPECT_EQ(Slots(source_->c()), before);  // nothing reached the table yet

  ApplyCachedUpdates(source_->c(), *source_->blobs, {});
  EXPECT_EQ(Sorted(Rows(*source_)), (std::vector<std::string>{"2 n2 notes 2", "3 changed new notes", "5 n5 -",
                                            "9 added twice added notes"}));
  // The copy was reloaded from the table.
  ExpectCopyMatchesSource(copy);
  EXPECT_TRUE(c.CachedUpdateCopy);
}

TEST_F(CachedUpdatesTest, ASourceRecordDeletedOrChangedElsewhereFailsItsChange) {
  struct Case {
    const char* name;
    bool other_deletes;
    bool copy_deletes;
  } cases[] = {
      {"changed, then modified in the copy", false, false},
      {"changed, then deleted in the copy", false, true},
      {"deleted, then modified in the copy", true, false},
      {"deleted, then deleted in the copy", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Clear(*source_);
    for (int32_t id = 1; id <= 3; ++id) Add(*source_, id, "n" + std::to_string(id));
    // Looked up now, because once the other session deletes record 2 it can no longer be found.
    const int32_t number = SourceNumber(2);
    TCachedUpdateCopy& copy = BeginCachedUpdates(source_->c(), *source_->blobs);
    auto view = CopyOf(copy);
    if (k.copy_deletes) Delete(*view, 2);
    else Modify(*view, 2, "mine");
    // Comes after the disputed change in the change set, so its absence after the first apply
    // shows that the load stopped at the error.
    Add(*view, 7, "new");
    if (k.other_deletes) Delete(*other_, 2);
    else Modify(*other_, 2, "theirs");
    const std::vector<std::string> theirs = Rows(*source_);

    try {
      ApplyCachedUpdates(source_->c(), *source_->blobs, {});
      ADD_FAILURE() << "applied";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TARN_KEYORRECDELETED);
    }
    EXPECT_EQ(Sorted(Rows(*source_)), Sorted(theirs));
    EXPECT_GT(ChangeSetSize(copy), kEmptyStreamSize);  // the copy keeps its changes

    std::vector<TStreamRecordError> asked;
    ApplyCachedUpdates(source_->c(), *source_->blobs,
                       {.OnProgress = nullptr, .OnRecordError = [&asked](const TStreamRecordError& e) {
                          asked.push_back(e);
                          return TStreamErrorAction::Skip;
                        }});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].RecordNumber, number);
    EXPECT_EQ(asked[0].Kind, k.copy_deletes ? TStreamRecordError::TKind::Delete : TStreamRecordError::TKind::Update);
    std::vector<std::string> expected = theirs;
    expected.push_back("7 new -");
    EXPECT_EQ(Sorted(Rows(*source_)), Sorted(expected));
    // The apply ran to its end, so the refresh dropped the skipped change.
    ExpectCopyMatchesSource(copy);
      source_->c().ReleaseCachedUpdateCopy();
  }
}

// Five changes in change-set order: modify 1, delete 2, modify 3, insert 6,
// insert one more; another session's record 9 makes one of them a key
// violation.
TEST_F(CachedUpdatesTest, AfterAFailedApplyARetryAppliesOnlyWhatDidNotReachTheTable) {
  // third_id and fifth_id choose where the clash with ID 9 falls. If the third change fails,
  // changes 1 and 2 are in the table and three remain; if the fifth fails, only that insert
  // remains. settled lists the live records that were applied; the applied deletion of 2 must show
  // up neither there nor in pending.
  struct Case {
    const char* name;
    int32_t third_id;  // the ID the third change gives record 3
    int32_t fifth_id;  // the ID the fifth change inserts
    std::vector<std::string> after_failure;
    std::vector<std::pair<int32_t, int32_t>> pending;  // ID, and its source record's ID (0: inserted)
    std::vector<int32_t> settled;
    std::vector<std::string> after_retry;
  } cases[] = {
      {"the third change fails",
       9,
       7,
       {"1 m1 -", "3 n3 -", "4 n4 -", "9 theirs -"},
       {{9, 3}, {6, 0}, {7, 0}},
       {1},
       {"1 m1 again -", "4 n4 -", "6 i6 -", "7 i7 -", "9 m3 -"}},
      {"the fifth change fails",
       3,
       9,
       {"1 m1 -", "3 m3 -", "4 n4 -", "6 i6 -", "9 theirs -"},
       {{9, 0}},
       {1, 3, 6},
       {"1 m1 again -", "3 m3 -", "4 n4 -", "6 i6 again -", "9 i7 -"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Clear(*source_);
    for (int32_t id = 1; id <= 4; ++id) Add(*source_, id, "n" + std::to_string(id));
    TCachedUpdateCopy& copy = BeginCachedUpdates(source_->c(), *source_->blobs);
    auto view = CopyOf(copy);
    Modify(*view, 1, "m1");
    Delete(*view, 2);
    {
      std::vector<uint8_t> rec = Find(*view, 3);
      view->c().SetFieldValue(kID, rec.data(), &k.third_id);
      view->c().SetFieldValue(kName, rec.data(), "m3");
      view->c().ModifyRecord(rec.data());
    }
    Add(*view, 6, "i6");
    Add(*view, k.fifth_id, "i7");
    std::vector<std::string> pending;
    // Worked out before the apply, in the form Pending returns: 3 is the status of a changed live
    // record. In the first case the copy's record already has ID 9 while the table still has ID 3,
    // hence the separate source ID.
    for (const auto& [id, source] : k.pending)
      pending.push_back(std::to_string(id) + " 3 " + std::to_string(source ? SourceNumber(source) : 0));
    // The other cursor was opened before these records were written, so it is brought up to date
    // first.
    other_->c().Resync();
    Add(*other_, 9, "theirs");

    try {
      ApplyCachedUpdates(source_->c(), *source_->blobs, {});
      ADD_FAILURE() << "applied";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TARN_KEYVIOL);
    }
    EXPECT_EQ(Sorted(Rows(*source_)), k.after_failure);
    EXPECT_EQ(Pending(copy), pending);
    for (int32_t id : k.settled) ExpectSettled(copy, id);
    // The copy still shows every change it made.
    EXPECT_EQ(Sorted(Rows(*view)), Sorted(std::vector<std::string>{"1 m1 -", std::to_string(k.third_id) + " m3 -",
                                                                    "4 n4 -", "6 i6 -",
                                                                    std::to_string(k.fifth_id) + " i7 -"}));

    // An applied record changed again applies as a change of the table's record.
    Modify(*view, 1, "m1 again");
    // In the first case record 6 is still a pending insert, so only the second case can test an
    // update of an insert that was applied.
    if (k.fifth_id == 9) Modify(*view, 6, "i6 again");
    Delete(*other_, 9);
    ApplyCachedUpdates(source_->c(), *source_->blobs, {});
    EXPECT_EQ(Sorted(Rows(*source_)), k.after_retry);
    ExpectCopyMatchesSource(copy);
    source_->c().ReleaseCachedUpdateCopy();
  }
}

TEST_F(CachedUpdatesTest, AnAbortedApplyKeepsTheSkippedTheFailedAndTheUnreachedChanges) {
  for (int32_t id = 1; id <= 3; ++id) Add(*source_, id, "n" + std::to_string(id), "x");
  TCachedUpdateCopy& copy = BeginCachedUpdates(source_->c(), *source_->blobs);
  auto view = CopyOf(copy);
  Modify(*view, 1, "m1", "mine");  // changed elsewhere too: skipped
  Delete(*view, 2);                // applied
  Add(*view, 9, "i9", "new");      // clashes: aborted there
  Add(*view, 5, "i5");             // not reached
  other_->c().Resync();
  Modify(*other_, 1, "theirs");
  Add(*other_, 9, "theirs too");
  std::vector<TStreamErrorAction> answers = {TStreamErrorAction::Skip, TStreamErrorAction::Abort};
  std::vector<int> asked;
  // answers needs one action for each question the apply will ask, taken in order; asked records
  // the kinds, 1 for the failed update and 0 for the failed insert.
  auto answer = [&](const TStreamRecordError& e) {
    asked.push_back(static_cast<int>(e.Kind));
    const TStreamErrorAction a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  ApplyCachedUpdates(source_->c(), *source_->blobs, {.OnProgress = nullptr, .OnRecordError = answer});
  EXPECT_EQ(asked, (std::vector<int>{1, 0}));
  EXPECT_EQ(Sorted(Rows(*source_)), (std::vector<std::string>{"1 theirs x", "3 n3 x", "9 theirs too -"}));
  // An abort skips the final refresh, so the skipped update of record 1 is kept too, while the
  // applied deletion of 2 is gone from the list.
  EXPECT_EQ(Pending(copy), (std::vector<std::string>{"1 3 " + std::to_string(SourceNumber(1)), "9 3 0", "5 3 0"}));

  // Settled by another answer, the retry applies the insert and the rest once.
  Delete(*other_, 9);
  // One answer is enough: the clash on 9 is gone, and only record 1 is still changed elsewhere.
  answers = {TStreamErrorAction::Skip};
  asked.clear();
  ApplyCachedUpdates(source_->c(), *source_->blobs, {.OnProgress = nullptr, .OnRecordError = answer});
  EXPECT_EQ(asked, (std::vector<int>{1}));
  // Record 9 arrives with its notes, so the copy kept the BLOB through the aborted apply.
  EXPECT_EQ(Sorted(Rows(*source_)), (std::vector<std::string>{"1 theirs x", "3 n3 x", "5 i5 -", "9 i9 new"}));
  ExpectCopyMatchesSource(copy);
}

TEST_F(CachedUpdatesTest, RefreshDropsTheCopysChangesAndTakesTheTableAsItIsNow) {
  for (int32_t id = 1; id <= 3; ++id) Add(*source_, id, "n" + std::to_string(id), "x");
  TCachedUpdateCopy& copy = BeginCachedUpdates(source_->c(), *source_->blobs);
  auto view = CopyOf(copy);
  Modify(*view, 1, "mine");
  Delete(*view, 2);
  Add(*view, 8, "mine too");
  other_->c().Resync();
  Modify(*other_, 3, "theirs", "y");
  Delete(*other_, 1);
  Add(*other_, 4, "n4");  // into the slot record 1 left

  RefreshCachedUpdateCopy(source_->c(), *source_->blobs);
  EXPECT_EQ(Sorted(Rows(*view)), Sorted(Rows(*source_)));
  ExpectCopyMatchesSource(copy);
  // The copy mode is on again: a delete keeps the source number, off the free list.
  Delete(*view, 4);
  // Record 4 is shown last, so it is in copy slot 3, but its source slot is 1.
  const TSlot gone = Slot(copy.Cursor(), 3);
  EXPECT_EQ(gone.Status, kRecordDeleted);
  EXPECT_EQ(gone.Link, 1);
}

TEST_F(CachedUpdatesTest, ClosingTheCursorDiscardsTheCopy) {
  Add(*source_, 1, "n1", "x");
  const std::size_t sessions = GetEngine().SessionCount();
  BeginCachedUpdates(source_->c(), *source_->blobs);
  // Starting again replaces the copy.
  TCachedUpdateCopy& copy = BeginCachedUpdates(source_->c(), *source_->blobs);
  // One more session than before, not two: the first copy's session ended when it was replaced.
  EXPECT_EQ(GetEngine().SessionCount(), sessions + 1);
  // Taken while the copy exists, since closing the cursor destroys it.
  const std::string name = copy.Cursor().GetTableName();
  TDataDirectory* memory = NewSession()->OpenDataDir("Memory", "", {});
  EXPECT_TRUE(memory->TableExists(name, false, false));
  source_->blobs->Close();
  source_->c().CloseCursor();
  EXPECT_EQ(source_->c().CachedUpdates(), nullptr);
  EXPECT_EQ(GetEngine().SessionCount(), sessions);
  EXPECT_FALSE(memory->TableExists(name, false, false));
}

}  // namespace
}  // namespace tarn
