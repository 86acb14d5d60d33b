// The keys a record append puts into every index while the cursor stays on
// its own active index: each index's tree (order, separators, counts, links)
// after appends through two sessions whose cursors have different active
// indexes, with splits on small pages; unique keys refused on an index that
// is not the active one; the active index and position kept by an append
// that does not land; a verification and a reopened table agreeing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

using TKeyEntry = std::pair<std::vector<uint8_t>, int32_t>;

// Fields: 1 ID INTEGER (unique primary key), 2 Grp INTEGER (ByGrp,
// non-unique), 3 Name VARCHAR(12) (ByName, unique, case-insensitive).
TTableDefinition GroupsDefinition() {
  TTableDefinition def = MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer),
                                         MakeField(2, "Grp", TEngineDataType::Integer),
                                         MakeField(3, "Name", TEngineDataType::String, 0, 12)},
                                        {{"ByGrp", {2}, false, false, {}, 0}, {"ByName", {3}, true, true, {}, 0}},
                                        1024);
  def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
  return def;
}

struct TGroupRow {
  int32_t Id;
  int32_t Grp;
  std::string Name;
};

class RecordWriteKeysTest : public TableFilesTest {
 public:
  std::unique_ptr<TDataCursor> Open(TDataDirectory* db, uint8_t index, const std::string& name = "T") {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName(name);
    c->OpenCursor();
    c->SelectIndex(index);
    return c;
  }
  static void Append(TDataCursor& c, const TGroupRow& row, bool land = true) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(1, rec.data(), &row.Id);
    c.SetFieldValue(2, rec.data(), &row.Grp);
    c.SetFieldValue(3, rec.data(), row.Name.c_str());
    TDataCursor::TAppendOptions options;
    options.PositionOnNew = land;
    c.AppendRecord(rec.data(), options);
  }
  // The entries index slot `index` must hold for the rows appended in this
  // order (no deletes: row i went into slot i + 1 with RecordID i + 1): each
  // row's key built with that index made active (the key build the appends'
  // own does not use), with its record number, in key order.
  static std::vector<TKeyEntry> ExpectedEntries(TDataCursor& c, uint8_t index, const std::vector<TGroupRow>& rows) {
    c.SelectIndex(index);
    std::vector<TKeyEntry> entries;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int32_t n = static_cast<int32_t>(i) + 1;
      TRecordImage image(c);
      image.SetRecordID(n).SetInt(1, rows[i].Id).SetInt(2, rows[i].Grp).SetText(3, rows[i].Name);
      entries.push_back({image.Key(), n});
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const TKeyEntry& a, const TKeyEntry& b) {
      return c.CompareKeys(a.first.data(), b.first.data(), c.GetKeyLength()) < 0;
    });
    return entries;
  }
  // The rows in the order of index `index` as a walk reads them.
  static std::vector<int32_t> IdsInOrder(TDataCursor& c, uint8_t index) {
    c.SelectIndex(index);
    c.SetToBegin();
    std::vector<int32_t> ids;
    std::vector<uint8_t> rec(c.GetRecordSize());
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      c.GetFieldValue(1, rec.data(), &id);
      ids.push_back(id);
    }
    return ids;
  }
};

// The model's ids in the order of each index (ByName compares names without
// case; they are all lower case here).
std::vector<int32_t> GroupRowOrder(std::vector<TGroupRow> rows, uint8_t index) {
  std::stable_sort(rows.begin(), rows.end(), [&](const TGroupRow& a, const TGroupRow& b) {
    if (index == 0) return a.Id < b.Id;
    if (index == 1) return a.Grp < b.Grp;
    return a.Name < b.Name;
  });
  std::vector<int32_t> ids;
  for (const TGroupRow& r : rows) ids.push_back(r.Id);
  return ids;
}

TEST_F(RecordWriteKeysTest, AppendsThroughTwoSessionsKeepEveryIndexWhateverIsActive) {
  // The two cursors' active indexes: each index is the active one of some
  // cursor, and of none (physical order), while the other indexes take keys.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 1}, {2, kPhysicalOrder}, {1, 2}};
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE("active " + std::to_string(first) + " and " + std::to_string(second));
    const std::string table = "T" + std::to_string(first);
    CreateClosed(table, GroupsDefinition());
    TDataDirectory* other = NewSession()->OpenDataDir("", dir_, {});
    std::vector<TGroupRow> model;
    {
      auto a = Open(db_, first, table);
      auto b = Open(other, second, table);
      // Ids and names out of order, many rows per group: every index splits.
      for (int32_t i = 0; i < 700; ++i) {
        const int32_t id = (i * 7919) % 701 + 1;
        const TGroupRow row{id, (id * 37) % 23, "n" + std::to_string(100000 + (id * 613) % 997)};
        Append(i % 3 == 0 ? *b : *a, row, i % 2 == 0);
        model.push_back(row);
      }
      // The cursors still show their own indexes.
      EXPECT_EQ(a->GetActiveIndex(), first);
      EXPECT_EQ(b->GetActiveIndex(), second);
    }
    // Cursors opened afresh in each session find every index whole.
    {
      auto a = Open(db_, 0, table);
      auto b = Open(other, 0, table);
      for (uint8_t index : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE("index " + std::to_string(index));
        const std::vector<TKeyEntry> expected = ExpectedEntries(*a, index, model);
        TTreeChecker checker(*a);
        EXPECT_EQ(checker.Check(expected), "");
        EXPECT_GE(checker.Depth(), 2u);
        EXPECT_EQ(a->GetRecordCount(), static_cast<int32_t>(model.size()));
        EXPECT_EQ(IdsInOrder(*b, index), GroupRowOrder(model, index));
      }
    }
    EXPECT_EQ(VerificationFindings(db_, table), std::vector<std::string>{});
    // Reopened, every index reads the rows in its order.
    auto c = Open(db_, 0, table);
    for (uint8_t index : {uint8_t{0}, uint8_t{1}, uint8_t{2}})
      EXPECT_EQ(IdsInOrder(*c, index), GroupRowOrder(model, index)) << "index " << int{index};
  }
}

TEST_F(RecordWriteKeysTest, UniqueKeyOfAnIndexNotActiveIsRefusedAfterSplits) {
  CreateClosed("T", GroupsDefinition());
  const uint8_t actives[] = {1, 2, kPhysicalOrder};
  auto c = Open(db_, 1);
  std::vector<TGroupRow> model;
  for (int32_t id = 1; id <= 300; ++id) {
    model.push_back({id, id % 5, "n" + std::to_string(1000 + id)});
    Append(*c, model.back());
  }
  const auto before = std::vector<std::vector<uint8_t>>{ReadFile("T.dat"), ReadFile("T.idx")};
  c.reset();
  for (uint8_t active : actives) {
    SCOPED_TRACE("active " + std::to_string(active));
    c = Open(db_, active);
    // Every name held, as it is and in upper case: the first key of every
    // leaf (a separator above it) among them.
    for (const TGroupRow& row : model) {
      std::string upper = row.Name;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      for (const std::string& name : {row.Name, upper}) {
        ASSERT_EQ(ErrorOf([&] { Append(*c, {row.Id + 1000, 1, name}); }), TARN_KEYVIOL) << name;
      }
      // A duplicate of the primary key is refused too, after the other
      // indexes' keys went in: those are taken back with it.
      ASSERT_EQ(ErrorOf([&] { Append(*c, {row.Id, 1, "x" + row.Name}); }), TARN_KEYVIOL) << row.Id;
    }
    EXPECT_EQ(c->GetRecordCount(), 300);
    EXPECT_EQ(c->GetActiveIndex(), active);
    c.reset();
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{ReadFile("T.dat"), ReadFile("T.idx")}), before);
  }
  EXPECT_EQ(VerificationFindings(db_, "T"), std::vector<std::string>{});
}

TEST_F(RecordWriteKeysTest, AppendThatDoesNotLandKeepsIndexAndPosition) {
  CreateClosed("T", GroupsDefinition());
  auto c = Open(db_, 1);
  for (int32_t id = 1; id <= 200; ++id) Append(*c, {id, id % 7, "n" + std::to_string(id)});
  // On the 50th row of ByGrp.
  c->SetToBegin();
  std::vector<uint8_t> rec(c->GetRecordSize()), now(c->GetRecordSize());
  for (int i = 0; i < 50; ++i) ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  const int32_t physical = c->GetPhysicalRecNo();
  const std::vector<uint8_t> bookmark = c->GetBookmark();
  // Rows that sort before and after it in every index.
  Append(*c, {0, 0, "a"}, false);
  Append(*c, {1000, 6, "z"}, false);
  EXPECT_EQ(c->GetActiveIndex(), 1);
  EXPECT_EQ(c->GetActiveIndexName(), "ByGrp");
  EXPECT_EQ(c->GetPhysicalRecNo(), physical);
  EXPECT_EQ(c->GetBookmark(), bookmark);
  ASSERT_EQ(c->GetCurRecord(now.data(), false), rrOk);
  EXPECT_EQ(now, rec);
  // Brought up to date, as a statement does after its appends, the cursor
  // counts them and stays on its record; the walk goes on in ByGrp order.
  c->Resync();
  EXPECT_EQ(c->GetRecordCount(), 202);
  EXPECT_EQ(c->GetPhysicalRecNo(), physical);
  int32_t grp = 0, next_grp = 0;
  c->GetFieldValue(2, rec.data(), &grp);
  ASSERT_EQ(c->GetNextRecord(now.data()), rrOk);
  c->GetFieldValue(2, now.data(), &next_grp);
  EXPECT_GE(next_grp, grp);
}

}  // namespace
}  // namespace tarn::testing_support
