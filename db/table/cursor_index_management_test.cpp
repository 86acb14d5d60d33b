// Adding and deleting indexes: unique builds over duplicate values with and
// without a data-lost handler, a stopped build that leaves the files as they
// were, the default primary index after deleting a user-defined one, and an
// index file rebuilt at open.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

class CursorIndexTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    CreateClosed("T", MakeDefinition({MakeField(1, "Name", T::String, 0, 20), MakeField(2, "Qty", T::Integer)},
                                     {{"ByQty", {2}, false, false, {}, 0}}));
    auto c = OpenCursor();
    for (const auto& [name, qty] : std::vector<std::pair<std::string, int32_t>>{
             {"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}, {"a", 5}})
      Append(*c, name, qty);
  }
  static void Append(TDataCursor& c, const std::string& name, int32_t qty) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetFieldValue(1, rec.data(), name.c_str());
    c.SetFieldValue(2, rec.data(), &qty);
    c.AppendRecord(rec.data());
  }
  static TIndexDescriptor ByName() {
    TIndexDescriptor d;
    d.SetName("ByName");
    d.SetFieldNumber(1, 1);
    return d;
  }
  std::unique_ptr<TDataCursor> OpenCursor() {
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName("T");
    c->Exclusive = true;
    c->OpenCursor();
    return c;
  }
  static TIndexDescriptor UniqueOnName() {
    TIndexDescriptor d;
    d.SetName("UName");
    d.SetFieldNumber(1, 1);
    d.Data[TIndexDescriptor::kUnique] = 1;
    return d;
  }
  std::vector<std::vector<uint8_t>> Files() { return {ReadFile("T.dat"), ReadFile("T.idx")}; }
  static std::vector<int32_t> Quantities(TDataCursor& c) {
    std::vector<int32_t> out;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t q = 0;
      c.GetFieldValue(2, rec.data(), &q);
      out.push_back(q);
    }
    return out;
  }
};

TEST_F(CursorIndexTest, UniqueBuildOverDuplicatesAsksAndRemovesOnlyWhenItGoesOn) {
  struct TCase {
    std::string what;
    bool handler;
    bool go_on;
    bool stop_asking;
    uint16_t code;
    int calls;
    std::vector<int32_t> left;  // quantities in primary order afterwards
    bool files_unchanged;
  };
  const std::vector<TCase> cases = {
      {"no handler", false, false, false, TARN_KEYVIOL, 0, {1, 2, 3, 4, 5}, true},
      {"handler stops", true, false, false, 0, 1, {1, 2, 3, 4, 5}, true},
      {"handler goes on", true, true, false, 0, 2, {1, 2, 4}, false},
      {"stop asking after the first", true, true, true, 0, 1, {1, 2, 4}, false},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    const auto before = Files();
    int calls = 0;
    {
      auto c = OpenCursor();
      if (t.handler) {
        c->SetDataLostHandler([&](int cause, const std::string& context, bool& stop_asking, bool& go_on) {
          ++calls;
          EXPECT_EQ(cause, 1);
          EXPECT_NE(context.find("Duplicate key found in the index 'UName'"), std::string::npos) << context;
          stop_asking = t.stop_asking;
          go_on = t.go_on;
        });
      }
      EXPECT_EQ(ErrorOf([&] { c->AddSecondaryIndex(UniqueOnName()); }), t.code);
      EXPECT_EQ(calls, t.calls);
      EXPECT_EQ(Quantities(*c), t.left);
      EXPECT_EQ(c->GetIndexCount(), t.code == 0 && t.go_on ? 2 : 1);
      if (t.code == 0 && t.go_on) {
        c->SetIndexName("UName");
        EXPECT_EQ(Quantities(*c), (std::vector<int32_t>{1, 2, 4}));
      }
    }
    EXPECT_EQ(Files() == before, t.files_unchanged);
  }
}

// A build stopped part way (here by its progress handler, after the first
// key) takes back the new index: the table keeps its indexes and records,
// and the cursor goes on writing and can build the index again.
TEST_F(CursorIndexTest, ABuildThatFailsPartWayLeavesTheTableAsItWasAndWritable) {
  const auto before = Files();
  {
    auto c = OpenCursor();
    int reports = 0;
    bool fail = true;
    c->SetProgressHandler([&](int) {
      ++reports;
      if (fail) throw std::runtime_error("stopped");
    });
    EXPECT_THROW(c->AddSecondaryIndex(ByName()), std::runtime_error);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(c->GetIndexCount(), 1);
    EXPECT_FALSE(c->IndexExists("ByName"));
    EXPECT_EQ(Quantities(*c), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    c->SetIndexName("ByQty");
    EXPECT_EQ(Quantities(*c), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    c->SetIndexName("");
  }
  EXPECT_TRUE(Files() == before);
  auto c = OpenCursor();
  Append(*c, "b", 6);
  c->AddSecondaryIndex(ByName());
  c->SetIndexName("ByName");
  EXPECT_EQ(Quantities(*c), (std::vector<int32_t>{1, 3, 5, 2, 6, 4}));
}

TEST_F(CursorIndexTest, DeletingTheUserPrimaryIndexRestoresTheDefaultOne) {
  auto c = OpenCursor();
  TIndexDescriptor primary;
  primary.SetFieldNumber(1, 2);
  primary.Data[TIndexDescriptor::kFieldDescending] = 1;  // Qty descending
  c->AddPrimaryIndex(primary);
  EXPECT_FALSE(c->Table()->HasDefaultPrimaryIndex());
  EXPECT_EQ(Quantities(*c), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  c->DeleteIndex("");
  EXPECT_TRUE(c->Table()->HasDefaultPrimaryIndex());
  EXPECT_EQ(c->GetRecordCount(), 5);
  EXPECT_EQ(Quantities(*c), (std::vector<int32_t>{1, 2, 3, 4, 5}));  // RecordID order
  EXPECT_EQ(ErrorOf([&] { c->DeleteIndex("Nope"); }), TARN_INVALIDINDEXNAME);
  c->DeleteIndex("ByQty");
  EXPECT_EQ(c->GetIndexCount(), 0);
}

TEST_F(CursorIndexTest, MissingIndexFileIsRebuiltAtOpen) {
  std::filesystem::remove(Path("T.idx"));
  auto c = OpenCursor();
  EXPECT_EQ(c->GetRecordCount(), 5);
  EXPECT_EQ(Quantities(*c), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  TTreeChecker checker(*c);
  c->SetActiveIndex(0);
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
  for (int32_t id = 1; id <= 5; ++id) {
    TRecordImage r(*c);
    r.SetRecordID(id);
    expected.push_back({r.Key(), id});
  }
  EXPECT_EQ(checker.Check(expected), "");
}

// A record write finds the indexes whose keys it changes from each index's
// state as the cursor last loaded it, and passes them all over when no byte
// any key is built from changed (the byte ranges kept from the definitions):
// after the slot's index is replaced, neither the state nor the ranges kept
// for the old one may decide for the new one.
TEST_F(CursorIndexTest, ModifyUpdatesTheKeysOfIndexesAsNowDefined) {
  struct TCase {
    std::string what;
    bool replace;  // ByQty replaced by ByName (on Name) in its slot first
    std::string name;
    int32_t qty;
    std::vector<int32_t> order;  // quantities in the secondary index's order
  };
  const std::vector<TCase> cases = {
      {"ByQty kept, Qty changed", false, "a", 9, {1, 2, 4, 5, 6, 9}},
      {"ByQty kept, Name changed", false, "z", 3, {1, 2, 3, 4, 5, 6}},
      {"ByName in its slot, Name changed", true, "z", 3, {1, 5, 2, 6, 4, 3}},
      {"ByName in its slot, Qty changed", true, "a", 9, {1, 9, 5, 2, 6, 4}},
  };
  // Writes name and qty into the record whose Qty is was, found in physical order.
  auto modify = [](TDataCursor& c, int32_t was, const std::string& name, int32_t qty) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SelectIndex(kPhysicalOrder);
    c.SetToBegin();
    bool found = false;
    while (!found && c.GetNextRecord(rec.data()) == rrOk) {
      int32_t q = 0;
      c.GetFieldValue(2, rec.data(), &q);
      found = q == was;
    }
    ASSERT_TRUE(found);
    c.SetFieldValue(1, rec.data(), name.c_str());
    c.SetFieldValue(2, rec.data(), &qty);
    c.ModifyRecord(rec.data());
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    auto c = OpenCursor();
    // The append switches to every index, so the cursor keeps each one's
    // state; a write that changes no key under ByQty takes the key ranges.
    Append(*c, "d", 6);
    modify(*c, 4, "e", 4);
    std::string secondary = "ByQty";
    if (t.replace) {
      c->DeleteIndex("ByQty");
      c->AddSecondaryIndex(ByName());
      secondary = "ByName";
    }
    modify(*c, 3, t.name, t.qty);
    c->SetIndexName(secondary);
    EXPECT_EQ(Quantities(*c), t.order);
    c->SetIndexName("");
    std::vector<int32_t> primary = {1, 2, t.qty, 4, 5, 6};
    EXPECT_EQ(Quantities(*c), primary);
    c->CloseCursor();
    // The files hold the same keys: a fresh cursor walks them alike.
    auto reopened = OpenCursor();
    reopened->SetIndexName(secondary);
    EXPECT_EQ(Quantities(*reopened), t.order);
  }
}

}  // namespace
}  // namespace tarn::testing_support
