// The index cache keeps a B-tree's interior pages ahead of its leaves: a walk
// over many more leaves than the cache holds leaves the root and the interior
// pages cached, so the next descent reads only its leaf from the disk.  A
// commit that leaves its transaction open (a statement's interval commit)
// keeps the index pages it wrote cached, clean, up to the transaction's
// budget: the next interval's inserts into the same leaves read nothing back,
// however small the cache, and the transaction's end trims it again.
#include <gtest/gtest.h>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_directory.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support::index_cache_policy_test {
namespace {

// IDs 1..kRows under a unique index with 1,024-byte pages, in the smallest
// index cache: hundreds of leaves under a few interior pages, far more leaves
// than the cache holds.
constexpr int32_t kRows = 20000;

// A table T of IDs under a unique index with 1,024-byte pages, in an index
// cache of the bytes SetUpWithCache is given.
class SmallIndexCacheTest : public TableFilesTest {
 protected:
  void SetUpWithCache(int32_t cache_bytes) {
    TableFilesTest::SetUp();
    saved_size_ = GetEngine().Settings.MaxTableIndexBufferSize;
    GetEngine().Settings.MaxTableIndexBufferSize = cache_bytes;
    const std::vector<TFieldDescriptor> fields = {MakeField(1, "ID", TEngineDataType::Integer),
                                                  MakeField(2, "Name", TEngineDataType::String, 0, 20)};
    CreateClosed("T", MakeDefinition(fields, {{"ByID", {1}, true}}));
    c_ = std::make_unique<TDataCursor>(db_);
    c_->SetTableName("T");
    c_->OpenCursor();
  }
  void TearDown() override {
    c_.reset();
    GetEngine().Settings.MaxTableIndexBufferSize = saved_size_;
    TableFilesTest::TearDown();
  }
  void Append(int32_t id) {
    std::vector<uint8_t> rec(c_->GetRecordSize());
    c_->InitNewRecord(rec.data());
    c_->SetFieldValue(1, rec.data(), &id);
    c_->SetFieldValue(2, rec.data(), ("r" + std::to_string(id)).c_str());
    c_->AppendRecord(rec.data());
  }
  std::unique_ptr<TDataCursor> c_;
  uint32_t saved_size_ = 0;
};

class IndexCachePolicyTest : public SmallIndexCacheTest {
 protected:
  void SetUp() override {
    SetUpWithCache(32768);
    c_->SelectIndex(1);
    for (int32_t id = 1; id <= kRows; ++id) Append(id);
  }
  // Reads of the index file a look-up of id costs; the record found must be id's.
  uint32_t IndexReadsOfFind(int32_t id) {
    TIndexFile& index = *Index(c_->Table());
    const uint32_t before = index.RunsRead;
    std::vector<uint8_t> key(c_->GetRecordSize()), rec(c_->GetRecordSize());
    c_->SetFieldValue(1, key.data(), &id);
    EXPECT_TRUE(c_->Find(key.data(), rec.data(), {})) << id;
    int32_t got = 0;
    c_->GetFieldValue(1, rec.data(), &got);
    EXPECT_EQ(got, id);
    return index.RunsRead - before;
  }
};

TEST_F(IndexCachePolicyTest, ADescentAfterALongLeafWalkReadsOnlyItsLeaf) {
  TIndexFile& index = *Index(c_->Table());
  // The tree has interior pages below its root, and far more pages than the
  // cache holds.
  TPage* root = nullptr;
  ASSERT_TRUE(c_->GetIndexPage(c_->GetRootPage(), root));
  const uint8_t root_kind = root->GetKind();
  const int32_t child = root->GetValue(1);
  c_->ReleaseIndexPage(root);
  ASSERT_EQ(root_kind, pkRootInterior);
  TPage* below = nullptr;
  ASSERT_TRUE(c_->GetIndexPage(child, below));
  const uint8_t below_kind = below->GetKind();
  c_->ReleaseIndexPage(below);
  ASSERT_EQ(below_kind, pkInterior);
  ASSERT_GT(index.GetBlockCount(), 4 * index.CacheCapacity());

  // A walk of every leaf in key order, then a look-up at the far end from the
  // walk's last leaf: only that look-up's leaf is missing.
  std::vector<uint8_t> rec(c_->GetRecordSize());
  c_->SetToBegin();
  int32_t walked = 0;
  while (c_->GetNextRecord(rec.data()) == rrOk) ++walked;
  ASSERT_EQ(walked, kRows);
  EXPECT_EQ(IndexReadsOfFind(1), 1u);
  EXPECT_EQ(IndexReadsOfFind(kRows / 2), 1u);
  // The leaves still make room for one another: a leaf read a moment ago is
  // found in the cache.
  EXPECT_EQ(IndexReadsOfFind(kRows / 2 + 1), 0u);
}

// Keys 1..2 * kHalf: the even ones before the interval commit, the odd ones
// after it, each odd key going into a leaf the first half filled.
constexpr int32_t kHalf = 3000;

// Eight 1,024-byte pages: far fewer than the leaves of the keys.
class IntervalCommitCacheTest : public SmallIndexCacheTest {
 protected:
  void SetUp() override { SetUpWithCache(8 * 1024); }
};

TEST_F(IntervalCommitCacheTest, TheNextIntervalReadsNoIndexPageTheLastOneWrote) {
  TIndexFile& index = *Index(c_->Table());
  const std::vector<std::string> tables{"T"};
  db_->StartTransaction(&tables);
  for (int32_t id = 2; id <= 2 * kHalf; id += 2) Append(id);
  db_->CommitTransaction(false, false);
  ASSERT_GT(index.BufferCount(), 8u * 4);
  const uint32_t runs = index.RunsRead;
  for (int32_t id = 1; id < 2 * kHalf; id += 2) Append(id);
  EXPECT_EQ(index.RunsRead, runs);
  db_->CommitTransaction(false, true);
  EXPECT_LE(index.BufferCount(), 8u);
  // Every key is there, in order.
  c_->SelectIndex(1);
  std::vector<uint8_t> rec(c_->GetRecordSize());
  c_->SetToBegin();
  int32_t expected = 1;
  while (c_->GetNextRecord(rec.data()) == rrOk) {
    int32_t id = 0;
    c_->GetFieldValue(1, rec.data(), &id);
    ASSERT_EQ(id, expected);
    ++expected;
  }
  EXPECT_EQ(expected, 2 * kHalf + 1);
}

}  // namespace
}  // namespace tarn::testing_support::index_cache_policy_test
