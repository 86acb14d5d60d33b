// Restructuring by kind of work: renames and settings are written in place,
// index changes rebuild only the index file (the records stay byte for byte,
// the index file's backup is kept), other changes rebuild the table.  A
// unique index over duplicates removes the refused records from every other
// index and from the full-text index; a stop, a missing handler or a failure
// part-way leaves the table as it was.  Whatever the work, the last autoinc
// value asked for (or the table's) and the last RecordID carry over.
#include <algorithm>
#include <filesystem>

#include "db/engine/core/engine_error_exception.h"
#include "db/table/full_text_key.h"
#include "db/table/table_alter_test_support.h"

namespace tarn::testing_support {
namespace {

enum class TWork { InPlace, IndexRebuild, FullRebuild };

// Carries strings over to a string of another size (the values all fit).
class TStringConverter : public TFieldValueConverter {
 public:
  bool Convert(const TFieldDescriptor& from, const TFieldDescriptor& to, uint8_t*) const override {
    return from.DataType() == TEngineDataType::String && to.DataType() == TEngineDataType::String;
  }
};

class TableAlterIndexesTest : public AlterTest {
 protected:
  bool Exists(const std::string& file) { return std::filesystem::exists(Path(file)); }
  // The bytes of the table's records (the data file after its headers).
  std::vector<uint8_t> RecordBytes(const std::string& name) {
    const TLayout layout = Layout(name);
    const std::vector<uint8_t> data = ReadFile(name + ".dat");
    return std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(layout.records), data.end());
  }
  // The RecordID that index `index` finds for a record of that name.
  int32_t FindByName(const std::string& table, const std::string& index, const std::string& name) {
    auto o = OpenT(table);
    TDataCursor& c = *o->cursor;
    c.SetIndexName(index);
    std::vector<uint8_t> rec(c.GetRecordSize()), out(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kName, rec.data(), name.c_str());
    return c.Find(rec.data(), out.data(), {}) ? GetRecordIdOf(out.data()) : 0;
  }
  void Append(const std::string& table, const std::vector<std::tuple<int32_t, std::string, bool>>& rows) {
    auto o = OpenT(table);
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    int i = 0;
    for (const auto& [amount, name, memo] : rows) {
      ++i;
      c.InitNewRecord(rec.data());
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), name.c_str());
      if (memo) SetNotes(*o, rec.data(), Notes(i));
      c.AppendRecord(rec.data());
    }
  }
  static TIndexDescriptor TextIndexOverNameAndNotes() {
    const int16_t fields[] = {kName, kNotes};
    return MakeTextIndex(fields, 2);
  }
};

TEST_F(TableAlterIndexesTest, KindOfWorkFollowsWhatChanges) {
  struct TCase {
    const char* what;
    std::function<void(TAlterTableRequest&)> change;
    TWork work;
    std::function<void(const std::string& table)> check;
  };
  const std::vector<TCase> cases = {
      {"field renamed", [](TAlterTableRequest& r) { r.Fields[1].SetName("Label"); }, TWork::InPlace,
       [this](const std::string& t) { EXPECT_EQ(OpenT(t)->cursor->GetFieldDef(2).Name(), "Label"); }},
      {"description and user version", [](TAlterTableRequest& r) {
         r.Description = "other";
         r.UserMajorVersion = 7;
       }, TWork::InPlace,
       [this](const std::string& t) { EXPECT_EQ(OpenT(t)->cursor->Table()->GetUserMajorVersion(), 7); }},
      {"index renamed", [](TAlterTableRequest& r) { r.Indexes[2].SetName("ByLabel"); }, TWork::InPlace,
       [this](const std::string& t) { EXPECT_EQ(FindByName(t, "ByLabel", "n5"), 5); }},
      {"secondary index added", [](TAlterTableRequest& r) {
         r.SecondaryIndexCount = 3;
         r.Indexes[3] = MakeIndex({"ByNameDown", {kName}, false, true, {kName}, 0}, r.Fields);
       }, TWork::IndexRebuild,
       [this](const std::string& t) {
         EXPECT_EQ(FindByName(t, "ByNameDown", "N11"), 11);  // case-insensitive
         EXPECT_EQ(FindByName(t, "ByNameDown", "n14"), 0);   // deleted
       }},
      {"secondary index dropped", [](TAlterTableRequest& r) {
         r.SecondaryIndexCount = 1;
         r.Indexes[1] = r.Indexes[2];
         r.Indexes[2] = TIndexDescriptor{};
       }, TWork::IndexRebuild,
       [this](const std::string& t) {
         EXPECT_EQ(OpenT(t)->cursor->GetIndexCount(), 1);
         EXPECT_EQ(FindByName(t, "ByName", "n10"), 10);
       }},
      {"secondary index changed", [](TAlterTableRequest& r) {
         r.Indexes[2].Data[TIndexDescriptor::kCaseInsensitive] = 1;
       }, TWork::IndexRebuild,
       [this](const std::string& t) { EXPECT_EQ(FindByName(t, "ByName", "N10"), 10); }},
      {"primary index defined", [](TAlterTableRequest& r) {
         r.Indexes[0] = MakeIndex({"", {kName}, true, false, {}, 0}, r.Fields);
       }, TWork::IndexRebuild,
       [this](const std::string& t) {
         EXPECT_FALSE(OpenT(t)->cursor->Table()->HasDefaultPrimaryIndex());
         EXPECT_EQ(FindByName(t, "", "n12"), 12);
       }},
      {"full-text index added", [](TAlterTableRequest& r) { r.Indexes[31] = TextIndexOverNameAndNotes(); },
       TWork::IndexRebuild,
       [this](const std::string& t) {
         EXPECT_EQ(OpenT(t)->cursor->Table()->GetIndexDef(31).FieldCount(), 2);
       }},
      {"field size changed", [](TAlterTableRequest& r) { r.Fields[1].SetSize(30); }, TWork::FullRebuild,
       [this](const std::string& t) { EXPECT_EQ(OpenT(t)->cursor->GetFieldDef(2).Size(), 30); }},
  };
  const TStringConverter converter;
  converter_ = &converter;
  int n = 0;
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    const std::string t = "T" + std::to_string(++n);
    MakeTable(t);
    Fill(t, 30, [](int i) { return i % 7 == 0; });
    const auto values = Values(t);
    const std::vector<uint8_t> records = RecordBytes(t);
    TAlterTableRequest r = RequestOf(t);
    tc.change(r);
    std::vector<int> progress;
    Alter(t, r, nullptr, &progress);
    EXPECT_EQ(Exists(t + ".dbk"), tc.work == TWork::FullRebuild);
    EXPECT_EQ(Exists(t + ".ibk"), tc.work != TWork::InPlace);
    if (tc.work != TWork::FullRebuild) {
      EXPECT_EQ(RecordBytes(t), records);
    }
    if (tc.work != TWork::InPlace) {
      EXPECT_EQ(progress.empty() ? -1 : progress.back(), 100);
    }
    EXPECT_EQ(Values(t), values);
    EXPECT_EQ(Findings(t), std::vector<std::string>{});
    ExpectIndexesMatch(t);
    tc.check(t);
  }
}

TEST_F(TableAlterIndexesTest, TheLastAutoincValueAndRecordIDCarryOverWhateverTheWork) {
  // The last record (21) is deleted: the last RecordID is the table's
  // counter, not the highest RecordID a record still has.
  struct TCase {
    const char* what;
    std::function<void(TAlterTableRequest&)> change;
    int32_t last_autoinc;  // asked for (-1: keep)
    int32_t expected;
  };
  const std::vector<TCase> cases = {
      {"in place, kept", [](TAlterTableRequest& r) { r.Description = "other"; }, -1, 40},
      {"in place, set", [](TAlterTableRequest& r) { r.Description = "other"; }, 500, 500},
      {"index rebuild, kept", [](TAlterTableRequest& r) { r.Indexes[2].Data[TIndexDescriptor::kCaseInsensitive] = 1; },
       -1, 40},
      {"index rebuild, set", [](TAlterTableRequest& r) { r.Indexes[2].Data[TIndexDescriptor::kCaseInsensitive] = 1; },
       500, 500},
      {"full rebuild, kept", [](TAlterTableRequest& r) { r.Fields[1].SetSize(30); }, -1, 40},
      {"full rebuild, set", [](TAlterTableRequest& r) { r.Fields[1].SetSize(30); }, 500, 500},
  };
  const TStringConverter converter;
  converter_ = &converter;
  int n = 0;
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    const std::string t = "C" + std::to_string(++n);
    MakeTable(t);
    Fill(t, 21, [](int i) { return i % 7 == 0; });
    TAlterTableRequest start = RequestOf(t);
    start.LastAutoInc = 40;
    Alter(t, start);
    TAlterTableRequest r = RequestOf(t);
    tc.change(r);
    r.LastAutoInc = tc.last_autoinc;
    Alter(t, r);
    auto o = OpenT(t);
    EXPECT_EQ(o->cursor->Table()->GetLastAutoInc(), tc.expected);
    EXPECT_EQ(o->cursor->Table()->GetLastRecordID(), 21);
    EXPECT_EQ(o->cursor->GetRecordCount(), 18);
  }
}

TEST_F(TableAlterIndexesTest, NoBackupDeletesTheIndexBackup) {
  MakeTable("T");
  Fill("T", 10, [](int) { return false; });
  TAlterTableRequest r = RequestOf("T");
  r.Indexes[1].Data[TIndexDescriptor::kUnique] = 1;
  r.NoBackup = true;
  Alter("T", r);
  EXPECT_FALSE(Exists("T.ibk"));
  EXPECT_TRUE(OpenT("T")->cursor->Table()->GetIndexDef(1).Unique());
  ExpectIndexesMatch("T");
}

// Records 2 and 5 repeat an amount of a kept record; record 4 repeats, case
// aside, the name of record 1.  Record 3's name repeats record 2's only, and
// record 2 goes first, so record 3 stays.
TEST_F(TableAlterIndexesTest, UniqueIndexesOverDuplicatesRemoveTheRefusedRecordsEverywhere) {
  MakeTable("T");
  TAlterTableRequest with_text = RequestOf("T");
  with_text.Indexes[31] = TextIndexOverNameAndNotes();
  Alter("T", with_text);
  Append("T", {{1, "ann", true}, {1, "bob", true}, {2, "Bob", false}, {3, "ANN", true}, {2, "cid", false},
               {4, "dan", false}});
  TAlterTableRequest r = RequestOf("T");
  r.Indexes[1].Data[TIndexDescriptor::kUnique] = 1;            // ByAmount
  r.Indexes[2].Data[TIndexDescriptor::kCaseInsensitive] = 1;   // ByName, unique
  r.SecondaryIndexCount = 3;
  r.Indexes[3] = MakeIndex({"ByAmountName", {kAmount, kName}, false, false, {kAmount}, 0}, r.Fields);
  Alter("T", r, [](int) { return std::make_pair(false, true); });
  EXPECT_EQ(questions_, (std::vector<TQuestion>{
                            {dlKeyViolation, "ByAmount"}, {dlKeyViolation, "ByName"}, {dlKeyViolation, "ByAmount"}}));
  std::vector<int32_t> ids;
  for (const TRow& row : Rows("T")) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 6}));
  EXPECT_EQ(OpenT("T")->cursor->GetRecordCount(), 3);
  ExpectIndexesMatch("T");
  EXPECT_EQ(Findings("T"), std::vector<std::string>{});
  // The full-text index holds the words of the kept records only.
  auto o = OpenT("T");
  TDataCursor& c = *o->cursor;
  c.SetActiveIndex(31);
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> words;
  for (const auto& [field, word, id, n] : std::vector<std::tuple<uint16_t, std::string, int32_t, int32_t>>{
           {kName, "ann", 1, 1}, {kName, "Bob", 3, 3}, {kName, "dan", 6, 6}, {kNotes, Notes(1), 1, 1}}) {
    const TTextIndexKey key = MakeTextIndexKey(field, word, id, 0);
    words.push_back({std::vector<uint8_t>(key.begin(), key.end()), n});
  }
  std::sort(words.begin(), words.end(), [&](const auto& a, const auto& b) {
    return c.CompareKeys(a.first.data(), b.first.data(), kTextIndexKeySize) < 0;
  });
  EXPECT_EQ(TTreeChecker(c).Check(words), "");
}

// A stop, a missing handler and a failure half-way through the build (old
// index dropped, new ones half filled) each leave the folder byte for byte
// as it was.
TEST_F(TableAlterIndexesTest, StopMissingHandlerOrFailureLeaveTheTableAsItWas) {
  MakeTable("T");
  Fill("T", 40, [](int i) { return i == 9; });
  {
    auto o = OpenT("T");  // two more records with amounts already present
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int i : {3, 17}) {
      c.InitNewRecord(rec.data());
      const int32_t amount = (i * 7919) % 100003;
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), ("dup" + std::to_string(i)).c_str());
      c.AppendRecord(rec.data());
    }
  }
  const auto before = Files();
  TAlterTableRequest r = RequestOf("T");
  r.Indexes[1].Data[TIndexDescriptor::kUnique] = 1;
  r.Indexes[2] = MakeIndex({"ByNameDown", {kName}, true, false, {kName}, 0}, r.Fields);
  struct TCase {
    const char* what;
    std::function<std::pair<bool, bool>(int)> answer;
    int fail_at;
    TEngineErrorCode code;
    std::size_t questions;
  };
  for (const TCase& tc : {TCase{"stopped", [](int n) { return std::make_pair(false, n < 2); }, 0, 0, 2},
                          TCase{"no handler", nullptr, 0, TARN_KEYVIOL, 0},
                          TCase{"failed insert", [](int) { return std::make_pair(true, true); }, 20,
                                TARN_INDEXCORRUPT, 1}}) {
    SCOPED_TRACE(tc.what);
    questions_.clear();
    TFailingCursor c(db_);
    c.fail_at = tc.fail_at;
    uint16_t code = 0;
    std::string index;
    try {
      Alter("T", r, tc.answer, nullptr, &c);
    } catch (const ETarnEngineError& e) {
      code = e.ErrorCode();
      index = e.IndexName();
    }
    EXPECT_EQ(code, tc.code);
    if (tc.code == TARN_KEYVIOL) {
      EXPECT_EQ(index, "ByAmount");
    }
    EXPECT_EQ(questions_.size(), tc.questions);
    EXPECT_EQ(Files(), before);
  }
  ExpectIndexesMatch("T");
}

}  // namespace
}  // namespace tarn::testing_support
