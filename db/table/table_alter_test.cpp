// Restructuring: in-place changes touch no record; field drops, BLOB
// conversions, unique indexes over duplicates and required fields ask the
// data-lost handler (or, without one, fail and change nothing, except a field
// drop); the old files stay under the backup names; the guards come first.
#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "db/engine/core/engine_error_exception.h"
#include "db/table/table_alter_test_support.h"

namespace tarn::testing_support {
namespace {

// Runs restructuring end to end on real table files. Each test builds a small table, takes its
// present definitions as an alter request and edits that request; the outcome is judged by
// reopening the table, by comparing the folder's bytes with an earlier Files() snapshot, or by the
// error code raised. Alter works on an exclusive cursor of its own, so handles from OpenT are
// released before it runs. Questions to the data-lost handler collect in questions_, which grows
// over the runs within a test; its length is the number n passed to the answer function.
class TableAlterTest : public AlterTest {
 protected:
  // Table names (without extension) of every data file in the folder.
  std::set<std::string> Tables() {
    std::set<std::string> names;
    // The length test comes first so that size() - 4 cannot wrap below zero on a short name.
    // Backups do not count as tables: "T.dat" and "T.dbk" together give only "T".
    for (const auto& [file, bytes] : Files())
      if (file.size() > 4 && file.substr(file.size() - 4) == ".dat") names.insert(file.substr(0, file.size() - 4));
    return names;
  }
};

TEST_F(TableAlterTest, RenamesDescriptionsAndVersionsChangeNoRecord) {
  MakeTable("T");
  // The predicate picks the records to delete, so the data area also holds freed slots, and the
  // byte comparison further down covers those too.
  Fill("T", 50, [](int n) { return n % 7 == 0; });
  const TLayout layout = Layout("T");
  const auto before = Files();
  const std::vector<TRow> rows = Rows("T");
  TAlterTableRequest r = RequestOf("T");
  r.Fields[0].SetName("Total");
  r.Fields[0].SetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax, "sum");
  r.Description = "renamed";
  r.UserMajorVersion = 3;
  r.UserMinorVersion = 9;
  std::vector<int> progress;
  Alter("T", r, nullptr, &progress);
  const auto after = Files();
  EXPECT_EQ(after.size(), before.size());  // no backup, no temporary table
  const std::vector<uint8_t>& old_data = before.at("T.dat");
  const std::vector<uint8_t>& new_data = after.at("T.dat");
  // This has to stop the test on a mismatch: std::equal below is given no end for new_data and
  // would read past a shorter file.
  ASSERT_EQ(old_data.size(), new_data.size());
  // The comparison starts at layout.records because the headers before it hold the names,
  // description and versions that this alter rewrites.
  EXPECT_TRUE(std::equal(old_data.begin() + static_cast<std::ptrdiff_t>(layout.records), old_data.end(),
                         new_data.begin() + static_cast<std::ptrdiff_t>(layout.records)));
  EXPECT_EQ(before.at("T.blb"), after.at("T.blb"));
  auto o = OpenT("T");
  EXPECT_EQ(o->cursor->GetFieldDef(1).Name(), "Total");
  EXPECT_EQ(o->cursor->GetFieldDef(1).GetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax),
            "sum");
  EXPECT_EQ(o->cursor->GetDescription(), "renamed");
  EXPECT_EQ(o->cursor->Table()->GetUserMajorVersion(), 3);
  EXPECT_EQ(o->cursor->Table()->GetUserMinorVersion(), 9);
  o.reset();
  EXPECT_EQ(Rows("T"), rows);
}

TEST_F(TableAlterTest, DroppedFieldAsksPerRecordUntilStopAskingAndKeepsBackups) {
  MakeTable("T");
  Fill("T", 10, [](int n) { return n == 4; });
  const auto rows = Values("T");
  TAlterTableRequest r = RequestOf("T");
  r.Fields.erase(r.Fields.begin() + 1);  // Name, and the ByName index over it
  // ByName in slot 2 was the last secondary index, so the count falls from 2 to 1 as its slot is
  // cleared, and ByAmount stays in slot 1.
  r.SecondaryIndexCount = 1;
  r.Indexes[2] = TIndexDescriptor{};
  std::vector<int> progress;
  // The pair is (stop asking, continue). Questions 1 and 2 are answered (false, true) and question
  // 3 (true, true), so the drop carries on without further questions: three are recorded although
  // nine records are live.
  Alter("T", r, [](int n) { return std::make_pair(n == 3, true); }, &progress);
  EXPECT_EQ(questions_, (std::vector<TQuestion>(3, {dlFieldDeletion, "Name"})));
  auto o = OpenT("T");
  ASSERT_EQ(o->cursor->GetFieldCount(), 2);
  EXPECT_EQ(o->cursor->GetFieldDef(2).Name(), "Notes");
  EXPECT_EQ(o->cursor->GetFieldDef(2).FieldNo(), 2);  // numbered by position
  EXPECT_EQ(o->cursor->GetIndexCount(), 1);
  o.reset();
  // Values finds its fields by name and leaves Name out, so the rows stay comparable although
  // Notes has moved from field 3 to field 2.
  EXPECT_EQ(Values("T"), rows);  // same RecordIDs, amounts and BLOBs
  ExpectIndexesMatch("T");
  for (const char* kept : {"T.dbk", "T.ibk", "T.bbk"}) EXPECT_TRUE(std::filesystem::exists(Path(kept))) << kept;
  EXPECT_EQ(Tables(), std::set<std::string>{"T"});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(TableAlterTest, WithoutHandlerAFieldDropGoesThroughAndNoBackupLeavesOnlyTheTable) {
  MakeTable("T");
  Fill("T", 20, [](int) { return false; });
  TAlterTableRequest r = RequestOf("T");
  r.Fields.erase(r.Fields.begin() + 2);  // Notes
  r.NoBackup = true;
  const auto rows = Values("T");
  Alter("T", r);
  auto expected = rows;
  // Values reports "-" when the table has no Notes field, so that is the one column expected to
  // change.
  for (auto& row : expected) std::get<2>(row) = "-";
  EXPECT_EQ(Values("T"), expected);
  // T.blb is not in the list because no BLOB field is left once Notes is gone, and NoBackup rules
  // out the .dbk, .ibk and .bbk files. The lock file comes from opening the folder as a database.
  for (const auto& [file, bytes] : Files())
    EXPECT_TRUE(file == "T.dat" || file == "T.idx" || file == "tarn.lck") << file;
}

TEST_F(TableAlterTest, BlobToStringAsksConversionForEveryNonNullBlob) {
  MakeTable("T");
  Fill("T", 9, [](int) { return false; });  // memos on records 3, 6 and 9
  TAlterTableRequest r = RequestOf("T");
  r.Fields[2].SetDataType(TEngineDataType::String);
  r.Fields[2].SetSubType(0);
  r.Fields[2].SetSize(40);
  // The handler never says to stop asking, so the number of questions equals the number of BLOBs
  // converted: three, with none for the six records whose Notes is null.
  Alter("T", r, [](int) { return std::make_pair(false, true); });
  EXPECT_EQ(questions_, (std::vector<TQuestion>(3, {dlFieldConversion, "Notes"})));
  auto o = OpenT("T");
  EXPECT_EQ(o->cursor->GetFieldDef(3).DataType(), TEngineDataType::String);
  EXPECT_EQ(o->cursor->GetRecordCount(), 9);
}

// Each loss without a handler: the alter fails with the loss's error and the
// folder is byte for byte as it was.
TEST_F(TableAlterTest, WithoutHandlerLossesFailWithTheirErrorAndChangeNothing) {
  struct TCase {
    const char* what;
    std::function<void(TAlterTableRequest&)> change;
    TEngineErrorCode code;
  };
  // By the rules of DecideAlterWork the cases take different routes: the changed type and the
  // required flag call for a full rebuild, the unique flag for an index rebuild only. Both routes
  // must leave the files alone on failure.
  const std::vector<TCase> cases = {
      {"BLOB to string", [](TAlterTableRequest& r) {
         r.Fields[2].SetDataType(TEngineDataType::String);
         r.Fields[2].SetSubType(0);
         r.Fields[2].SetSize(40);
       }, TARN_INVALIDFLDTYPE},
      {"unique over duplicates", [](TAlterTableRequest& r) {
         r.Indexes[1].Data[TIndexDescriptor::kUnique] = 1;
       }, TARN_KEYVIOL},
      {"required over nulls", [](TAlterTableRequest& r) {
         r.Fields[2].SetByte(TFieldDescriptor::kRequiredOffset, 1);
       }, TARN_REQDERR},
  };
  MakeTable("T");
  {
    // The enclosing block closes this cursor before Files() takes its snapshot and before Alter
    // asks for exclusive access.
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    // One set of records serves all three cases. Amounts run 1, 0, 1, 0, 1, 0, so record 3 already
    // repeats record 1's key; only records 3 and 6 get Notes, which gives two BLOBs to convert and
    // four nulls to break the required flag.
    for (int i = 1; i <= 6; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = i % 2;  // ByAmount holds duplicates
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      if (i % 3 == 0) SetNotes(*o, rec.data(), Notes(i));
      c.AppendRecord(rec.data());
    }
  }
  const auto before = Files();
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    // A fresh request for each case keeps one change from carrying over into the next. The
    // snapshot is taken only once, since a failed case must leave the files as the next one
    // expects them.
    TAlterTableRequest r = RequestOf("T");
    tc.change(r);
    try {
      Alter("T", r);
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), tc.code);
    }
    EXPECT_EQ(Files(), before);
  }
}

// Without BLOBs and without a handler the records go to the new table in
// runs and the primary index is built from its sorted keys: the rebuilt
// table is the same as one built record by record, and a repeated primary
// key or a missing required value still fails with its error and changes
// nothing.
TEST_F(TableAlterTest, WithoutBlobsAFullRebuildKeepsRecordIDsOrFailsWithTheAppendsError) {
  MakeTable("P", {.Notes = false});
  {
    auto o = OpenT("P");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int i = 1; i <= 40; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = i % 4;  // repeats
      c.SetFieldValue(kAmount, rec.data(), &amount);
      // Record 10 alone has no Name, which is what the required-field case trips over. It is no
      // multiple of 3, so the deletions below spare it.
      if (i != 10) c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      c.AppendRecord(rec.data());
    }
    c.SelectIndex(kPhysicalOrder);
    // Deletes 3, 6, ... 39, 13 records in all, and leaves 27 with gaps between them. Record 4 is
    // then the third live record but must keep RecordID 4, so a rebuild that renumbered the
    // records would show up in Values.
    for (int n = 3; n <= 40; n += 3) {
      c.GoToPhysicalRecord(n);
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
      c.DeleteRecord(rec.data(), false);
    }
  }
  const auto before = Files();
  // A primary key on Amount alone repeats at once: records 1 and 5 are both live and both hold
  // amount 1.
  const std::vector<std::pair<std::function<void(TAlterTableRequest&)>, TEngineErrorCode>> failures = {
      {[](TAlterTableRequest& r) { r.Indexes[0] = MakeIndex({"", {kAmount}, true, false, {}, 0}, r.Fields); },
       TARN_KEYVIOL},
      {[](TAlterTableRequest& r) { r.Fields[1].SetByte(TFieldDescriptor::kRequiredOffset, 1); }, TARN_REQDERR},
  };
  for (const auto& [change, code] : failures) {
    SCOPED_TRACE(code);
    TAlterTableRequest r = RequestOf("P");
    // The extra field takes the field count from 2 to 3, which by itself forces a full rebuild. It
    // is added before the change runs because MakeIndex reads r.Fields.
    r.Fields.push_back(MakeField(3, "Extra", TEngineDataType::Integer));
    change(r);
    try {
      Alter("P", r);
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
    }
    EXPECT_EQ(Files(), before);
  }
  const auto values = Values("P");
  TAlterTableRequest r = RequestOf("P");
  r.Fields.push_back(MakeField(3, "Extra", TEngineDataType::Integer));
  // Amount repeats, but every Name is different and only one is null, so the pair is unique and
  // the rebuild can succeed.
  r.Indexes[0] = MakeIndex({"", {kAmount, kName}, true, false, {}, 0}, r.Fields);
  Alter("P", r);
  EXPECT_EQ(OpenT("P")->cursor->GetFieldCount(), 3);
  EXPECT_EQ(Values("P"), values);
  EXPECT_EQ(Findings("P"), std::vector<std::string>{});
  ExpectIndexesMatch("P");
}

TEST_F(TableAlterTest, UniqueIndexOverDuplicatesContinueRemovesThemStopLeavesTheTable) {
  MakeTable("T");
  {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    // Amounts run 1, 2, 0, 1, 2, 0, 1, 2: records 1 to 3 are the first of their amount and records
    // 4 to 8 are duplicates.
    for (int i = 1; i <= 8; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = i % 3;
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      c.AppendRecord(rec.data());
    }
  }
  const auto before = Files();
  TAlterTableRequest r = RequestOf("T");
  r.Indexes[1].Data[TIndexDescriptor::kUnique] = 1;
  // Stopped at the second question: nothing changes, no temporary table stays.
  Alter("T", r, [](int n) { return std::make_pair(false, n < 2); });
  // The first answer continues (1 < 2) and the second does not, so the run ends with three
  // duplicates never asked about.
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[0], (TQuestion{dlKeyViolation, "ByAmount"}));
  EXPECT_EQ(Files(), before);
  // Going on keeps the first record of each amount.
  questions_.clear();
  Alter("T", r, [](int) { return std::make_pair(false, true); });
  // Eight records over three amounts leave five duplicates, one question for each. The list was
  // cleared beforehand, so the two from the stopped run are not counted.
  EXPECT_EQ(questions_.size(), 5u);
  std::vector<TRow> rows = Rows("T");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{rows[0].id, rows[1].id, rows[2].id}), (std::vector<int32_t>{1, 2, 3}));
  auto o = OpenT("T");
  EXPECT_TRUE(o->cursor->Table()->GetIndexDef(1).Unique());
  o.reset();
  ExpectIndexesMatch("T");
}

TEST_F(TableAlterTest, GuardsComeBeforeAnyFileChanges) {
  MakeTable("T");
  Fill("T", 5, [](int) { return false; });
  const auto before = Files();
  TAlterTableRequest r = RequestOf("T");
  // Dropping Notes is a real change that would go through without a handler, so unchanged files
  // show that the guard stopped it.
  r.Fields.pop_back();
  struct TCase {
    const char* what;
    bool exclusive, read_only, open;
    TEngineErrorCode code;
  };
  for (const TCase& tc : {TCase{"shared", false, false, false, TARN_NEEDEXCLACCESS},
                          TCase{"read-only", true, true, false, TARN_OSEACCES},
                          TCase{"open", true, false, true, TARN_TABLEOPEN}}) {
    SCOPED_TRACE(tc.what);
    // The cursor is set up by hand because Alter always sets Exclusive, which would hide the
    // shared case.
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = tc.exclusive;
    c.ReadOnly = tc.read_only;
    if (tc.open) c.OpenCursor();
    try {
      c.AlterTable(r);
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), tc.code);
    }
    if (tc.open) c.CloseCursor();
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(TableAlterTest, KeyFieldNumberOfNoFieldIsOutOfRange) {
  MakeTable("T");
  TAlterTableRequest r = RequestOf("T");
  // Key position 1 of ByAmount now names field 42 in a table of three fields.
  r.Indexes[1].SetFieldNumber(1, 42);
  try {
    Alter("T", r);
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_OUTOFRANGE);
  }
}

}  // namespace
}  // namespace tarn::testing_support
