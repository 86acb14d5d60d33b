// Keys an append kept for its non-unique indexes, inserted as a sorted batch
// leaf by leaf, leave each index exactly as inserting the same keys one by
// one in the same order does: the same index file, byte for byte, a sound
// tree holding every record, and a table that verifies clean.  Long keys on
// small pages make the trees deep and split leaves and interior pages over
// and over within a batch; the plain, the packed and the descending index
// (whose keys do not order as bytes) each take part, kept by the writes of
// an own transaction without their journal or by journalled ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/table/cursor_test_support.h"
#include "db/table/put_off_keys.h"

namespace tarn::testing_support {
namespace {

// Inserts a batch the way single appends do, key after key.
class TKeyByKeyCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;
  void InsertSortedKeys(const TActiveIndex& index, const TKeptKey* keys, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) InsertIndexKey(index, keys[i].Key, keys[i].RecordNo);
  }
};

struct TSortedBatchCase {
  const char* what;
  int before;     // records appended one by one first
  int intervals;  // batches, one per commit
  int per_interval;
  // 0: random names; otherwise the name of record id is that of id mod
  // groups, so that each batch adds a row of keys (equal names in RecordID
  // order) at the end of every group, in the middle of the leaves.
  int groups = 0;
  // The appends' writes are journalled (a transaction of the caller's)
  // rather than the cursor's own unjournalled ones.
  bool journalled = false;
};

void PrintTo(const TSortedBatchCase& k, std::ostream* os) { *os << k.what; }

class BTreeSortedInsertTest : public TableFilesTest, public ::testing::WithParamInterface<TSortedBatchCase> {
 protected:
  static constexpr int kId = 1, kName = 2;

  // Names whose first 9 characters differ, 9 to 60 long, one in five the
  // same long name (a run of equal names that differ in their RecordID).
  static std::string NameOf(uint32_t value) {
    char head[16];
    if (value % 5 == 0) return "k50000000" + std::string(51, 'y');
    std::snprintf(head, sizeof head, "k%08u", value % 100000000u);
    return head + std::string(value / 100000000u, 'x');
  }

  void MakeTable(const std::string& name) {
    const std::vector<TFieldDescriptor> fields = {MakeField(kId, "ID", TEngineDataType::Integer),
                                                  MakeField(kName, "Name", TEngineDataType::String, 0, 64)};
    CreateClosed(name, MakeDefinition(fields, {{"ByName", {kName}, false, false, {}, 0},
                                              {"ByNamePacked", {kName}, false, false, {}, 3},
                                              {"ByNameDown", {kName}, false, false, {kName}, 0}}));
  }

  static void Append(TDataCursor& c, uint32_t value, int32_t id) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kId, rec.data(), &id);
    c.SetFieldValue(kName, rec.data(), NameOf(value).c_str());
    c.AppendRecord(rec.data(), {.PositionOnNew = false});
  }

  // Fills table `name` through cursor c: `before` records appended one by
  // one, then the batches, each kept by the appends of an own transaction
  // and inserted before its commit, as a statement's interval commits do.
  void Fill(TDataCursor& c, const std::string& name, const TSortedBatchCase& k) {
    std::mt19937 rng(20261216u);
    c.SetTableName(name);
    c.OpenCursor();
    int32_t id = 0;
    const auto value = [&](int32_t n) { return k.groups ? static_cast<uint32_t>(n % k.groups) + 1 : rng(); };
    for (int i = 0; i < k.before; ++i, ++id) Append(c, value(id + 1), id + 1);
    const std::vector<std::string> tables{name};
    db_->StartTransaction(&tables);
    ASSERT_TRUE(c.Table()->InTransaction());
    if (!k.journalled) c.Table()->SetUnjournalledWriter(&c);
    c.PutOffKeys(true);
    for (int b = 0; b < k.intervals; ++b) {
      for (int i = 0; i < k.per_interval; ++i, ++id) Append(c, value(id + 1), id + 1);
      EXPECT_EQ(c.PutOffKeyCount(), 3u * static_cast<std::size_t>(k.per_interval));
      c.InsertPutOffKeys();
      db_->CommitTransaction(false, false);
      c.SnapshotChangeCounts();
    }
    c.PutOffKeys(false);
    c.Table()->SetUnjournalledWriter(nullptr);
    db_->CommitTransaction(false, true);
    c.CloseCursor();
  }

  void Reopen() {
    sessions_.clear();
    EngineFiles().Clear();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  }

  // Every index of table `name` holds exactly its records, as a sound tree;
  // answers the greatest depth.
  std::size_t ExpectTreesHoldTheRecords(const std::string& name) {
    std::unique_ptr<TDataCursor> c = OpenTableCursor(db_, name, true);
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> images;
    std::vector<uint8_t> rec(c->GetRecordSize());
    c->SelectIndex(kPhysicalOrder);
    for (int32_t n = 1; n <= c->GetPhysicalRecordCount(); ++n) {
      c->GoToPhysicalRecord(n);
      EXPECT_EQ(c->GetCurRecord(rec.data(), false), rrOk) << n;
      images.push_back({rec, n});
    }
    std::size_t depth = 0;
    for (int index = 0; index <= 3; ++index) {
      SCOPED_TRACE(name + " index " + std::to_string(index));
      c->SetActiveIndex(static_cast<uint8_t>(index));
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
      for (auto& [image, n] : images) {
        std::vector<uint8_t> key(c->GetKeyLength());
        c->BuildKey(image.data(), key.data());
        expected.push_back({key, n});
      }
      std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return c->CompareKeys(a.first.data(), b.first.data(), c->GetKeyLength()) < 0;
      });
      TTreeChecker checker(*c);
      EXPECT_EQ(checker.Check(expected), "");
      depth = std::max(depth, checker.Depth());
    }
    c->CloseCursor();
    return depth;
  }
};

TEST_P(BTreeSortedInsertTest, ABatchInsertedLeafByLeafGivesTheIndexOfKeyByKeyInserts) {
  const TSortedBatchCase& k = GetParam();
  MakeTable("Batch");
  MakeTable("Single");
  {
    TDataCursor batch(db_);
    Fill(batch, "Batch", k);
    if (HasFatalFailure()) return;
    TKeyByKeyCursor single(db_);
    Fill(single, "Single", k);
    if (HasFatalFailure()) return;
  }
  Reopen();
  EXPECT_EQ(VerificationFindings(db_, "Batch"), std::vector<std::string>{});
  EXPECT_EQ(VerificationFindings(db_, "Single"), std::vector<std::string>{});
  Reopen();
  EXPECT_GE(ExpectTreesHoldTheRecords("Batch"), 3u);
  ExpectTreesHoldTheRecords("Single");
  Reopen();
  EXPECT_TRUE(ReadFile("Batch.idx") == ReadFile("Single.idx"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BTreeSortedInsertTest,
                         ::testing::Values(TSortedBatchCase{"into an empty index", 0, 1, 1200},
                                           TSortedBatchCase{"into a grown tree", 1200, 3, 400},
                                           TSortedBatchCase{"small batches", 800, 20, 25},
                                           TSortedBatchCase{"rows of keys in every group", 600, 6, 300, 37},
                                           TSortedBatchCase{"journalled writes", 600, 6, 300, 37, true}),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             if (*p != ' ') name += *p;
                           return name;
                         });

}  // namespace
}  // namespace tarn::testing_support
