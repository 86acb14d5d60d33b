// The bytes of index files built by record appends, modifies and deletes
// that split pages, borrow entries from the page on either side, merge into
// either side and collapse the root, on small pages with long keys (so a
// page holds a handful of entries and every rebalance runs many times).  The
// file's digest after each phase is the one this build's B-tree has always
// produced: any change to where entries go or how pages are reused shows as
// another digest.  The tree is checked against the records after each phase
// and the table verifies clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/engine/codec/digest.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

class BTreeRebalanceTest : public TableFilesTest {
 protected:
  static constexpr int kId = 1, kName = 2;

  // Names of 9 to 93 characters whose first 9 differ, and one in four one
  // of three long names: long keys, so about eight entries fill a 1 KB page
  // of the plain indexes, and packed leaves whose entries pack to anything
  // from a few bytes (a run of one name) to nearly their whole key.
  static std::string NameOf(uint32_t value) {
    char head[16];
    if (value % 4 == 0) {
      std::snprintf(head, sizeof head, "k%08u", (value / 4 % 3 + 1) * 25000000u);
      return head + std::string(81, 'x');
    }
    std::snprintf(head, sizeof head, "k%08u", value % 100000000u);
    return head + std::string(value / 100000000u * 2, 'x');
  }

  void MakeTable() {
    const std::vector<TFieldDescriptor> fields = {MakeField(kId, "ID", TEngineDataType::Integer),
                                                  MakeField(kName, "Name", TEngineDataType::String, 0, 96)};
    CreateClosed("T", MakeDefinition(fields, {{"ByName", {kName}, false, false, {}, 0},
                                              {"ByNamePacked", {kName}, false, false, {}, 3},
                                              {"ByNameDown", {kName}, false, false, {kName}, 0}}));
  }

  void Open() { cursor_ = OpenTableCursor(db_, "T", true); }
  void CloseAll() {
    if (cursor_) cursor_->CloseCursor();
    cursor_.reset();
    sessions_.clear();
    EngineFiles().Clear();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  }

  void Append(uint32_t value) {
    std::vector<uint8_t> rec(cursor_->GetRecordSize());
    cursor_->InitNewRecord(rec.data());
    const int32_t id = static_cast<int32_t>(value);
    cursor_->SetFieldValue(kId, rec.data(), &id);
    cursor_->SetFieldValue(kName, rec.data(), NameOf(value).c_str());
    // The new record may take a deleted one's slot: it says which it took.
    cursor_->AppendRecord(rec.data(), {.PositionOnNew = true});
    live_.push_back(cursor_->GetPhysicalRecNo());
  }
  // Takes live record i out of the list and stands on it.
  int32_t Take(std::size_t i) {
    const int32_t n = live_[i];
    live_[i] = live_.back();
    live_.pop_back();
    cursor_->GoToPhysicalRecord(n);
    return n;
  }
  void Delete(std::size_t i) {
    std::vector<uint8_t> rec(cursor_->GetRecordSize());
    const int32_t n = Take(i);
    ASSERT_EQ(cursor_->GetCurRecord(rec.data(), false), rrOk) << n;
    cursor_->DeleteRecord(rec.data(), false);
  }
  void Rename(std::size_t i, uint32_t value) {
    std::vector<uint8_t> rec(cursor_->GetRecordSize());
    const int32_t n = Take(i);
    ASSERT_EQ(cursor_->GetCurRecord(rec.data(), true), rrOk) << n;
    cursor_->SetFieldValue(kName, rec.data(), NameOf(value).c_str());
    cursor_->ModifyRecord(rec.data());
    live_.push_back(n);
  }

  // Every index holds exactly the live records, as a sound tree.
  void ExpectTreesHoldTheRecords() {
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> images;
    std::vector<uint8_t> rec(cursor_->GetRecordSize());
    cursor_->SelectIndex(kPhysicalOrder);
    for (const int32_t n : live_) {
      cursor_->GoToPhysicalRecord(n);
      ASSERT_EQ(cursor_->GetCurRecord(rec.data(), false), rrOk) << n;
      images.push_back({rec, n});
    }
    for (int index = 0; index <= 3; ++index) {
      SCOPED_TRACE("index " + std::to_string(index));
      cursor_->SetActiveIndex(static_cast<uint8_t>(index));
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
      for (auto& [image, n] : images) {
        std::vector<uint8_t> key(cursor_->GetKeyLength());
        cursor_->BuildKey(image.data(), key.data());
        expected.push_back({key, n});
      }
      std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return cursor_->CompareKeys(a.first.data(), b.first.data(), cursor_->GetKeyLength()) < 0;
      });
      TTreeChecker checker(*cursor_);
      EXPECT_EQ(checker.Check(expected), "");
      depth_ = std::max(depth_, checker.Depth());
    }
    cursor_->SelectIndex(kPhysicalOrder);
  }

  // Closes the table, verifies it and answers the index file's digest in hex.
  std::string IndexFileDigest() {
    CloseAll();
    EXPECT_EQ(VerificationFindings(db_, "T"), std::vector<std::string>{});
    CloseAll();
    const std::vector<uint8_t> bytes = ReadFile("T.idx");
    const TDigest digest = DigestBuffer(bytes.data(), bytes.size());
    std::string hex;
    char two[3];
    for (const uint8_t b : digest) {
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    return hex;
  }

  std::unique_ptr<TDataCursor> cursor_;
  std::vector<int32_t> live_;
  std::size_t depth_ = 0;
};

TEST_F(BTreeRebalanceTest, IndexFilesKeepTheirBytesThroughSplitsBorrowsAndMerges) {
  MakeTable();
  std::mt19937 rng(20261216u);
  struct TPhase {
    const char* what;
    int appends, renames, deletes_to;  // deletes until this many records live
    const char* digest;
  };
  // Random names everywhere: pages split in the middle and at both ends;
  // deletes empty leaves at random, so interior pages run short with and
  // without a left neighbour under their parent and borrow or merge on both
  // sides; the last phase drains every index until it has no root.
  const TPhase phases[] = {
      {"fill", 1500, 0, 1500, "97682e39b29dd9b74d2d8c0e411a2dca"},
      {"thin out", 0, 0, 450, "dcc7f477d725d275ea86f44c029a00fa"},
      {"refill and rename", 700, 300, 1150, "6e88cb2185ca1f50271adaecdabe2ff2"},
      {"drain", 0, 200, 0, "2c4c533941edb5509c254c611f843279"},
  };
  for (const TPhase& phase : phases) {
    SCOPED_TRACE(phase.what);
    Open();
    for (int i = 0; i < phase.appends; ++i) Append(rng());
    cursor_->SelectIndex(kPhysicalOrder);
    for (int k = 0; k < phase.renames; ++k) {
      const std::size_t which = rng() % live_.size();
      Rename(which, rng());
      if (HasFatalFailure()) return;
    }
    while (live_.size() > static_cast<std::size_t>(phase.deletes_to)) {
      Delete(rng() % live_.size());
      if (HasFatalFailure()) return;
    }
    ExpectTreesHoldTheRecords();
    EXPECT_EQ(IndexFileDigest(), phase.digest);
  }
  EXPECT_GE(depth_, 4u);
}

}  // namespace
}  // namespace tarn::testing_support
