// A cursor's BLOBs and full-text keys through its record writes: BLOBs
// stored and read back across cursors, full-text keys kept current on
// append, modify and delete, and the full-text parameters written at close.
#include "db/table/cursor_blobs.h"

#include "db/engine/storage/index_descriptor.h"
#include "db/table/blob_field_ref.h"
#include "db/table/cursor_test_support.h"
#include "db/table/full_text_key.h"

namespace tarn::testing_support::cursor_blobs_test {
namespace {

constexpr int kName = 2, kNotes = 3;

// Opens cursors on a table T whose full-text index covers a string field and a MEMO, so the tests
// see words taken from the record itself as well as words read out of a BLOB.
class CursorBlobsTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", TEngineDataType::Integer), MakeField(kName, "Name", TEngineDataType::String, 0, 30),
         MakeField(kNotes, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo)},
        {});
    const int16_t indexed[] = {kName, kNotes};
    def.IndexDefs[31] = MakeTextIndex(indexed, 2).Data;
    CreateClosed("T", def);
  }
  // A cursor with its installed hooks. The BLOBs close first because closing them may still write
  // full-text parameters, which needs the open cursor; declaring blobs after cursor also destroys
  // them in that order.
  struct TOpened {
    std::unique_ptr<TDataCursor> cursor;
    std::unique_ptr<TCursorBlobs> blobs;
    ~TOpened() {
      if (blobs) blobs->Close();
      if (cursor) cursor->CloseCursor();
    }
  };
  // Without the SetRecordWriteHooks call the cursor's appends, modifies and deletes would bypass
  // this TCursorBlobs, and neither BLOB chains nor word keys would follow the record.
  std::unique_ptr<TOpened> Open() {
    auto o = std::make_unique<TOpened>();
    o->cursor = std::make_unique<TDataCursor>(db_);
    o->cursor->SetTableName("T");
    o->cursor->OpenCursor();
    o->blobs = std::make_unique<TCursorBlobs>(*o->cursor);
    o->cursor->SetRecordWriteHooks(o->blobs.get());
    return o;
  }
  // Leaves the BLOB open and modified, so the text reaches the table only with the caller's next
  // AppendRecord or ModifyRecord. The truncation comes first because a shorter text would
  // otherwise keep the tail of the longer one before it, as when 10 bytes replace 611.
  static void SetNotes(TOpened& o, uint8_t* rec, const std::string& text) {
    TOpenBlobs& b = o.blobs->Blobs();
    b.OpenBlob(kNotes, rec, TBlobMode::Write, false, false);
    b.TruncateBlob(kNotes, rec, 0, false);
    b.PutBlob(kNotes, rec, 0, text.data(), static_cast<int64_t>(text.size()), false);
  }
  // OpenBlob returns the length, which sizes the buffer for GetBlob. The BLOB is freed at the end,
  // so a later post does not find it open.
  static std::string Notes(TOpened& o, uint8_t* rec) {
    TOpenBlobs& b = o.blobs->Blobs();
    const int32_t n = b.OpenBlob(kNotes, rec, TBlobMode::Read, false, false);
    std::string text(static_cast<std::size_t>(n), '\0');
    b.GetBlob(kNotes, rec, 0, text.data(), n, false);
    b.FreeBlob(kNotes, rec, false);
    return text;
  }
  // Looks the key up through the cursor itself, so it has to switch the active index, and it
  // leaves index 0 active whatever was active before. Words are passed in upper case, the form in
  // which the keys hold them.
  static bool HasKey(TOpened& o, uint16_t field, const char* word, int32_t id) {
    const TTextIndexKey key = MakeTextIndexKey(field, word, id, 0);
    o.cursor->SetActiveIndex(kTextIndexSlot);
    const bool found = o.cursor->KeyExists(key.data());
    o.cursor->SetActiveIndex(0);
    return found;
  }
};

TEST_F(CursorBlobsTest, BlobsAndWordsFollowAppendModifyAndDelete) {
  auto a = Open();
  std::vector<uint8_t> rec(a->cursor->GetRecordSize());
  a->cursor->InitNewRecord(rec.data());
  a->cursor->SetFieldValue(kName, rec.data(), "red blue");
  SetNotes(*a, rec.data(), std::string(600, 'x') + " alpha beta");
  a->cursor->AppendRecord(rec.data());
  std::vector<uint8_t> cur(rec.size());
  ASSERT_EQ(a->cursor->GetCurRecord(cur.data(), false), rrOk);
  const int32_t id = GetRecordIdOf(cur.data());
  for (const char* w : {"RED", "BLUE"}) EXPECT_TRUE(HasKey(*a, kName, w, id)) << w;
  for (const char* w : {"ALPHA", "BETA"}) EXPECT_TRUE(HasKey(*a, kNotes, w, id)) << w;
  // Kept as the yardstick for the name-only change below, which must leave this reference alone.
  const TBlobFieldRef stored = GetBlobFieldRef(a->cursor->GetFieldDef(kNotes), cur.data());
  EXPECT_GT(stored.Reference, 0);
  EXPECT_NE(stored.Revision, 0);

  // Another cursor reads the stored BLOB.
  {
    auto b = Open();
    std::vector<uint8_t> theirs(rec.size());
    b->cursor->GoFirst();
    ASSERT_EQ(b->cursor->GetCurRecord(theirs.data(), false), rrOk);
    // This cursor has an open-BLOB list of its own, so the text can only come from what the append
    // stored, although the first cursor still has its BLOB open.
    EXPECT_EQ(Notes(*b, theirs.data()), std::string(600, 'x') + " alpha beta");
  }

  // A change of the name only: the MEMO keeps its chain and its words.
  a->blobs->Blobs().FreeAllBlobs(true);
  a->cursor->SetFieldValue(kName, cur.data(), "blue green");
  a->cursor->ModifyRecord(cur.data());
  EXPECT_FALSE(HasKey(*a, kName, "RED", id));
  EXPECT_TRUE(HasKey(*a, kName, "GREEN", id));
  EXPECT_TRUE(HasKey(*a, kNotes, "ALPHA", id));
  std::vector<uint8_t> after(rec.size());
  ASSERT_EQ(a->cursor->GetCurRecord(after.data(), false), rrOk);
  EXPECT_EQ(GetBlobFieldRef(a->cursor->GetFieldDef(kNotes), after.data()).Reference, stored.Reference);

  // A change of the MEMO swaps its words.
  SetNotes(*a, after.data(), "beta gamma");
  a->cursor->ModifyRecord(after.data());
  // ALPHA occurs only in the old text and GAMMA only in the new one; BETA is in both and is
  // checked after the delete.
  EXPECT_FALSE(HasKey(*a, kNotes, "ALPHA", id));
  EXPECT_TRUE(HasKey(*a, kNotes, "GAMMA", id));
  EXPECT_EQ(Notes(*a, after.data()), "beta gamma");

  // Deleting removes every word and frees the chain.
  a->blobs->Blobs().FreeAllBlobs(true);
  // The modify gave the MEMO a new revision, so the delete starts from a freshly read record.
  ASSERT_EQ(a->cursor->GetCurRecord(after.data(), false), rrOk);
  a->cursor->DeleteRecord(after.data());
  for (const char* w : {"BLUE", "GREEN"}) EXPECT_FALSE(HasKey(*a, kName, w, id)) << w;
  for (const char* w : {"BETA", "GAMMA"}) EXPECT_FALSE(HasKey(*a, kNotes, w, id)) << w;
  // A nonzero head of the free list shows that the deleted MEMO's blocks were given back.
  EXPECT_NE(Blob(a->cursor->Table())->Header().FreeHead(), 0);
}

TEST_F(CursorBlobsTest, CheckFindsAMissingWordKeyAndRebuildRestoresIt) {
  auto a = Open();
  std::vector<uint8_t> rec(a->cursor->GetRecordSize());
  a->cursor->InitNewRecord(rec.data());
  a->cursor->SetFieldValue(kName, rec.data(), "red blue");
  SetNotes(*a, rec.data(), "alpha beta");
  a->cursor->AppendRecord(rec.data());
  a->blobs->Blobs().FreeAllBlobs(true);
  std::vector<uint8_t> stored(rec.size());
  ASSERT_EQ(a->cursor->GetCurRecord(stored.data(), false), rrOk);
  const int32_t id = GetRecordIdOf(stored.data());
  const int32_t n = a->cursor->GetPhysicalRecNo();
  EXPECT_TRUE(a->blobs->CheckTextIndexRecord(stored.data(), n));
  EXPECT_FALSE(a->blobs->CheckTextIndexRecord(stored.data(), n + 1));  // keys name another slot

  using TWord = std::pair<uint16_t, const char*>;
  const TWord all[] = {{kName, "RED"}, {kName, "BLUE"}, {kNotes, "ALPHA"}, {kNotes, "BETA"}};
  // One word of the string field (BLUE) and one of the MEMO (ALPHA), so a check that skipped
  // either source would fail here.
  for (const TWord& missing : {all[1], all[2]}) {
    SCOPED_TRACE(missing.second);
    const TTextIndexKey key = MakeTextIndexKey(missing.first, missing.second, id, 0);
    // Set anew each time: HasKey leaves index 0 active, and DeleteKey must work on the full-text
    // index.
    a->cursor->SetActiveIndex(kTextIndexSlot);
    a->cursor->DeleteKey(key.data());
    EXPECT_FALSE(a->blobs->CheckTextIndexRecord(stored.data(), n));
    // The rebuild starts from an empty index: clear the keys that are left.
    for (const TWord& w : all) {
      const TTextIndexKey k = MakeTextIndexKey(w.first, w.second, id, 0);
      a->cursor->SetActiveIndex(kTextIndexSlot);
      // The key deleted above is already gone, hence the test before deleting.
      if (a->cursor->KeyExists(k.data())) a->cursor->DeleteKey(k.data());
    }
    a->blobs->RebuildTextIndexRecord(stored.data(), n);
    EXPECT_TRUE(a->blobs->CheckTextIndexRecord(stored.data(), n));
    for (const char* w : {"RED", "BLUE"}) EXPECT_TRUE(HasKey(*a, kName, w, id)) << w;
    for (const char* w : {"ALPHA", "BETA"}) EXPECT_TRUE(HasKey(*a, kNotes, w, id)) << w;
  }
  EXPECT_EQ(a->blobs->Blobs().Count(), 0u);  // the MEMOs read were freed again
}

TEST_F(CursorBlobsTest, ReplacedParametersAreWrittenAtCloseAndUsedBySearch) {
  TTextIndexParams custom = TTextIndexParams::EngineDefaults();
  // Replaces the whole stop word list: FOX becomes the only one, and default stop words such as
  // THE turn into ordinary words.
  custom.StopWords = {"FOX"};
  {
    auto a = Open();
    EXPECT_EQ(a->blobs->LoadTextIndexParams(), TTextIndexParams::EngineDefaults());
    a->blobs->SetTextIndexParams(custom);
    // FOX drops out of the search as a stop word, which leaves DOG to be found. The new parameters
    // thus apply at once, before the close writes them.
    EXPECT_TRUE(a->blobs->TextSearch("Name", "fox dog", "the dog"));
  }
  // The first cursor closed at the end of the block above and wrote its parameters there, so this
  // one must load them from the table.
  auto b = Open();
  EXPECT_EQ(b->blobs->LoadTextIndexParams(), custom);
  EXPECT_FALSE(b->blobs->TextSearch("Name", "the", "a b"));  // THE is no stop word here
  // The prefix matches both "fox" and "foxes"; the count includes "fox" even though FOX is a stop
  // word.
  EXPECT_EQ(b->blobs->TextOccurs("Name", "fo*", "fox foxes"), 2);
}

}  // namespace
}  // namespace tarn::testing_support::cursor_blobs_test
