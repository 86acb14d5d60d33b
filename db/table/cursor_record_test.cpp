// Records through the cursor: positioning on empty and filled tables, record
// reads at both ends, writes with autoinc values, defaults, constraints and
// unique keys, a write that fails part-way, slot reuse, bookmarks of records
// another session deleted, filters hiding entries and change detection.
#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/table/cursor_test_support.h"
#include "db/table/field_layout.h"

namespace tarn::testing_support {
namespace {

using ::testing::HasSubstr;

// Fields: 1 ID INTEGER autoinc (unique primary key), 2 Name VARCHAR(20)
// (secondary non-unique), 3 Qty INTEGER.
TTableDefinition PeopleDefinition(int32_t page_size = 1024) {
  TFieldDescriptor id = MakeField(1, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc);
  TTableDefinition def = MakeDefinition(
      {id, MakeField(2, "Name", TEngineDataType::String, 0, 20), MakeField(3, "Qty", TEngineDataType::Integer)},
      {{"ByName", {2}, false, false, {}, 0}}, page_size);
  def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
  return def;
}

class CursorRecordTest : public TableFilesTest {
 public:
  std::unique_ptr<TDataCursor> Open(const std::string& name, TDataDirectory* db = nullptr,
                                    bool exclusive = false) {
    auto c = std::make_unique<TDataCursor>(db ? db : db_);
    c->SetTableName(name);
    c->Exclusive = exclusive;
    c->OpenCursor();
    return c;
  }
  // Appends a record with a name and quantity (ID from autoinc unless given).
  static void Add(TDataCursor& c, const std::string& name, int32_t qty, int32_t id = 0) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    if (id != 0) c.SetFieldValue(1, rec.data(), &id);
    c.SetFieldValue(2, rec.data(), name.c_str());
    c.SetFieldValue(3, rec.data(), &qty);
    c.AppendRecord(rec.data());
  }
  static int32_t IntOf(TDataCursor& c, const std::vector<uint8_t>& rec, int field) {
    int32_t v = 0;
    c.GetFieldValue(field, rec.data(), &v);
    return v;
  }
  static std::string TextOf(TDataCursor& c, const std::vector<uint8_t>& rec, int field) {
    std::vector<char> v(64, 0);
    if (c.GetFieldValue(field, rec.data(), v.data())) return "<null>";
    return std::string(v.data());
  }
  std::vector<std::vector<uint8_t>> Files(const std::string& name) {
    return {ReadFile(name + ".dat"), ReadFile(name + ".idx")};
  }
};

TEST_F(CursorRecordTest, EmptyTableHasNoCurrentRecord) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  std::vector<uint8_t> rec(c->GetRecordSize(), 0xAB);
  EXPECT_EQ(c->GetCurRecord(rec.data(), false), rrNoCurrentRecord);
  EXPECT_EQ(rec, std::vector<uint8_t>(c->GetRecordSize(), 0));
  EXPECT_TRUE(c->IsBOF());
  EXPECT_TRUE(c->IsEOF());
  c->SetToBegin();
  EXPECT_TRUE(c->IsBOF() && c->IsEOF());
  EXPECT_EQ(c->GetNextRecord(rec.data()), rrNoCurrentRecord);
}

TEST_F(CursorRecordTest, ReadsWalkBothEndsAndNearestSearchStopsOnTheLast) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  for (const char* n : {"b", "d", "a", "c"}) Add(*c, n, 1);
  std::vector<uint8_t> rec(c->GetRecordSize());
  struct TCase { uint8_t index; std::vector<std::string> order; };
  for (const TCase& t : std::vector<TCase>{{0, {"b", "d", "a", "c"}}, {1, {"a", "b", "c", "d"}},
                                           {kPhysicalOrder, {"b", "d", "a", "c"}}}) {
    c->SelectIndex(t.index);
    c->SetToBegin();
    std::vector<std::string> seen;
    while (c->GetNextRecord(rec.data()) == rrOk) seen.push_back(TextOf(*c, rec, 2));
    EXPECT_EQ(seen, t.order) << int(t.index);
    // Past the last: EOF, and prior gives the last again.
    EXPECT_EQ(c->GetNextRecord(rec.data()), rrEOF);
    ASSERT_EQ(c->GetPriorRecord(rec.data()), rrOk);
    EXPECT_EQ(TextOf(*c, rec, 2), t.order.back());
  }
  c->SelectIndex(1);
  std::vector<uint8_t> probe(c->GetRecordSize());
  c->SetFieldValue(2, probe.data(), "zzz");
  std::vector<uint8_t> key(c->GetKeyLength());
  c->BuildKey(probe.data(), key.data());
  EXPECT_FALSE(c->SearchKey(key.data(), true, false, c->PartialKeyLength(1, 0)));
  EXPECT_TRUE(c->IsEOF());
  EXPECT_EQ(c->GetRecNo(), 4);
}

// PeopleDefinition with a Tag defaulting to a new GUID, Name required and
// Qty between 0 and 10.
TTableDefinition ConstrainedDefinition() {
  TTableDefinition def = PeopleDefinition();
  TFieldDescriptor guid = MakeField(4, "Tag", TEngineDataType::String, 0, 38);
  guid.SetText(TFieldDescriptor::kDefaultValueOffset, 100, "current_guid");
  def.FieldDefs.push_back(guid);
  def.FieldDefs[1].SetByte(TFieldDescriptor::kRequiredOffset, 1);
  def.FieldDefs[2].SetText(TFieldDescriptor::kMinValueOffset, 100, "0");
  def.FieldDefs[2].SetText(TFieldDescriptor::kMaxValueOffset, 100, "10");
  ComputeFieldOffsets(def.FieldDefs);
  def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
  def.IndexDefs[1] = MakeIndex({"ByName", {2}, false, false, {}, 0}, def.FieldDefs).Data;
  return def;
}

TEST_F(CursorRecordTest, AppendAssignsAutoIncDefaultsAndChecksConstraints) {
  CreateClosed("T", ConstrainedDefinition());
  auto c = Open("T");
  Add(*c, "x", 1, 100);
  Add(*c, "y", 1);
  std::vector<uint8_t> rec(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(rec.data(), false), rrOk);
  EXPECT_EQ(IntOf(*c, rec, 1), 101);
  const std::string tag = TextOf(*c, rec, 4);
  EXPECT_EQ(tag.size(), 38u);
  EXPECT_EQ(tag.front(), '{');
  EXPECT_EQ(tag.back(), '}');
  struct TCase { std::string name; int32_t qty; uint16_t code; };
  for (const TCase& t : std::vector<TCase>{{"", 1, TARN_REQDERR}, {"z", -1, TARN_MINVALERR},
                                           {"z", 11, TARN_MAXVALERR}, {"z", 10, 0}}) {
    EXPECT_EQ(ErrorOf([&] { Add(*c, t.name, t.qty); }), t.code) << t.name << " " << t.qty;
  }
  EXPECT_EQ(c->GetRecordCount(), 3);
}

// One cursor closed and opened again on another table writes by that
// table's fields: constraints, autoinc values and defaults where it has
// them, none where it has none, whichever table the cursor had before.
TEST_F(CursorRecordTest, ReopenedCursorWritesByTheNewTablesFields) {
  TTableDefinition plain = PeopleDefinition();
  plain.FieldDefs[0] = MakeField(1, "ID", TEngineDataType::Integer);
  ComputeFieldOffsets(plain.FieldDefs);
  plain.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, plain.FieldDefs).Data;
  CreateClosed("P", plain);
  CreateClosed("T", ConstrainedDefinition());
  auto c = std::make_unique<TDataCursor>(db_);
  std::vector<uint8_t> rec;
  struct TCase { std::string table; std::string name; int32_t qty; int32_t id; uint16_t code; };
  for (const TCase& t : std::vector<TCase>{{"P", "", -1, 5, 0},
                                           {"T", "", 1, 0, TARN_REQDERR},
                                           {"T", "z", -1, 0, TARN_MINVALERR},
                                           {"T", "z", 11, 0, TARN_MAXVALERR},
                                           {"T", "z", 3, 0, 0},
                                           {"P", "", 20, 6, 0},
                                           {"T", "", 2, 0, TARN_REQDERR},
                                           {"T", "y", 4, 0, 0}}) {
    c->CloseCursor();
    c->SetTableName(t.table);
    c->OpenCursor();
    EXPECT_EQ(ErrorOf([&] { Add(*c, t.name, t.qty, t.id); }), t.code) << t.table << " " << t.name << " " << t.qty;
  }
  // The plain table took both records as given; the constrained one only the
  // two within bounds, with IDs from its autoinc counter and a GUID from
  // its Tag's default.
  struct TStored { std::string table; std::vector<std::vector<int32_t>> rows; };
  for (const TStored& t : std::vector<TStored>{{"P", {{5, -1}, {6, 20}}}, {"T", {{1, 3}, {2, 4}}}}) {
    c->CloseCursor();
    c->SetTableName(t.table);
    c->OpenCursor();
    rec.assign(c->GetRecordSize(), 0);
    std::vector<std::vector<int32_t>> rows;
    c->SetToBegin();
    while (c->GetNextRecord(rec.data()) == rrOk) {
      rows.push_back({IntOf(*c, rec, 1), IntOf(*c, rec, 3)});
      if (t.table == "T") {
        EXPECT_EQ(TextOf(*c, rec, 4).size(), 38u) << rows.back()[0];
      }
    }
    EXPECT_EQ(rows, t.rows) << t.table;
  }
}

// A modify is held to the same constraints, and a refused one leaves the
// files as they were.
TEST_F(CursorRecordTest, ModifyChecksConstraints) {
  CreateClosed("T", ConstrainedDefinition());
  auto c = Open("T");
  Add(*c, "x", 5, 1);
  struct TCase { std::string name; int32_t qty; uint16_t code; };
  std::vector<uint8_t> rec(c->GetRecordSize());
  for (const TCase& t : std::vector<TCase>{{"", 5, TARN_REQDERR}, {"z", -1, TARN_MINVALERR},
                                           {"z", 11, TARN_MAXVALERR}, {"z", 10, 0}}) {
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
    ASSERT_EQ(c->GetCurRecord(rec.data(), true), rrOk);
    c->SetFieldValue(2, rec.data(), t.name.c_str());
    c->SetFieldValue(3, rec.data(), &t.qty);
    const auto before = Files("T");
    EXPECT_EQ(ErrorOf([&] { c->ModifyRecord(rec.data()); }), t.code) << t.name << " " << t.qty;
    if (t.code == 0) continue;
    c->CancelRecord();
    EXPECT_EQ(Files("T"), before) << t.name << " " << t.qty;
  }
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(TextOf(*c, rec, 2), "z");
  EXPECT_EQ(IntOf(*c, rec, 3), 10);
}

TEST_F(CursorRecordTest, DuplicateKeyIsRefusedWithNothingChanged) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  Add(*c, "a", 1, 7);
  const auto before = Files("T");
  const int32_t count = c->GetTableRecordCount();
  try {
    Add(*c, "b", 2, 7);
    FAIL() << "no key violation";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_KEYVIOL);
    EXPECT_THAT(std::string(e.what()), HasSubstr("Duplicate key found in the index 'Primary' of the table 'T'"));
  }
  EXPECT_EQ(Files("T"), before);
  EXPECT_EQ(c->GetTableRecordCount(), count);
}

// The insert's own descent finds every key the index holds: first and last
// keys of leaves (the first ones are also separators above), the lowest and
// the highest; each refusal leaves the files as they were.
TEST_F(CursorRecordTest, EveryHeldKeyIsRefusedAcrossLeavesAndLevels) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 1200; ++i) ids.push_back(static_cast<int32_t>((i * 7919) % 100003));
  for (int32_t id : ids) Add(*c, "n", 1, id);
  const auto before = Files("T");
  for (std::size_t i = 0; i < ids.size(); i += 7) {
    EXPECT_EQ(ErrorOf([&] { Add(*c, "dup", 2, ids[i]); }), TARN_KEYVIOL) << ids[i];
  }
  for (int32_t id : {*std::min_element(ids.begin(), ids.end()), *std::max_element(ids.begin(), ids.end())})
    EXPECT_EQ(ErrorOf([&] { Add(*c, "dup", 2, id); }), TARN_KEYVIOL) << id;
  EXPECT_EQ(Files("T"), before);
  EXPECT_EQ(c->GetTableRecordCount(), static_cast<int32_t>(ids.size()));
  Add(*c, "new", 3, 100004);
  EXPECT_EQ(c->GetTableRecordCount(), static_cast<int32_t>(ids.size()) + 1);
}

// A modify moves the record's entry in every index whose key it changes and
// leaves the others as they were; bytes after a string's terminator are no
// part of its key; a modify onto another record's unique key is refused with
// nothing changed.
TEST_F(CursorRecordTest, ModifyKeepsEveryIndexInStep) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  struct TRow {
    int32_t id;
    std::string name;
    int32_t qty;
  };
  std::vector<TRow> model = {{1, "b", 10}, {2, "d", 20}, {3, "a", 30}};
  for (const TRow& r : model) Add(*c, r.name, r.qty, r.id);
  const uint32_t name_at = c->FindFieldDef("Name").Offset();
  struct TCase {
    const char* what;
    int32_t id, new_id;
    std::string new_name;
    int32_t new_qty;
    bool junk_after_name;
    int error;
  };
  const TCase cases[] = {
      {"quantity only", 2, 2, "d", 21, false, 0},
      {"name", 2, 2, "0", 21, false, 0},
      {"bytes after the name's end", 1, 1, "b", 10, true, 0},
      {"primary key", 3, 9, "a", 30, false, 0},
      {"name and key", 9, 4, "c", 31, false, 0},
      {"another record's key", 4, 1, "c", 31, false, TARN_KEYVIOL},
  };
  std::vector<uint8_t> rec(c->GetRecordSize());
  for (const TCase& t : cases) {
    c->SelectIndex(0);
    std::vector<uint8_t> key(c->GetRecordSize());
    c->SetFieldValue(1, key.data(), &t.id);
    ASSERT_TRUE(c->Find(key.data(), rec.data(), {})) << t.what;
    ASSERT_EQ(c->GetCurRecord(rec.data(), true), rrOk) << t.what;
    c->SetFieldValue(1, rec.data(), &t.new_id);
    c->SetFieldValue(2, rec.data(), t.new_name.c_str());
    c->SetFieldValue(3, rec.data(), &t.new_qty);
    if (t.junk_after_name) rec[name_at + 1 + t.new_name.size() + 2] = 'x';
    const auto before = Files("T");
    EXPECT_EQ(ErrorOf([&] { c->ModifyRecord(rec.data()); }), t.error) << t.what;
    if (t.error != 0) {
      c->CancelRecord();
      EXPECT_EQ(Files("T"), before) << t.what;
      continue;
    }
    for (TRow& r : model)
      if (r.id == t.id) r = {t.new_id, t.new_name, t.new_qty};
    for (uint8_t index : {0, 1}) {
      std::vector<TRow> expected = model;
      std::sort(expected.begin(), expected.end(), [&](const TRow& a, const TRow& b) {
        return index == 0 ? a.id < b.id : a.name < b.name;
      });
      c->SelectIndex(index);
      c->SetToBegin();
      std::vector<std::string> got, want;
      while (c->GetNextRecord(rec.data()) == rrOk)
        got.push_back(std::to_string(IntOf(*c, rec, 1)) + TextOf(*c, rec, 2) +
                      std::to_string(IntOf(*c, rec, 3)));
      for (const TRow& r : expected)
        want.push_back(std::to_string(r.id) + r.name + std::to_string(r.qty));
      EXPECT_EQ(got, want) << t.what << ", index " << int{index};
    }
  }
}

// A write tells the indexes whose key bytes changed from those that kept
// theirs by the record bytes the keys are built from: a change of any one
// byte of a key's field (its null flag, its first, middle or last byte, in
// fields of 5, 9 and 13 bytes) reaches that index, and a change of a field
// no index holds leaves every index as it was.  Every index is checked
// whole against the keys of the records as stored.
TEST_F(CursorRecordTest, AChangeOfAnyOneByteOfAKeysFieldReachesItsIndex) {
  namespace T = TEngineDataType;
  TTableDefinition def = MakeDefinition(
      {MakeField(1, "A", T::Integer), MakeField(2, "Q", T::Integer), MakeField(3, "B", T::LargeInt),
       MakeField(4, "R", T::Integer), MakeField(5, "S", T::String, 0, 12)},
      {{"ByB", {3}, false, false, {}, 0}, {"ByS", {5}, false, false, {}, 0}});
  def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
  CreateClosed("T", def);
  auto c = Open("T");
  constexpr int32_t kRows = 40;
  std::vector<uint8_t> rec(c->GetRecordSize());
  for (int32_t i = 1; i <= kRows; ++i) {
    const int32_t a = i * 1000;
    const int64_t b = int64_t{i % 7} * 0x0101010101010101LL;
    const std::string s = "s" + std::to_string(i % 5) + "abcdefgh";
    c->InitNewRecord(rec.data());
    c->SetFieldValue(1, rec.data(), &a);
    c->SetFieldValue(2, rec.data(), &i);
    c->SetFieldValue(3, rec.data(), &b);
    c->SetFieldValue(4, rec.data(), &i);
    c->SetFieldValue(5, rec.data(), s.c_str());
    c->AppendRecord(rec.data());
  }
  auto expect_indexes_in_step = [&](const std::string& what) {
    std::vector<std::vector<uint8_t>> records;
    c->SelectIndex(kPhysicalOrder);
    for (int32_t n = 1; n <= kRows; ++n) {
      c->GoToPhysicalRecord(n);
      ASSERT_EQ(c->GetCurRecord(rec.data(), false), rrOk) << what;
      records.push_back(rec);
    }
    for (uint8_t index : {0, 1, 2}) {
      c->SelectIndex(index);
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
      for (int32_t n = 1; n <= kRows; ++n) {
        std::vector<uint8_t> key(c->GetKeyLength());
        c->BuildKey(records[static_cast<std::size_t>(n - 1)].data(), key.data());
        expected.push_back({key, n});
      }
      std::sort(expected.begin(), expected.end(), [&](const auto& x, const auto& y) {
        return c->CompareKeys(x.first.data(), y.first.data(), c->GetKeyLength()) < 0;
      });
      EXPECT_EQ(TTreeChecker(*c).Check(expected), "") << what << ", index " << int{index};
    }
  };
  struct TField {
    int number;
    uint32_t bytes;  // the null flag and the value
  };
  int32_t n = 0;
  for (const TField& f : {TField{1, 5}, TField{3, 9}, TField{5, 13}, TField{2, 5}, TField{4, 5}}) {
    const uint32_t at = c->Table()->GetFieldDef(f.number)->Offset();
    for (uint32_t b = 0; b < f.bytes; ++b) {
      n = n % kRows + 1;
      c->SelectIndex(kPhysicalOrder);
      c->GoToPhysicalRecord(n);
      ASSERT_EQ(c->GetCurRecord(rec.data(), false), rrOk);
      ASSERT_EQ(c->GetCurRecord(rec.data(), true), rrOk);
      // The null flag goes from 1 to 0 or back; a value byte changes by its
      // top bit, which makes a key bigger or smaller.
      rec[at + b] ^= b == 0 ? 0x01 : 0x80;
      const std::string what = "field " + std::to_string(f.number) + " byte " + std::to_string(b);
      ASSERT_EQ(ErrorOf([&] { c->ModifyRecord(rec.data()); }), 0) << what;
      expect_indexes_in_step(what);
    }
  }
}

TEST_F(CursorRecordTest, FailedAppendLeavesFilesAndCountersAsBefore) {
  TTableDefinition def = PeopleDefinition();
  def.IndexDefs[2] = MakeIndex({"ByQty", {3}, false, false, {}, 0}, def.FieldDefs).Data;
  def.SecondaryIndexCount = 2;
  CreateClosed("T", def);
  TFailingCursor c(db_);
  c.SetTableName("T");
  c.OpenCursor();
  for (int i = 0; i < 30; ++i) Add(c, "n" + std::to_string(i), i);
  const auto before = Files("T");
  const int32_t count = c.GetTableRecordCount();
  c.calls = 0;
  c.fail_at = 3;  // primary and ByName are in, ByQty fails
  EXPECT_EQ(ErrorOf([&] { Add(c, "late", 5); }), TARN_INDEXCORRUPT);
  c.fail_at = 0;
  EXPECT_EQ(Files("T"), before);
  EXPECT_EQ(c.GetTableRecordCount(), count);
  Add(c, "after", 6);  // the table still takes records, under the next ID
  EXPECT_EQ(c.GetTableRecordCount(), count + 1);
}

TEST_F(CursorRecordTest, DeletedSlotsAreReused) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  for (const char* n : {"a", "b", "c"}) Add(*c, n, 1);
  std::vector<uint8_t> rec(c->GetRecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  const int32_t slot = c->GetPhysicalRecNo();
  c->DeleteRecord(rec.data());
  EXPECT_EQ(c->GetTableRecordCount(), 2);
  Add(*c, "d", 1);
  EXPECT_EQ(c->GetPhysicalRecNo(), slot);
  EXPECT_EQ(c->GetPhysicalRecordCount(), 3);
}

// Writes inside a transaction mark the table changed record by record (the
// flush after each writes nothing): another cursor of the table, in physical
// order and by an index, sees every append, change and delete at once; a
// rollback leaves the table as it was, and a commit keeps the writes for a
// reopened table.
TEST_F(CursorRecordTest, WritesInsideATransactionAreSeenAtOnceAndKeptOnlyByTheCommit) {
  CreateClosed("T", PeopleDefinition());
  auto writer = Open("T");
  auto by_slot = Open("T");
  by_slot->SelectIndex(kPhysicalOrder);
  auto by_name = Open("T");
  by_name->SelectIndex(1);
  auto names = [&](TDataCursor& c) {
    std::vector<std::string> out;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) out.push_back(TextOf(c, rec, 2) + ":" + std::to_string(IntOf(c, rec, 3)));
    return out;
  };
  using V = std::vector<std::string>;
  for (const char* n : {"b", "d"}) Add(*writer, n, 1);
  EXPECT_EQ(names(*by_slot), (V{"b:1", "d:1"}));
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    db_->StartTransaction(nullptr);
    Add(*writer, "c", 2);
    EXPECT_EQ(names(*by_slot), (V{"b:1", "d:1", "c:2"}));
    EXPECT_EQ(names(*by_name), (V{"b:1", "c:2", "d:1"}));
    std::vector<uint8_t> rec(writer->GetRecordSize());
    writer->SetToBegin();
    ASSERT_EQ(writer->GetNextRecord(rec.data()), rrOk);  // b, by ID
    ASSERT_EQ(writer->GetCurRecord(rec.data(), true), rrOk);
    const std::string renamed = "a";
    writer->SetFieldValue(2, rec.data(), renamed.c_str());
    writer->ModifyRecord(rec.data());
    EXPECT_EQ(names(*by_slot), (V{"a:1", "d:1", "c:2"}));
    EXPECT_EQ(names(*by_name), (V{"a:1", "c:2", "d:1"}));
    ASSERT_EQ(writer->GetNextRecord(rec.data()), rrOk);  // d
    writer->DeleteRecord(rec.data());
    EXPECT_EQ(names(*by_slot), (V{"a:1", "c:2"}));
    EXPECT_EQ(names(*by_name), (V{"a:1", "c:2"}));
    EXPECT_EQ(by_slot->GetRecordCount(), 2);
    if (commit)
      db_->CommitTransaction(false, true);
    else
      db_->RollbackTransaction();
    EXPECT_EQ(names(*by_slot), commit ? (V{"a:1", "c:2"}) : (V{"b:1", "d:1"}));
  }
  writer.reset();
  by_slot.reset();
  by_name.reset();
  auto reopened = Open("T");
  EXPECT_EQ(reopened->GetTableRecordCount(), 2);
  reopened->SelectIndex(1);
  EXPECT_EQ(names(*reopened), (V{"a:1", "c:2"}));
}

TEST_F(CursorRecordTest, BookmarkOfARecordAnotherSessionDeletedLandsOnTheNextKey) {
  CreateClosed("T", PeopleDefinition());
  TDataSession* other = NewSession();
  // Both sessions look for changes by others at every operation.
  session_->StrictChangeDetection = other->StrictChangeDetection = true;
  TDataDirectory* db2 = other->OpenDataDir("", dir_, {});
  auto a = Open("T");
  auto b = Open("T", db2);
  for (const char* n : {"a", "b", "c"}) Add(*a, n, 1);
  a->SelectIndex(1);
  std::vector<uint8_t> rec(a->GetRecordSize());
  a->SetToBegin();
  a->GetNextRecord(rec.data());
  a->GetNextRecord(rec.data());
  const std::vector<uint8_t> mark = a->GetBookmark();
  // b deletes "b" through its own session.
  b->SelectIndex(1);
  b->SetToBegin();
  std::vector<uint8_t> rb(b->GetRecordSize());
  b->GetNextRecord(rb.data());
  ASSERT_EQ(b->GetNextRecord(rb.data()), rrOk);
  ASSERT_EQ(TextOf(*b, rb, 2), "b");
  b->DeleteRecord(rb.data());
  EXPECT_FALSE(a->SetToBookmark(mark.data(), false));
  ASSERT_EQ(a->GetCurRecord(rec.data(), false), rrOk);
  EXPECT_EQ(TextOf(*a, rec, 2), "c");
}

TEST_F(CursorRecordTest, OptimisticModifyAfterAnotherChangeIsRefused) {
  CreateClosed("T", PeopleDefinition());
  session_->LockProtocol = TLockProtocol::Optimistic;
  TDataSession* other = NewSession();
  other->LockProtocol = TLockProtocol::Optimistic;
  session_->StrictChangeDetection = other->StrictChangeDetection = true;
  TDataDirectory* db2 = other->OpenDataDir("", dir_, {});
  auto a = Open("T");
  auto b = Open("T", db2);
  Add(*a, "a", 1);
  std::vector<uint8_t> ra(a->GetRecordSize()), rb(b->GetRecordSize());
  a->SetToBegin();
  ASSERT_EQ(a->GetNextRecord(ra.data()), rrOk);
  ASSERT_EQ(a->GetCurRecord(ra.data(), true), rrOk);
  b->SetToBegin();
  ASSERT_EQ(b->GetNextRecord(rb.data()), rrOk);
  ASSERT_EQ(b->GetCurRecord(rb.data(), true), rrOk);
  int32_t q = 5;
  b->SetFieldValue(3, rb.data(), &q);
  b->ModifyRecord(rb.data());
  q = 6;
  a->SetFieldValue(3, ra.data(), &q);
  EXPECT_EQ(ErrorOf([&] { a->ModifyRecord(ra.data()); }), TARN_KEYORRECDELETED);
}

// A cursor that edits a record and another cursor of the same session that
// changes it before the post.  Under the optimistic protocol the edit holds no
// lock: the change goes in and the post finds it (the copy the edit read is
// not the record as stored any more), so the record keeps the other cursor's
// value.  Under the pessimistic protocol the edit's lock refuses the other
// cursor's change, and the post goes in.
TEST_F(CursorRecordTest, PostAfterAnotherCursorChangedTheRecordIsRefused) {
  struct TCase {
    TLockProtocol protocol;
    int change_error, post_error;
    int32_t stored;
  };
  for (const TCase& t : {TCase{TLockProtocol::Pessimistic, TARN_RECLOCKFAILED, 0, 6},
                         TCase{TLockProtocol::Optimistic, 0, TARN_KEYORRECDELETED, 5}}) {
    const bool pessimistic = t.protocol == TLockProtocol::Pessimistic;
    SCOPED_TRACE(pessimistic ? "pessimistic" : "optimistic");
    const std::string name = pessimistic ? "P" : "O";
    CreateClosed(name, PeopleDefinition());
    session_->LockProtocol = t.protocol;
    auto a = Open(name);
    auto b = Open(name);
    Add(*a, "a", 1);
    std::vector<uint8_t> ra(a->GetRecordSize()), rb(b->GetRecordSize());
    a->SetToBegin();
    ASSERT_EQ(a->GetNextRecord(ra.data()), rrOk);
    ASSERT_EQ(a->GetCurRecord(ra.data(), true), rrOk);
    b->SetToBegin();
    ASSERT_EQ(b->GetNextRecord(rb.data()), rrOk);
    int32_t q = 5;
    b->SetFieldValue(3, rb.data(), &q);
    EXPECT_EQ(ErrorOf([&] { b->ModifyRecord(rb.data()); }), t.change_error);
    q = 6;
    a->SetFieldValue(3, ra.data(), &q);
    EXPECT_EQ(ErrorOf([&] { a->ModifyRecord(ra.data()); }), t.post_error);
    a->CancelRecord();
    EXPECT_FALSE(a->Table()->IsRecordLocked(a->GetPhysicalRecNo()));
    ASSERT_EQ(a->GetCurRecord(ra.data(), false), rrOk);
    EXPECT_EQ(IntOf(*a, ra, 3), t.stored);
  }
}

// An edit begun on a record found by its physical number checks the caller's
// buffer against the record as stored, as any edit does: with the record as
// read it locks it; with a buffer that never held it, or one read before
// another cursor changed the record, it fails with TARN_KEYORRECDELETED and
// leaves no lock.  Going to the record reads nothing into the buffer.
TEST_F(CursorRecordTest, EditAfterGoingToAPhysicalRecordChecksTheBufferAsRead) {
  enum class TBuffer { Read, NeverRead, ReadBeforeAChange };
  struct TCase {
    const char* name;
    TBuffer buffer;
    int error;
  };
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  auto changer = Open("T");
  for (const char* n : {"a", "b", "c"}) Add(*c, n, 1);
  c->SelectIndex(255);
  changer->SelectIndex(255);
  for (const TCase& t : {TCase{"read", TBuffer::Read, 0}, TCase{"never read", TBuffer::NeverRead, TARN_KEYORRECDELETED},
                         TCase{"read before a change", TBuffer::ReadBeforeAChange, TARN_KEYORRECDELETED}}) {
    SCOPED_TRACE(t.name);
    std::vector<uint8_t> rec(c->GetRecordSize(), 0);
    c->GoToPhysicalRecord(2);
    ASSERT_EQ(c->GetPhysicalRecNo(), 2);
    if (t.buffer != TBuffer::NeverRead) {
      ASSERT_EQ(c->GetCurRecord(rec.data(), false), rrOk);
    }
    if (t.buffer == TBuffer::ReadBeforeAChange) {
      std::vector<uint8_t> other(changer->GetRecordSize());
      changer->GoToPhysicalRecord(2);
      ASSERT_EQ(changer->GetCurRecord(other.data(), false), rrOk);
      const int32_t q = IntOf(*changer, other, 3) + 1;
      changer->SetFieldValue(3, other.data(), &q);
      changer->ModifyRecord(other.data());
      c->GoToPhysicalRecord(2);
    }
    EXPECT_EQ(ErrorOf([&] { c->GetCurRecord(rec.data(), true); }), t.error);
    EXPECT_EQ(c->Table()->IsRecordLocked(2), t.error == 0);
    c->CancelRecord();
    EXPECT_FALSE(c->Table()->IsRecordLocked(2));
  }
}

// The pessimistic edit of a session that watches for changes through the
// table read lock: the lock taken with the record lock is given back when the
// edit's read ends, so the post's write lock is not refused by our own read.
TEST_F(CursorRecordTest, PessimisticEditThenPostInANonStrictSession) {
  CreateClosed("T", PeopleDefinition());
  session_->StrictChangeDetection = false;
  const uint16_t retries = GetEngine().Settings.TableWriteLockRetryCount;
  GetEngine().Settings.TableWriteLockRetryCount = 2;
  auto a = Open("T");
  Add(*a, "a", 1);
  std::vector<uint8_t> ra(a->GetRecordSize());
  a->SetToBegin();
  ASSERT_EQ(a->GetNextRecord(ra.data()), rrOk);
  ASSERT_EQ(a->GetCurRecord(ra.data(), true), rrOk);
  int32_t q = 7;
  a->SetFieldValue(3, ra.data(), &q);
  EXPECT_EQ(ErrorOf([&] { a->ModifyRecord(ra.data()); }), 0);
  GetEngine().Settings.TableWriteLockRetryCount = retries;
  ASSERT_EQ(a->GetCurRecord(ra.data(), false), rrOk);
  int32_t stored = 0;
  a->GetFieldValue(3, ra.data(), &stored);
  EXPECT_EQ(stored, 7);
}

// Hides every record whose quantity is below a bound.
class TQtyFilter : public TCursorFilter {
 public:
  TQtyFilter(TDataCursor& c, int32_t bound) : c_(c), bound_(bound) {}
  bool Accepts(const uint8_t* record, int32_t) override {
    int32_t v = 0;
    c_.GetFieldValue(3, record, &v);
    return v >= bound_;
  }

 private:
  TDataCursor& c_;
  int32_t bound_;
};

TEST_F(CursorRecordTest, FilterHidingTheFirstEntriesOfLeavesStartsOnTheFirstVisible) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T", nullptr, true);
  // 1,024-byte pages of 5-byte keys: a few leaves; the first 200 are hidden.
  for (int i = 0; i < 400; ++i) Add(*c, "n", i);
  TCursorFilter* f = c->AddFilter(std::make_unique<TQtyFilter>(*c, 200));
  c->ActivateFilter(f);
  EXPECT_EQ(c->GetRecordCount(), 200);
  c->SetToBegin();
  std::vector<uint8_t> rec(c->GetRecordSize());
  ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(IntOf(*c, rec, 3), 200);
  int seen = 1;
  while (c->GetNextRecord(rec.data()) == rrOk) ++seen;
  EXPECT_EQ(seen, 200);
  c->DropFilter(f);
  EXPECT_EQ(c->GetRecordCount(), 400);
}

TEST_F(CursorRecordTest, RecordNumbersCostOneDescent) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T", nullptr, true);
  for (int i = 0; i < 20000; ++i) Add(*c, "n", i);
  c->FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
  int depth = 0;
  for (int32_t p = c->GetRootPage(); p != 0;) {
    TPage* page = nullptr;
    ASSERT_TRUE(c->GetIndexPage(p, page));
    ++depth;
    const int32_t next = page->IsLeaf() ? 0 : page->GetValue(1);
    c->ReleaseIndexPage(page);
    p = next;
  }
  ASSERT_GE(depth, 3);
  for (int32_t n : {1, 777, 12345, 20000}) {
    c->ResetPageReads();
    EXPECT_TRUE(c->SetToRecNo(n));
    EXPECT_EQ(c->GetRecNo(), n);
    EXPECT_LE(c->PageReads(), static_cast<uint32_t>(depth + 1)) << n;
    std::vector<uint8_t> rec(c->GetRecordSize());
    ASSERT_EQ(c->GetCurRecord(rec.data(), false), rrOk);
    EXPECT_EQ(IntOf(*c, rec, 3), n - 1);
  }
}

// An append that lands on its record stands where a key search for it
// stands: its rank in the active index, on its own record, through leaf
// splits, equal names (ordered by RecordID) and entries first in their leaf.
TEST_F(CursorRecordTest, AppendLandsOnTheNewRecordAtItsRank) {
  struct TCase { uint8_t index; const char* what; };
  for (const TCase& t : std::vector<TCase>{{0, "primary"}, {1, "ByName"}}) {
    const std::string table = std::string("T") + t.what;
    CreateClosed(table, PeopleDefinition());
    auto c = Open(table);
    c->SelectIndex(t.index);
    std::mt19937 rng(11 + t.index);
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    std::vector<uint8_t> rec(c->GetRecordSize());
    for (int i = 0; i < 1500; ++i) {
      const int32_t id = static_cast<int32_t>(rng() % 1000000) + 1;
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
      const std::string name(1 + rng() % 3, static_cast<char>('a' + rng() % 4));
      Add(*c, name, i, id);
      // Equal names are ordered by RecordID, which grows with each append.
      const int64_t below = t.index == 0
          ? std::count_if(ids.begin(), ids.end(), [&](int32_t v) { return v < id; })
          : std::count_if(names.begin(), names.end(), [&](const std::string& v) { return v <= name; });
      ids.push_back(id);
      names.push_back(name);
      ASSERT_EQ(c->GetRecNo(), below + 1) << t.what << " append " << i;
      ASSERT_EQ(c->GetCurRecord(rec.data(), false), rrOk);
      ASSERT_EQ(IntOf(*c, rec, 1), id) << t.what << " append " << i;
      ASSERT_FALSE(c->IsBOF() || c->IsEOF());
    }
    // The neighbours are those of the index order.
    c->SetToBegin();
    int64_t walked = 0;
    while (c->GetNextRecord(rec.data()) == rrOk) ++walked;
    EXPECT_EQ(walked, static_cast<int64_t>(ids.size()));
  }
}

// Without the unique check a unique index may hold a key several times: the
// append lands where a search for the key does, on the first equal entry.
TEST_F(CursorRecordTest, AppendWithoutTheUniqueCheckLandsWhereASearchDoes) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  for (int32_t id : {10, 20, 30}) Add(*c, "x", id, id);
  std::vector<uint8_t> rec(c->GetRecordSize()), key(c->GetKeyLength());
  for (int32_t qty = 1; qty <= 4; ++qty) {
    c->InitNewRecord(rec.data());
    const int32_t id = 20;
    c->SetFieldValue(1, rec.data(), &id);
    c->SetFieldValue(2, rec.data(), "y");
    c->SetFieldValue(3, rec.data(), &qty);
    c->AppendRecord(rec.data(), {.NoUniqueCheck = true});
    const int32_t landed_no = c->GetRecNo(), landed_record = c->GetPhysicalRecNo();
    c->BuildKey(rec.data(), key.data());
    ASSERT_TRUE(c->SearchKey(key.data(), true, false));
    EXPECT_EQ(landed_no, c->GetRecNo()) << qty;
    EXPECT_EQ(landed_record, c->GetPhysicalRecNo()) << qty;
  }
}

// An append given a record its bytes may come out as takes that record's
// hash only when its own stored bytes after the header are the same: a
// value that differs, or an autoinc value the append fills in, leaves the
// hash to be digested from the bytes as stored.
TEST_F(CursorRecordTest, AppendTakesTheHashOfARecordWithTheSameBytesOnly) {
  CreateClosed("T", PeopleDefinition());
  auto c = Open("T");
  const std::size_t stored = c->GetStoredRecordSize();
  struct TCase {
    const char* what;
    int32_t id;  // 0: null, filled by autoinc
    int32_t alike_qty;
    bool alike;  // a record is given
    bool takes;
  };
  const TCase cases[] = {
      {"same bytes", 10, 5, true, true},
      {"another quantity", 11, 6, true, false},
      {"id filled by autoinc", 0, 5, true, false},
      {"no record given", 13, 5, false, false},
  };
  std::vector<uint8_t> rec(c->GetRecordSize()), alike(c->GetRecordSize()), read(c->GetRecordSize());
  for (const TCase& t : cases) {
    c->InitNewRecord(rec.data());
    if (t.id != 0) c->SetFieldValue(1, rec.data(), &t.id);
    c->SetFieldValue(2, rec.data(), "same");
    const int32_t qty = 5;
    c->SetFieldValue(3, rec.data(), &qty);
    alike = rec;
    c->SetFieldValue(3, alike.data(), &t.alike_qty);
    // A hash no digest of these bytes gives: taking it is seen.
    std::fill(alike.begin() + kRecordHashOffset, alike.begin() + kRecordHashOffset + 16, uint8_t{0xAB});
    c->AppendRecord(rec.data(), {.PositionOnNew = true, .HashedAlike = t.alike ? alike.data() : nullptr});
    ASSERT_EQ(c->GetCurRecord(read.data(), false), rrOk) << t.what;
    EXPECT_EQ(IntOf(*c, read, 3), 5) << t.what;
    const TDigest digest = ComputeRecordHash({}, read.data(), static_cast<uint32_t>(stored), false);
    const bool took = std::equal(read.begin() + kRecordHashOffset, read.begin() + kRecordHashOffset + 16,
                                 alike.begin() + kRecordHashOffset);
    EXPECT_EQ(took, t.takes) << t.what;
    if (!t.takes) {
      EXPECT_TRUE(std::equal(digest.begin(), digest.end(), read.begin() + kRecordHashOffset)) << t.what;
    }
  }
}

// Modifies that put their hash off (a run of them, as an UPDATE's walk makes)
// leave every record with the digest of its bytes for whatever reads it
// next: another cursor, the writer's own read of the record or its second
// write of it, the commit; and a rollback leaves the table as it was.
TEST_F(CursorRecordTest, ModifiesThatPutTheirHashOffLeaveEachRecordItsOwnHash) {
  CreateClosed("T", PeopleDefinition());
  constexpr int32_t kRecords = 40;
  {
    auto c = Open("T");
    for (int32_t i = 1; i <= kRecords; ++i) Add(*c, "n" + std::to_string(i), i);
  }
  // Records whose hash is not the digest of their bytes, as `reader` reads them.
  auto wrong_hashes = [](TDataCursor& reader) {
    const uint32_t stored = static_cast<uint32_t>(reader.GetStoredRecordSize());
    std::vector<uint8_t> rec(reader.GetRecordSize());
    int32_t wrong = 0;
    reader.SetToBegin();
    while (reader.GetNextRecord(rec.data()) == rrOk) {
      const TDigest digest = ComputeRecordHash({}, rec.data(), stored, false);
      if (!std::equal(digest.begin(), digest.end(), rec.begin() + kRecordHashOffset)) ++wrong;
    }
    return wrong;
  };
  enum class TNext { OtherCursor, OwnRead, SecondWrite, Commit, Rollback };
  struct TCase {
    const char* what;
    int32_t records;  // modified, from the first on
    TNext next;
  };
  const TCase cases[] = {
      {"fewer than a run, then read by another cursor", 5, TNext::OtherCursor},
      {"a run and a half, then read by another cursor", 24, TNext::OtherCursor},
      {"the writer reads the last record it wrote", 7, TNext::OwnRead},
      {"the writer writes the last record again", 20, TNext::SecondWrite},
      {"committed", 33, TNext::Commit},
      {"rolled back", 21, TNext::Rollback},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    const std::vector<std::vector<uint8_t>> before = Files("T");
    auto writer = Open("T");
    writer->SelectIndex(kPhysicalOrder);
    auto reader = Open("T");
    reader->SelectIndex(kPhysicalOrder);
    db_->StartTransaction(nullptr);
    std::vector<uint8_t> rec(writer->GetRecordSize());
    writer->SetToBegin();
    for (int32_t i = 0; i < t.records; ++i) {
      ASSERT_EQ(writer->GetNextRecord(rec.data()), rrOk);
      ASSERT_EQ(writer->GetCurRecord(rec.data(), true), rrOk);
      const int32_t qty = IntOf(*writer, rec, 3) + 100;
      writer->SetFieldValue(3, rec.data(), &qty);
      writer->ModifyRecord(rec.data(), {.Reposition = false, .DeferHash = true});
    }
    switch (t.next) {
      case TNext::OtherCursor:
        EXPECT_EQ(wrong_hashes(*reader), 0);
        break;
      case TNext::OwnRead: {
        ASSERT_EQ(writer->GetCurRecord(rec.data(), false), rrOk);
        const TDigest digest = ComputeRecordHash({}, rec.data(), static_cast<uint32_t>(writer->GetStoredRecordSize()), false);
        EXPECT_TRUE(std::equal(digest.begin(), digest.end(), rec.begin() + kRecordHashOffset));
        EXPECT_EQ(wrong_hashes(*reader), 0);
        break;
      }
      case TNext::SecondWrite: {
        ASSERT_EQ(writer->GetCurRecord(rec.data(), false), rrOk);
        ASSERT_EQ(writer->GetCurRecord(rec.data(), true), rrOk);
        const int32_t qty = 7;
        writer->SetFieldValue(3, rec.data(), &qty);
        writer->ModifyRecord(rec.data(), {.Reposition = false, .DeferHash = true});
        EXPECT_EQ(wrong_hashes(*reader), 0);
        break;
      }
      case TNext::Commit:
        db_->CommitTransaction(false, true);
        EXPECT_FALSE(writer->Table()->HasPendingWrites());
        EXPECT_EQ(wrong_hashes(*reader), 0);
        break;
      case TNext::Rollback:
        db_->RollbackTransaction();
        EXPECT_FALSE(writer->Table()->HasPendingWrites());
        EXPECT_EQ(wrong_hashes(*reader), 0);
        break;
    }
    if (db_->InTransaction) db_->CommitTransaction(false, true);
    if (t.next == TNext::Rollback) {
      writer.reset();
      reader.reset();
      EXPECT_EQ(Files("T"), before);
    }
  }
  auto reopened = Open("T");
  EXPECT_EQ(wrong_hashes(*reopened), 0);
}

// A walk that edits the record it read and writes it in place: only for
// fields no key is built from, only in a transaction and on a copy still
// fresh; a write that may not go the lean way goes the general way.  Either
// way the table reads back, commits and verifies as after general modifies.
TEST_F(CursorRecordTest, InPlaceUpdatesWriteWhatGeneralModifiesWrite) {
  CreateClosed("T", PeopleDefinition());
  constexpr int32_t kRecords = 40;
  {
    auto c = Open("T");
    for (int32_t i = 1; i <= kRecords; ++i) Add(*c, "n" + std::to_string(i), i);
  }
  {
    auto writer = Open("T", nullptr, true);
    writer->SelectIndex(kPhysicalOrder);
    EXPECT_FALSE(writer->UpdatesInPlace({1})) << "the primary key's field";
    EXPECT_FALSE(writer->UpdatesInPlace({3, 2})) << "a secondary key's field";
    ASSERT_TRUE(writer->UpdatesInPlace({3}));
    std::vector<uint8_t> rec(writer->GetRecordSize());
    writer->SetToBegin();
    ASSERT_EQ(writer->GetNextRecord(rec.data()), rrOk);
    EXPECT_FALSE(writer->EditsInPlace()) << "outside a transaction";
    db_->StartTransaction(nullptr);
    int32_t edited_in_place = 0;
    for (int32_t i = 1; i <= kRecords; ++i) {
      if (i > 1) ASSERT_EQ(writer->GetNextRecord(rec.data()), rrOk);
      const bool in_place = writer->EditsInPlace();
      if (in_place) ++edited_in_place;
      else ASSERT_EQ(writer->GetCurRecord(rec.data(), true), rrOk);
      const int32_t qty = IntOf(*writer, rec, 3) + 100;
      writer->SetFieldValue(3, rec.data(), &qty);
      // Every fifth record's hash is asked for at once: the general way.
      const TDataCursor::TModifyOptions options{.Reposition = false, .DeferHash = i % 5 != 0};
      if (in_place) writer->ModifyInPlace(rec.data(), options);
      else writer->ModifyRecord(rec.data(), options);
    }
    EXPECT_EQ(edited_in_place, kRecords);
    db_->CommitTransaction(false, true);
  }
  auto reader = Open("T");
  std::vector<uint8_t> rec(reader->GetRecordSize());
  reader->SetToBegin();
  int32_t n = 0;
  while (reader->GetNextRecord(rec.data()) == rrOk) {
    ++n;
    const int32_t id = IntOf(*reader, rec, 1);
    EXPECT_EQ(IntOf(*reader, rec, 3), id + 100);
    const TDigest digest = ComputeRecordHash({}, rec.data(), static_cast<uint32_t>(reader->GetStoredRecordSize()), false);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), rec.begin() + kRecordHashOffset)) << id;
  }
  EXPECT_EQ(n, kRecords);
  // The names in index order, as they were.
  reader->SelectIndex(1);
  int32_t named = 0;
  reader->SetToBegin();
  while (reader->GetNextRecord(rec.data()) == rrOk) {
    ++named;
    EXPECT_EQ(TextOf(*reader, rec, 2), "n" + std::to_string(IntOf(*reader, rec, 1)));
  }
  EXPECT_EQ(named, kRecords);
  reader.reset();
  EXPECT_EQ(VerificationFindings(db_, "T"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarn::testing_support
