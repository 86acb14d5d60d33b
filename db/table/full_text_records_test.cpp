// Full-text keys of whole records: string and MEMO fields on add, change,
// delete, rebuild and verification.
#include "db/table/full_text_records.h"

#include "db/table/blob_field_ref.h"
#include "db/table/blob_test_support.h"
#include "db/table/full_text_test_support.h"

namespace tarn::full_text_records_test {
namespace {

using namespace testing_support;

class FullTextRecordsTest : public BlobTableTest {
 public:
  void SetName(std::vector<uint8_t>& r, const char* text) {
    const TFieldDescriptor& f = fields_[kName - 1];
    std::memset(&r[f.Offset()], 0, f.PhysicalSize() + 1u);
    if (!text) return;
    r[f.Offset()] = 1;
    std::memcpy(&r[f.Offset() + 1], text, std::strlen(text));
  }
  void SetMemo(std::vector<uint8_t>& r, const std::string& text) {
    blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Write, true, false);
    blobs_->TruncateBlob(kMemo, r.data(), 0, true);
    Put(r, kMemo, 0, text);
  }
  std::vector<std::string> Keys() { return index.Words(); }

  TTextIndexWordSplitter splitter{"T", 0, TTextIndexParams::EngineDefaults()};
  FakeTextIndex index;
  TTextIndexWordKeys words{splitter, index};
  std::unique_ptr<TTextIndexRecords> records;
  void SetUp() override {
    BlobTableTest::SetUp();
    // Indexed: Name and Notes (Packed is a plain BLOB: never indexed).
    records = std::make_unique<TTextIndexRecords>(
        words, std::vector<TFieldDescriptor>{fields_[kName - 1], fields_[kMemo - 1], fields_[kPacked - 1]},
        *blobs_);
  }
};

TEST_F(FullTextRecordsTest, KeysFollowTheRecordThroughItsLife) {
  std::vector<uint8_t> r = Record(1, 5);
  SetName(r, "red blue");
  SetMemo(r, "alpha beta");
  blobs_->OpenBlob(kPacked, r.data(), TBlobMode::Write, true, false);
  Put(r, kPacked, 0, "packed words");
  records->AddRecord(r.data(), 1);
  Post(r);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"ALPHA/5", "BETA/5", "BLUE/5", "RED/5"}));  // Notes (2) before Name (4)
  const std::vector<uint8_t> stored = host_->stored[1];

  // A change of the string and the MEMO touches only the changed words.
  std::vector<uint8_t> changed = r;
  SetName(changed, "blue green");
  SetMemo(changed, "beta gamma");
  index.log.clear();
  EXPECT_TRUE(records->UpdateRecord(changed.data(), stored.data(), 1));
  EXPECT_EQ(index.log, (std::vector<std::string>{"-RED/5", "+GREEN/5", "-ALPHA/5", "+GAMMA/5"}));
  Post(changed);

  // A post that does not write the MEMO leaves its keys alone.
  blobs_->FreeAllBlobs(true);
  std::vector<uint8_t> name_only = host_->stored[1];
  SetName(name_only, nullptr);
  index.log.clear();
  EXPECT_TRUE(records->UpdateRecord(name_only.data(), host_->stored[1].data(), 1));
  EXPECT_EQ(index.log, (std::vector<std::string>{"-BLUE/5", "-GREEN/5"}));
  Post(name_only);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"BETA/5", "GAMMA/5"}));
  EXPECT_FALSE(records->UpdateRecord(name_only.data(), host_->stored[1].data(), 1));

  // Rebuild reads the MEMO from the BLOB file; verification finds every key.
  index.keys.clear();
  const std::vector<uint8_t> image = host_->stored[1];
  records->RebuildRecord(image.data(), record_size_, 1);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"BETA/5", "GAMMA/5"}));
  EXPECT_TRUE(records->CheckRecord(image.data(), record_size_, 1));
  EXPECT_FALSE(records->CheckRecord(image.data(), record_size_, 2));
  EXPECT_EQ(blobs_->Count(), 0u);  // the BLOBs read were freed again

  // Deleting empties the BLOBs first, so the stored words are what goes.
  std::vector<uint8_t> doomed = host_->stored[1];
  SetName(doomed, "last words");
  records->AddRecord(doomed.data(), 1);  // only the string: no MEMO written
  blobs_->EmptyRecordBlobs(doomed.data());
  records->DeleteRecord(doomed.data());
  EXPECT_TRUE(index.keys.empty());
}

TEST_F(FullTextRecordsTest, ANewRecordIdMovesEveryKey) {
  std::vector<uint8_t> r = Record(3, 8);
  SetName(r, "one two");
  records->AddRecord(r.data(), 3);
  std::vector<uint8_t> renumbered = r;
  PutLE32(&renumbered[kRecordIDOffset], 9);
  EXPECT_TRUE(records->UpdateRecord(renumbered.data(), r.data(), 3));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"ONE/9", "TWO/9"}));
}

}  // namespace
}  // namespace tarn::full_text_records_test
