// A walk in key order over a table filled in key order reads its leaves and
// its records in runs: far fewer reads than it steps over leaves.  A run of
// index pages also holds pages of the table's other indexes, which each walk
// then reads in its own key layout.  A change made between two steps of the
// walk, by another cursor of the session or by another session, shows at the
// next step although the walk had read the changed page ahead.  A walk over
// an index whose records lie in random order reads no runs past them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "db/engine/core/data_engine.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support::cursor_walk_ahead_test {
namespace {

// IDs 2, 4, ..., 2 x kRows; the names follow the IDs' order; Rank is a
// permutation of 1..kRows unrelated to it.
constexpr int32_t kRows = 4000;
constexpr int16_t kId = 1, kName = 2, kRank = 3;
constexpr uint8_t kByID = 1, kByName = 2, kByRank = 3;

std::string NameFor(int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "n%07d", id);
  return text;
}

class CursorWalkAheadTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    saved_index_ = GetEngine().Settings.MaxTableIndexBufferSize;
    saved_data_ = GetEngine().Settings.MaxTableDataBufferSize;
    // Room for every page of the table: a page read in keeps the form it was
    // given, for the walks after the first.
    GetEngine().Settings.MaxTableIndexBufferSize = 4 << 20;
    const std::vector<TFieldDescriptor> fields = {MakeField(kId, "ID", TEngineDataType::Integer),
                                                  MakeField(kName, "Name", TEngineDataType::String, 0, 20),
                                                  MakeField(kRank, "Rank", TEngineDataType::Integer)};
    CreateClosed("T", MakeDefinition(fields, {{"ByID", {kId}, true}, {"ByName", {kName}}, {"ByRank", {kRank}, true}}));
    auto c = Open(db_, kByID);
    for (int32_t i = 1; i <= kRows; ++i) Insert(*c, 2 * i, NameFor(2 * i), static_cast<int32_t>((i * 7919LL) % kRows) + 1);
  }
  void TearDown() override {
    GetEngine().Settings.MaxTableIndexBufferSize = saved_index_;
    GetEngine().Settings.MaxTableDataBufferSize = saved_data_;
    TableFilesTest::TearDown();
  }
  static std::unique_ptr<TDataCursor> Open(TDataDirectory* db, uint8_t index) {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName("T");
    c->OpenCursor();
    c->SelectIndex(index);
    return c;
  }
  void Insert(TDataCursor& c, int32_t id, const std::string& name, int32_t rank) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kId, rec.data(), &id);
    c.SetFieldValue(kName, rec.data(), name.c_str());
    c.SetFieldValue(kRank, rec.data(), &rank);
    c.AppendRecord(rec.data());
  }
  static void Delete(TDataCursor& c, int32_t id) {
    std::vector<uint8_t> key(c.GetRecordSize()), rec(c.GetRecordSize());
    c.SelectIndex(kByID);
    c.SetFieldValue(kId, key.data(), &id);
    ASSERT_TRUE(c.Find(key.data(), rec.data(), {}));
    c.DeleteRecord(rec.data());
  }
  // The IDs in the order a walk of the cursor's index shows them; each
  // record's name must be that of its ID.
  static std::vector<int32_t> Walk(TDataCursor& c) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      char name[24] = {};
      c.GetFieldValue(kId, rec.data(), &id);
      c.GetFieldValue(kName, rec.data(), name);
      EXPECT_EQ(std::string(name), NameFor(id));
      ids.push_back(id);
    }
    return ids;
  }
  static std::vector<int32_t> AllIds() {
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= kRows; ++i) ids.push_back(2 * i);
    return ids;
  }
  int32_t saved_index_ = 0;
  int32_t saved_data_ = 0;
};

TEST_F(CursorWalkAheadTest, AWalkInKeyOrderReadsItsLeavesAndRecordsInRunsAndEachIndexInItsLayout) {
  // Each index walked first with a cold cache (the table opened anew), then
  // the other one with the pages the first walk read ahead.
  for (const uint8_t first : {kByID, kByName}) {
    SCOPED_TRACE(first == kByID ? "by ID first" : "by name first");
    auto c = Open(db_, first);
    TDataTable* t = c->Table();
    const uint32_t index_reads = Index(t)->RunsRead, record_reads = Data(t)->RunsRead;
    c->ResetPageReads();
    EXPECT_EQ(Walk(*c), AllIds());
    // Every step to a leaf fetches it (a hit or a read); the descent a few.
    const uint32_t leaves = c->PageReads();
    ASSERT_GT(leaves, 40u);
    EXPECT_LE((Index(t)->RunsRead - index_reads) * 3, leaves);
    // A read per leaf of its records would make as many reads as leaves.
    EXPECT_LE((Data(t)->RunsRead - record_reads) * 4, leaves);
    c->SelectIndex(first == kByID ? kByName : kByID);
    EXPECT_EQ(Walk(*c), AllIds());
  }
}

TEST_F(CursorWalkAheadTest, AWalkSeesAChangeMadeBetweenTwoOfItsSteps) {
  struct TCase {
    const char* Writer;
    bool OtherSession;
  };
  // Room for every record.
  GetEngine().Settings.MaxTableDataBufferSize = 4 << 20;
  for (const TCase& tc : {TCase{"a cursor of the session", false}, TCase{"another session", true}}) {
    SCOPED_TRACE(tc.Writer);
    TDataDirectory* db = tc.OtherSession ? NewSession()->OpenDataDir("", dir_, {}) : db_;
    auto walker = Open(db_, kByID);
    auto writer = Open(db, kByID);
    // Every record cached first: the walk reads only index pages from the
    // file, so only they can show it the change.
    walker->SelectIndex(kPhysicalOrder);
    ASSERT_EQ(Walk(*walker).size(), static_cast<std::size_t>(kRows));
    walker->SelectIndex(kByID);
    // A leaf or two ahead of the walk when it reaches kRows: in pages it
    // read ahead, but not yet in the cache.
    const int32_t gone = kRows + 150, added = kRows + 121;
    std::vector<int32_t> expected;
    for (const int32_t id : AllIds()) {
      if (id == added + 1) expected.push_back(added);
      if (id != gone) expected.push_back(id);
    }
    std::vector<int32_t> seen;
    std::vector<uint8_t> rec(walker->GetRecordSize());
    walker->SetToBegin();
    while (walker->GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      walker->GetFieldValue(kId, rec.data(), &id);
      seen.push_back(id);
      if (id == kRows) {
        Insert(*writer, added, NameFor(added), kRows + 1);
        Delete(*writer, gone);
      }
    }
    EXPECT_EQ(seen, expected);
    // Put back for the next case.
    Delete(*writer, added);
    Insert(*writer, gone, NameFor(gone), kRows + 2);
  }
}

TEST_F(CursorWalkAheadTest, AWalkOverRecordsInRandomOrderReadsNoRunsPastThem) {
  auto c = Open(db_, kByRank);
  TDataTable* t = c->Table();
  const uint64_t bytes = Data(t)->BytesRead;
  const std::vector<int32_t> walked = Walk(*c);
  EXPECT_EQ(std::set<int32_t>(walked.begin(), walked.end()).size(), static_cast<std::size_t>(kRows));
  // About each record once (a record evicted and read again aside): runs
  // around them would read the table many times over.
  EXPECT_LE(Data(t)->BytesRead - bytes, 2ull * kRows * c->GetRecordSize());
}

}  // namespace
}  // namespace tarn::testing_support::cursor_walk_ahead_test
