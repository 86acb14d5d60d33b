// The index cache keeps a B-tree's interior pages ahead of its leaves: a walk
// over many more leaves than the cache holds leaves the root and the interior
// pages cached, so the next descent reads only its leaf from the disk.
#include <gtest/gtest.h>

#include "db/engine/core/data_engine.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support::index_cache_policy_test {
namespace {

// IDs 1..kRows under a unique index with 1,024-byte pages, in the smallest
// index cache: hundreds of leaves under a few interior pages, far more leaves
// than the cache holds.
constexpr int32_t kRows = 20000;

class IndexCachePolicyTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    saved_size_ = GetEngine().Settings.MaxTableIndexBufferSize;
    GetEngine().Settings.MaxTableIndexBufferSize = 32768;
    const std::vector<TFieldDescriptor> fields = {MakeField(1, "ID", TEngineDataType::Integer),
                                                  MakeField(2, "Name", TEngineDataType::String, 0, 20)};
    CreateClosed("T", MakeDefinition(fields, {{"ByID", {1}, true}}));
    c_ = std::make_unique<TDataCursor>(db_);
    c_->SetTableName("T");
    c_->OpenCursor();
    c_->SelectIndex(1);
    std::vector<uint8_t> rec(c_->GetRecordSize());
    for (int32_t id = 1; id <= kRows; ++id) {
      c_->InitNewRecord(rec.data());
      c_->SetFieldValue(1, rec.data(), &id);
      c_->SetFieldValue(2, rec.data(), ("r" + std::to_string(id)).c_str());
      c_->AppendRecord(rec.data());
    }
  }
  void TearDown() override {
    c_.reset();
    GetEngine().Settings.MaxTableIndexBufferSize = saved_size_;
    TableFilesTest::TearDown();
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
  std::unique_ptr<TDataCursor> c_;
  uint32_t saved_size_ = 0;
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

}  // namespace
}  // namespace tarn::testing_support::index_cache_policy_test
