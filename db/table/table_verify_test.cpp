// Verification and repair: a sound table logs only its start and end lines
// and stays byte for byte as it was; crafted damage gives the exact finding
// lines in both modes, and a repaired table verifies clean; a forced rebuild
// of a sound table stays sound; recovering deleted records brings back their
// BLOBs.  The maintenance guards refuse before any file changes.
#include "db/table/full_text_key.h"
#include "db/table/maintenance_test_support.h"

namespace tarn::testing_support {
namespace {

using TLines = std::vector<std::string>;

// Drives one table, T, through a fixed cycle: build it whole, drop the sessions and the engine's
// file cache, patch bytes on disk, reopen the folder, then call Run. Helpers that open T keep
// their cursor in a local that ends with the helper, because Run needs the table to itself. Record
// numbers here are physical and start at 1.
class TableVerifyTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    MakeTable("T");
  }
  // Runs verification or repair; the finding lines without the start and end
  // lines, which are checked here.
  TLines Run(const TRepairOptions& options, bool* sound = nullptr) {
    // The cursor is set up but not opened: RepairTable expects an exclusive cursor that is still
    // closed, and refuses an open one with TARN_TABLEOPEN.
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    TLines lines;
    c.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    const bool result = c.RepairTable(options);
    if (sound) *sound = result;
    const std::string what = options.VerifyOnly ? "Verification of table T " : "Repair of table T ";
    EXPECT_GE(lines.size(), 2u);
    // EXPECT_GE does not stop the function, so this return keeps front(), back() and the iterator
    // range below off a list too short for them.
    if (lines.size() < 2) return lines;
    // rfind with position 0 is a prefix test. The rest of the line is left unchecked; a failure
    // prints the whole line.
    EXPECT_EQ(lines.front().rfind(what + "started at ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back().rfind(what + "completed at ", 0), 0u) << lines.back();
    // Dropping the first and last line leaves the findings alone, so a sound table compares equal
    // to an empty TLines.
    return TLines(lines.begin() + 1, lines.end() - 1);
  }
  // Makes T afresh with `rows` records in an emptied folder; `before` runs while
  // it is whole, then `damage` patches its closed files and the folder is opened
  // again.
  void MakeDamagedTable(int rows, const std::function<void()>& before,
                        const std::function<void(MaintenanceTest&, const TLayout&)>& damage) {
    // Sessions go first, then the engine's files, so that nothing keeps the old T open while its
    // files are removed. session_ and db_ must both be set again before anything uses them.
    sessions_.clear();
    EngineFiles().Clear();
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
    MakeTable("T");
    Fill("T", rows, [](int) { return false; });
    // The layout is read while the table is still whole; the damage callback needs true offsets
    // even when it is about to break the header that describes them.
    const TLayout layout = Layout("T");
    before();
    // Everything is closed before the patch, so that no cached header or block can hide the new
    // bytes or overwrite them later. The reopened session then reads the damage from disk.
    sessions_.clear();
    EngineFiles().Clear();
    damage(*this, layout);
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  }
  // Record i's bytes and its notes (a memo over three blocks on record 1).
  void LongNotesOnRecordOne() {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SelectIndex(kPhysicalOrder);
    c.GoToPhysicalRecord(1);
    ASSERT_EQ(c.GetCurRecord(rec.data(), true), rrOk);
    SetNotes(*o, rec.data(), std::string(1200, 'q'));
    c.ModifyRecord(rec.data());
  }
  // New bytes for a block header field from its old ones.
  using TBlockPatch = std::function<std::vector<uint8_t>(const uint8_t* old)>;
  // Adds one to the stamp already there, so the result differs from the field's stamp whatever
  // value the table was created with.
  static std::vector<uint8_t> StaleStamp(const uint8_t* old) { return Le32(GetLE32s(old) + 1); }
  // Makes T with record 1's three-block memo (494 + 494 + 212 bytes of 'q')
  // and patches a header field of its first (block 0) or second (block 1)
  // block: the next block at 4, the used bytes at 8, the revision at 10.
  void DamageMemoBlock(int block, std::size_t at, const TBlockPatch& bytes) {
    // Shared by the two callbacks: the first one sets it while the table is whole, the second uses
    // it after the files are closed. It stays 0 if no block was found, which the assertion below
    // catches.
    int32_t first = 0;
    MakeDamagedTable(
        3,
        [&] {
          LongNotesOnRecordOne();
          first = FirstBlobBlock(1);
        },
        [&](MaintenanceTest& t, const TLayout&) {
          ASSERT_GT(first, 0);
          const std::vector<uint8_t> blob = t.ReadFile("T.blb");
          // The second block is found by following the first block's next pointer in the file as
          // written, not by assuming that blocks lie side by side. Blocks are 512 bytes, of which
          // 494 hold data, so the header takes 18.
          const int32_t n = block == 0 ? first : GetLE32s(&blob[BlobBlock(first, 512) + 4]);
          const std::size_t offset = BlobBlock(n, 512) + at;
          // The patch function receives the old bytes at the same offset, so it can derive a value
          // from them, as StaleStamp does, or ignore them.
          t.Patch("T.blb", offset, bytes(&blob[offset]));
        });
  }
  // Reads through a fresh cursor, so the result shows what the repair left in the table. The tests
  // compare its length to learn where a chain was cut.
  std::string NotesOfRecordOne() {
    auto o = OpenT("T");
    std::vector<uint8_t> rec(o->cursor->GetRecordSize());
    o->cursor->SelectIndex(kPhysicalOrder);
    o->cursor->GoToPhysicalRecord(1);
    EXPECT_EQ(o->cursor->GetCurRecord(rec.data(), false), rrOk);
    return GetNotes(*o, rec.data());
  }
  // Returns the block number held in record n's own notes field, which is where the chain starts.
  // The tests treat a value of 0 or less as no chain.
  int32_t FirstBlobBlock(int n) {
    auto o = OpenT("T");
    std::vector<uint8_t> rec(o->cursor->GetRecordSize());
    o->cursor->SelectIndex(kPhysicalOrder);
    o->cursor->GoToPhysicalRecord(n);
    EXPECT_EQ(o->cursor->GetCurRecord(rec.data(), false), rrOk);
    return GetBlobFieldRef(o->cursor->GetFieldDef(kNotes), rec.data()).Reference;
  }
};

// The snapshot is taken and compared with all sessions closed, so pending writes are on disk in
// both. Record 4 is deleted in the fill, so the sound table also includes a deleted record. The
// byte comparison comes before the forced rebuild, as that one may write.
TEST_F(TableVerifyTest, SoundTableLogsOnlyStartAndEndAndStaysByteForByte) {
  Fill("T", 12, [](int n) { return n == 4; });
  sessions_.clear();
  EngineFiles().Clear();
  const auto before = Files();
  session_ = NewSession();
  db_ = session_->OpenDataDir("", dir_, {});
  bool sound = false;
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  sessions_.clear();
  EngineFiles().Clear();
  EXPECT_TRUE(Files() == before);
  session_ = NewSession();
  db_ = session_->OpenDataDir("", dir_, {});
  // A forced rebuild of a sound table finds nothing either.
  EXPECT_EQ(Run({.VerifyOnly = false, .ForceIndexRebuild = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  ExpectIndexesMatch("T");
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
}

TEST_F(TableVerifyTest, DamageGivesItsFindingsAndARepairedTableVerifiesClean) {
  struct TCase {
    const char* what;
    std::function<void(MaintenanceTest&, const TLayout&)> damage;
    TLines verify, repair;
  };
  const TCase cases[] = {
      {"a RecordID used twice",
       [](MaintenanceTest& t, const TLayout& l) {
         // Records 1 and 2 both get ID 5. The first use is accepted and record 2 is reported. The
         // indexes still hold the old IDs, so they no longer match, and the stored next ID of 4 is
         // too low once ID 5 is in use.
         t.Patch("T.dat", l.Record(1) + 5, Le32(5));
         t.Patch("T.dat", l.Record(2) + 5, Le32(5));
       },
       {"Record ID 5 for physical record # 2 is invalid",
        "Indexes do not match record data and are invalid",
        "Invalid next available record ID of 4"},
       {"Record ID 5 for physical record # 2 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed", "Invalid next available record ID of 4, error fixed"}},
      {"a changed value",
       [](MaintenanceTest& t, const TLayout& l) {
         // Only the value changes, not the stored checksum, so the two disagree. Repair accepts
         // the value as it now stands and renews the checksum; it can't bring back the old value.
         t.Patch("T.dat", l.Field(3, kAmount) + 1, {0x77});
       },
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
        "most likely corrupted",
        "Indexes do not match record data and are invalid"},
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
        "most likely corrupted, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"}},
      {"a wrong record count",
       [](MaintenanceTest& t, const TLayout&) { t.Patch("T.dat", 41, Le32(9)); },
       {"Invalid total record count of 9"},
       {"Invalid total record count of 9, error fixed"}},
      {"a duplicate unique key",
       [](MaintenanceTest& t, const TLayout& l) {
         // Gives record 2 the name of record 1. The checksum is mended first, then the rebuild
         // meets the same unique key twice and deletes the later record. Two records remain, so
         // the header's count of 3 becomes wrong and is mended last, which is why that finding
         // appears in the repair alone.
         t.Patch("T.dat", l.Field(2, kName) + 2, {'1'});
       },
       {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
        "most likely corrupted",
        "Indexes do not match record data and are invalid"},
       {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
        "most likely corrupted, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Error rebuilding index keys for physical record # 2 (logical record ID of 2), error "
        "fixed but physical record deleted",
        "Invalid indexes fixed", "Invalid total record count of 3, error fixed"}},
  };
  // Each case builds its own table, so one case's damage or repair can't reach the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDamagedTable(3, [] {}, c.damage);
    // Starts as the opposite of the expected result, so the check below proves that Run set it.
    bool sound = true;
    EXPECT_EQ(Run({.VerifyOnly = true}, &sound), c.verify);
    EXPECT_FALSE(sound);
    EXPECT_EQ(Run({.VerifyOnly = false}, &sound), c.repair);
    // A repair returns whether the table was sound when it started, not whether it is now. It
    // gives false here although everything was mended; only the verification that follows shows
    // the new state.
    EXPECT_FALSE(sound);
    EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
    EXPECT_TRUE(sound);
    ExpectIndexesMatch("T");
  }
}

// A damaged layout in the data header: verification reads no record past its
// buffer and says why it stops; one repair mends the header and reads every
// record with the mended layout, so the table then verifies sound with its
// records as they were.
TEST_F(TableVerifyTest, OneRepairOfADamagedRecordLayoutLeavesASoundTable) {
  struct TCase {
    const char* what;
    std::function<void(MaintenanceTest&, const TLayout&)> damage;
    std::string verify_line, repair_line;
  };
  auto le16 = [](std::size_t v) { return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
  // Byte positions in T.dat: the record size is a two-byte value in the table header, and the
  // field offset a two-byte value inside each field's descriptor.
  constexpr std::size_t kRecordSizeAt = 45, kFieldOffsetAt = 172;
  const TCase cases[] = {
      {"a record size smaller than the fields need",
       [&](MaintenanceTest& t, const TLayout& l) { t.Patch("T.dat", kRecordSizeAt, le16(l.record_size - 8)); },
       "Record data not verified because the fields do not fit the physical record length",
       "Invalid physical record length in table header, error fixed"},
      {"one damaged field offset",
       [&](MaintenanceTest& t, const TLayout& l) {
         // Descriptors follow the 512-byte header, 768 bytes each, with fields numbered from 1.
         // Field 1's offset is thus at 512 + 172 = 684, and each later field's 768 further on.
         t.Patch("T.dat", 512 + 768 * (kName - 1) + kFieldOffsetAt, le16(l.field_offset[kName] + 3));
       },
       "Invalid field offset for field Name in table header",
       "Invalid field offset for field Name in table header, error fixed"},
  };
  // These cases look for one line instead of comparing the full list, since a broken layout may
  // bring further findings with it.
  auto has = [](const TLines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TRow> rows;
    // The rows are copied while the table is whole and compared after the repair. A verification
    // that merely passes would not show that the records were read with the right layout; equal
    // rows do.
    MakeDamagedTable(10, [&] { rows = Rows("T"); }, c.damage);
    bool sound = true;
    const TLines verify = Run({.VerifyOnly = true}, &sound);
    EXPECT_FALSE(sound);
    EXPECT_TRUE(has(verify, c.verify_line)) << ::testing::PrintToString(verify);
    const TLines repair = Run({.VerifyOnly = false}, &sound);
    EXPECT_FALSE(sound);
    EXPECT_TRUE(has(repair, c.repair_line)) << ::testing::PrintToString(repair);
    EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
    EXPECT_TRUE(sound);
    EXPECT_EQ(Rows("T"), rows);
  }
}

// A header that counted no BLOB fields kept the BLOB file closed at open; the
// repair that mends the count verifies and mends that file too.
TEST_F(TableVerifyTest, ARepairThatRestoresTheBlobFieldCountAlsoMendsTheBlobFile) {
  Fill("T", 3, [](int) { return false; });
  LongNotesOnRecordOne();
  sessions_.clear();
  EngineFiles().Clear();
  // Zeroes the two-byte BLOB field count while the field descriptors still describe the notes
  // field, so repair can work out the true count.
  Patch("T.dat", 49, {0, 0});
  std::vector<uint8_t> blob = ReadFile("T.blb");
  // Ten extra bytes leave the file length off a multiple of the 512-byte block size, which gives
  // the repair something to find in the BLOB file itself.
  blob.resize(blob.size() + 10, 0x44);
  WriteFile("T.blb", blob);
  session_ = NewSession();
  db_ = session_->OpenDataDir("", dir_, {});
  bool sound = true;
  const TLines repair = Run({.VerifyOnly = false}, &sound);
  EXPECT_FALSE(sound);
  EXPECT_NE(std::find(repair.begin(), repair.end(), "Invalid BLOB field count in table header, error fixed"),
            repair.end());
  EXPECT_NE(std::find(repair.begin(), repair.end(),
                      "BLOB blocks not aligned on even block size boundaries, error fixed"),
            repair.end())
      << ::testing::PrintToString(repair);
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  EXPECT_EQ(NotesOfRecordOne(), std::string(1200, 'q'));
}

TEST_F(TableVerifyTest, ABlobBlockPointingToItselfIsCut) {
  Fill("T", 3, [](int) { return false; });
  LongNotesOnRecordOne();
  const int32_t first = FirstBlobBlock(1);
  ASSERT_GT(first, 0);
  sessions_.clear();
  EngineFiles().Clear();
  const std::vector<uint8_t> blob = ReadFile("T.blb");
  const int32_t second = GetLE32s(&blob[BlobBlock(first, 512) + 4]);
  ASSERT_GT(second, 0);
  // The second block now names itself as its successor, so a reader that just followed the
  // pointers would never reach an end.
  Patch("T.blb", BlobBlock(second, 512) + 4, Le32(second));
  session_ = NewSession();
  db_ = session_->OpenDataDir("", dir_, {});
  bool sound = true;
  // One break gives two findings: the loop itself, then the size, as the field still says 1200
  // bytes while the chain holds 494 + 494 = 988. The parentheses around TLines stop the macro from
  // splitting its arguments at the commas inside the braces.
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound),
            (TLines{"Recursive intra-block pointer in BLOB file for physical record # 1 "
                    "(logical record ID of 1)",
                    "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1)"}));
  EXPECT_FALSE(sound);
  EXPECT_EQ(Run({.VerifyOnly = false}, &sound),
            (TLines{"Recursive intra-block pointer in BLOB file for physical record # 1 "
                    "(logical record ID of 1), error fixed",
                    "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID "
                    "of 1), error fixed"}));
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  auto o = OpenT("T");
  std::vector<uint8_t> rec(o->cursor->GetRecordSize());
  o->cursor->SelectIndex(kPhysicalOrder);
  o->cursor->GoToPhysicalRecord(1);
  ASSERT_EQ(o->cursor->GetCurRecord(rec.data(), false), rrOk);
  EXPECT_EQ(GetNotes(*o, rec.data()), std::string(988, 'q'));  // the two blocks kept
}

TEST_F(TableVerifyTest, EachBrokenLinkOfABlobChainIsFoundAndCutWhereItBreaks) {
  // Damage to record 1's three-block memo: which block, which header bytes
  // and what they become; the verify findings (a repair adds ", error
  // fixed") and the memo bytes a repair keeps.
  const std::string tail = " in BLOB file for physical record # 1 (logical record ID of 1)";
  struct TCase {
    const char* what;
    int block;  // 0: the first, 1: the second
    std::size_t at;
    TBlockPatch bytes;
    TLines findings;
    std::size_t kept;
  };
  const std::vector<TCase> cases = {
      {"short middle block", 1, 8, [](const uint8_t*) { return std::vector<uint8_t>{100, 0}; },
       {"Invalid block size" + tail, "BLOB size mismatch" + tail}, 594},
      {"empty first block", 0, 8, [](const uint8_t*) { return std::vector<uint8_t>{0, 0}; },
       {"Invalid block size" + tail, "BLOB size mismatch" + tail}, 0},
      {"pointer past the file", 0, 4, [](const uint8_t*) { return Le32(9999); },
       {"Invalid intra-block pointer" + tail, "BLOB size mismatch" + tail}, 494},
      {"stale stamp on a later block", 1, 10, StaleStamp,
       {"Invalid intra-block pointer" + tail, "BLOB size mismatch" + tail}, 494},
      {"stale stamp on the first block", 0, 10, StaleStamp, {"Invalid BLOB offset" + tail}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    DamageMemoBlock(c.block, c.at, c.bytes);
    bool sound = true;
    EXPECT_EQ(Run({.VerifyOnly = true}, &sound), c.findings);
    EXPECT_FALSE(sound);
    TLines fixed;
    for (const std::string& line : c.findings) fixed.push_back(line + ", error fixed");
    EXPECT_EQ(Run({.VerifyOnly = false}, &sound), fixed);
    EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
    EXPECT_TRUE(sound);
    // Where nothing is kept, the expected text is an empty string, not the "<null>" that GetNotes
    // gives for a null field.
    EXPECT_EQ(NotesOfRecordOne(), std::string(c.kept, 'q'));
  }
}

TEST_F(TableVerifyTest, RestampingTakesAStaleBlockIntoItsChain) {
  DamageMemoBlock(1, 10, StaleStamp);
  bool sound = false;
  // With restamping asked for, a differing stamp is no longer a finding, so even the damaged table
  // counts as sound. In verify mode the stamp stays as it was, and the plain verification after it
  // still reports the bad pointer and the size mismatch.
  EXPECT_EQ(Run({.VerifyOnly = true, .RestampBlobRevisions = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound).size(), 2u);  // a verify changed nothing
  // The restamping repair does write, yet logs no line and returns true. The plain verification
  // and the full 1200 bytes prove that the stamp was changed.
  EXPECT_EQ(Run({.VerifyOnly = false, .RestampBlobRevisions = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  EXPECT_EQ(NotesOfRecordOne(), std::string(1200, 'q'));
}

TEST_F(TableVerifyTest, RecoveringDeletedRecordsRestoresThemWithTheirBlobChains) {
  // Records 1 (a three-block memo), 2 (a short memo) and 3 (no memo) are
  // deleted; record 4 stays.
  const std::vector<std::string> notes = {std::string(1200, 'a') + "end", "short", "", "kept"};
  {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = static_cast<int32_t>(i);
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      // An empty entry never sets the field, so record 3 has a null memo and must come back as
      // null, not as an empty text.
      if (!notes[i].empty()) SetNotes(*o, rec.data(), notes[i]);
      c.AppendRecord(rec.data(), {.PositionOnNew = false});
    }
    c.SelectIndex(kPhysicalOrder);
    for (int n = 1; n <= 3; ++n) {
      c.GoToPhysicalRecord(n);
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
      c.DeleteRecord(rec.data(), false);
    }
  }
  bool sound = false;
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});  // deleted slots hold no chain
  EXPECT_TRUE(sound);
  // Three records come back to life, so the live count goes from 1 to 4, and that adjustment is
  // the only line logged.
  EXPECT_EQ(Run({.VerifyOnly = false, .RecoverDeleted = true}, &sound),
            TLines{"Record count adjusted to reflect undeleted records"});
  {
    auto o = OpenT("T");
    EXPECT_EQ(o->cursor->GetRecordCount(), 4);
    std::vector<uint8_t> rec(o->cursor->GetRecordSize());
    o->cursor->SelectIndex(kPhysicalOrder);
    o->cursor->SetToBegin();
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(o->cursor->GetNextRecord(rec.data()), rrOk);
      EXPECT_EQ(GetNotes(*o, rec.data()), notes[static_cast<std::size_t>(i)].empty() ? "<null>" : notes[i]) << i;
    }
  }
  ExpectIndexesMatch("T");
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});  // the free list and chains agree
  EXPECT_TRUE(sound);
}

TEST_F(TableVerifyTest, ARecoveredRecordWhoseBlocksWereReusedLosesOnlyItsBlob) {
  Fill("T", 6, [](int n) { return n == 3 || n == 5; });
  {
    // A new record takes slot 5 and its memo the freed block of record 3.
    auto o = OpenT("T");
    std::vector<uint8_t> rec(o->cursor->GetRecordSize());
    o->cursor->InitNewRecord(rec.data());
    o->cursor->SetFieldValue(kName, rec.data(), "new");
    SetNotes(*o, rec.data(), "reuses the block");
    o->cursor->AppendRecord(rec.data(), {.PositionOnNew = false});
  }
  bool sound = false;
  // Record 3 is the only deleted record left, as slot 5 was taken again. Its old block now belongs
  // to the new record, so recovery must not link it a second time: the record returns with null
  // notes, and the count goes from 5 to 6.
  EXPECT_EQ(Run({.VerifyOnly = false, .RecoverDeleted = true}, &sound),
            (TLines{"Could not recover BLOB data for field Notes in physical record # 3 (logical "
                    "record ID of 3)",
                    "Record count adjusted to reflect undeleted records"}));
  {
    auto o = OpenT("T");
    EXPECT_EQ(o->cursor->GetRecordCount(), 6);
    std::vector<uint8_t> rec(o->cursor->GetRecordSize());
    o->cursor->SelectIndex(kPhysicalOrder);
    o->cursor->SetToBegin();
    for (int i = 1; i <= 6; ++i) {
      ASSERT_EQ(o->cursor->GetNextRecord(rec.data()), rrOk);
      // Record 6 keeps its filled notes and record 5 the new text, which shows that recovery left
      // the chain of a live record alone. Record 3 is null because its block was lost.
      const std::string expected = i == 6 ? Notes(i) : i == 5 ? "reuses the block" : "<null>";
      EXPECT_EQ(GetNotes(*o, rec.data()), expected) << i;
    }
  }
  ExpectIndexesMatch("T");
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
}

TEST_F(TableVerifyTest, ARecordMissingItsFullTextWordsFailsVerifyAndRepairRestoresThem) {
  // T with a full-text index over Name; record 2 is written without the
  // table's BLOB and full-text helper, so its words never reach the index.
  db_->DeleteTable("T");
  const std::vector<TFieldDescriptor> fields = {MakeField(kAmount, "Amount", TEngineDataType::Integer),
                                                MakeField(kName, "Name", TEngineDataType::String, 0, 20)};
  TTableDefinition def = MakeDefinition(fields, {});
  const int16_t text_fields[] = {kName};
  def.IndexDefs[31] = MakeTextIndex(text_fields, 1).Data;
  CreateClosed("T", def);
  // Each pass opens its own cursor, so clearing the hooks affects the second record only. That
  // record is otherwise written normally, and no checksum or count finding is expected.
  for (const bool with_words : {true, false}) {
    auto o = OpenT("T");
    if (!with_words) o->cursor->SetRecordWriteHooks(nullptr);
    std::vector<uint8_t> rec(o->cursor->GetRecordSize());
    o->cursor->InitNewRecord(rec.data());
    o->cursor->SetFieldValue(kName, rec.data(), with_words ? "quick brown fox" : "lazy dog");
    o->cursor->AppendRecord(rec.data());
  }
  bool sound = true;
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{"Indexes do not match record data and are invalid"});
  EXPECT_FALSE(sound);
  EXPECT_EQ(Run({.VerifyOnly = false}, &sound),
            (TLines{"Indexes do not match record data and are invalid, starting to fix indexes",
                    "Invalid indexes fixed"}));
  EXPECT_EQ(Run({.VerifyOnly = true}, &sound), TLines{});
  EXPECT_TRUE(sound);
  auto o = OpenT("T");
  // The key spells the word in upper case although the record holds "lazy dog"; finding it shows
  // that the rebuild put record 2's words into the index.
  const TTextIndexKey key = MakeTextIndexKey(kName, "LAZY", 2, 0);
  o->cursor->SetActiveIndex(kTextIndexSlot);
  EXPECT_TRUE(o->cursor->KeyExists(key.data()));
}

TEST_F(TableVerifyTest, GuardsRefuseBeforeAnyFileChanges) {
  Fill("T", 3, [](int) { return false; });
  sessions_.clear();
  EngineFiles().Clear();
  const auto before = Files();
  session_ = NewSession();
  db_ = session_->OpenDataDir("", dir_, {});
  enum class TOp { Optimize, Verify, Repair };
  // Each refused case breaks one condition and meets the others, so the error can only come from
  // that guard. The last case expects 0: verification writes nothing, so a read-only cursor is
  // enough for it.
  struct TCase {
    TOp op;
    bool exclusive, open, read_only;
    uint16_t error;
  } cases[] = {
      {TOp::Optimize, false, false, false, TARN_NEEDEXCLACCESS},
      {TOp::Verify, false, false, false, TARN_NEEDEXCLACCESS},
      {TOp::Repair, false, false, false, TARN_NEEDEXCLACCESS},
      {TOp::Optimize, true, true, false, TARN_TABLEOPEN},
      {TOp::Verify, true, true, false, TARN_TABLEOPEN},
      {TOp::Repair, true, true, false, TARN_TABLEOPEN},
      {TOp::Optimize, true, false, true, TARN_OSEACCES},
      {TOp::Repair, true, false, true, TARN_OSEACCES},
      {TOp::Verify, true, false, true, 0},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(k.op)) + " exclusive " + std::to_string(k.exclusive) +
                 " open " + std::to_string(k.open) + " read-only " + std::to_string(k.read_only));
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = k.exclusive;
    // The cursor is opened by the same object that then asks for the operation; no second user of
    // the table is needed to be refused.
    if (k.open) c.OpenCursor();
    c.ReadOnly = k.read_only;
    EXPECT_EQ(ErrorOf([&] {
                if (k.op == TOp::Optimize) c.OptimizeTable("", true);
                else c.RepairTable({.VerifyOnly = k.op == TOp::Verify});
              }),
              k.error);
    c.CloseCursor();
  }
  sessions_.clear();
  EngineFiles().Clear();
  // The comparison covers every case together, including the verification that was allowed to run,
  // and waits until all files are closed so that late writes would show.
  EXPECT_TRUE(Files() == before);
}

}  // namespace
}  // namespace tarn::testing_support
