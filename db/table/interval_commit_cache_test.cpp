// A commit that leaves its transaction open (a statement's interval commit)
// keeps the index pages it wrote cached, clean, up to the transaction's
// budget: the next interval's inserts into the same leaves read nothing back
// from the file, however small the index cache.  The transaction's end
// trims the cache to its size again.
#include <gtest/gtest.h>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_directory.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support::interval_commit_cache_test {
namespace {

// Keys 1..2 * kHalf: the even ones before the interval commit, the odd ones
// after it, each odd key going into a leaf the first half filled.
constexpr int32_t kHalf = 3000;

class IntervalCommitCacheTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    saved_size_ = GetEngine().Settings.MaxTableIndexBufferSize;
    // Eight 1,024-byte pages: far fewer than the leaves of the keys.
    GetEngine().Settings.MaxTableIndexBufferSize = 8 * 1024;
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
}  // namespace tarn::testing_support::interval_commit_cache_test
