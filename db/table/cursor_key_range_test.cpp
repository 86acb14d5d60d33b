// Collecting the entries of an index between two bounds over many leaves:
// the records found, as a set, in index order and taken from either end,
// are exactly those whose keys lie between the bounds, for bounds on a leaf's first or last entry,
// inside a leaf, before every key and past every key, inclusive or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/table/cursor_test_support.h"
#include "db/table/index_page.h"

namespace tarn::testing_support::cursor_key_range_test {
namespace {

constexpr int kGrp = 2;
constexpr int32_t kRows = 3000;

class CursorKeyRangeTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", TEngineDataType::Integer), MakeField(kGrp, "Grp", TEngineDataType::Integer)},
        {{"ByGrp", {kGrp}, false, false, {}, 0}});
    CreateClosed("T", def);
    c_ = OpenTableCursor(db_, "T", true);
    std::vector<uint8_t> rec(c_->GetRecordSize());
    for (int32_t i = 1; i <= kRows; ++i) {
      const int32_t grp = i * 7919 % 101;
      c_->InitNewRecord(rec.data());
      c_->SetFieldValue(1, rec.data(), &i);
      c_->SetFieldValue(kGrp, rec.data(), &grp);
      c_->AppendRecord(rec.data());
    }
    c_->SelectIndex(1);
    // The index order, from the records' keys sorted, not from a walk.
    std::vector<uint8_t> image(c_->GetRecordSize());
    for (int32_t n = 1; n <= kRows; ++n) {
      c_->SelectIndex(kPhysicalOrder);
      c_->GoToPhysicalRecord(n);
      ASSERT_EQ(c_->GetCurRecord(image.data(), false), rrOk);
      c_->SelectIndex(1);
      std::vector<uint8_t> key(c_->GetKeyLength());
      c_->BuildKey(image.data(), key.data());
      order_.push_back({key, n});
    }
    std::sort(order_.begin(), order_.end(), [this](const auto& a, const auto& b) {
      return c_->CompareKeys(a.first.data(), b.first.data(), c_->GetKeyLength()) < 0;
    });
  }
  void TearDown() override {
    c_.reset();
    TableFilesTest::TearDown();
  }
  // The index positions (0-based) of the first and last entry of each leaf.
  std::vector<std::size_t> LeafEdges() {
    std::vector<std::size_t> edges;
    TPage* p = nullptr;
    EXPECT_TRUE(c_->GetIndexPage(c_->GetRootPage(), p));
    while (!p->IsLeaf()) {
      const int32_t child = p->GetValue(1);
      c_->ReleaseIndexPage(p);
      EXPECT_TRUE(c_->GetIndexPage(child, p));
    }
    std::size_t at = 0;
    for (;;) {
      edges.push_back(at);
      at += p->GetKeyCount();
      edges.push_back(at - 1);
      const int32_t next = p->GetNextPage();
      c_->ReleaseIndexPage(p);
      if (next == 0) break;
      EXPECT_TRUE(c_->GetIndexPage(next, p));
    }
    EXPECT_EQ(at, order_.size());
    return edges;
  }
  // The records of positions first..last (inclusive), in index order.
  std::vector<int32_t> Between(std::ptrdiff_t first, std::ptrdiff_t last) const {
    std::vector<int32_t> r;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(first, 0);
         i <= last && i < static_cast<std::ptrdiff_t>(order_.size()); ++i)
      r.push_back(order_[static_cast<std::size_t>(i)].second);
    return r;
  }
  void ExpectCollected(const TDataCursor::TKeyBound& low, const TDataCursor::TKeyBound& high,
                       const std::vector<int32_t>& expected, const std::string& what) {
    std::vector<int32_t> records;
    c_->CollectKeyRangeRecords(low, high, records);
    EXPECT_EQ(records, expected) << what;
    TRecordsBitmap set;
    c_->CollectKeyRange(low, high, set);
    EXPECT_EQ(set.CountSet(), static_cast<int32_t>(expected.size())) << what;
    for (int32_t n : expected) EXPECT_TRUE(set.IsRecordSet(n)) << what << " record " << n;
    ExpectTaken(low, high, expected, what);
  }
  // Taking from either end offers the same entries' records, in index order
  // from that end, up to the one taken (the first offered, or one some
  // leaves on).
  void ExpectTaken(const TDataCursor::TKeyBound& low, const TDataCursor::TKeyBound& high,
                   const std::vector<int32_t>& expected, const std::string& what) {
    for (bool last : {false, true}) {
      std::vector<int32_t> order = expected;
      if (last) std::reverse(order.begin(), order.end());
      for (std::size_t k : {std::size_t{1}, std::size_t{150}}) {
        std::vector<int32_t> offered;
        const bool taken = c_->TakeFromKeyRange(low, high, last, [&](const uint8_t*, int32_t n) {
          offered.push_back(n);
          return offered.size() == k;
        });
        const std::vector<int32_t> first_k(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), k)));
        EXPECT_EQ(offered, first_k) << what << (last ? " from the high end" : " from the low end") << " taking " << k;
        EXPECT_EQ(taken, expected.size() >= k) << what;
      }
    }
  }

  std::unique_ptr<TDataCursor> c_;
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> order_;
};

TEST_F(CursorKeyRangeTest, BoundsOnAndBetweenLeafEdgesCollectExactlyTheEntriesBetweenThem) {
  std::vector<std::size_t> edges = LeafEdges();
  ASSERT_GE(edges.size(), 6u) << "the index should span several leaves";
  // Positions inside leaves too, and the ends of the index.
  for (std::size_t p : {std::size_t{1}, std::size_t{17}, order_.size() / 2 + 3, order_.size() - 2})
    edges.push_back(p);
  const uint16_t length = c_->GetKeyLength();
  for (std::size_t hi : edges) {
    const auto h = static_cast<std::ptrdiff_t>(hi);
    const uint8_t* high = order_[hi].first.data();
    const std::string at = "high at " + std::to_string(hi);
    ExpectCollected({}, {high, length, true}, Between(0, h), at + " inclusive");
    ExpectCollected({}, {high, length, false}, Between(0, h - 1), at + " exclusive");
    for (std::size_t lo : {std::size_t{0}, edges[1], edges[2], edges[edges.size() / 2], hi}) {
      const auto l = static_cast<std::ptrdiff_t>(lo);
      const uint8_t* low = order_[lo].first.data();
      ExpectCollected({low, length, true}, {high, length, true}, Between(l, h), at + " low at " + std::to_string(lo));
      ExpectCollected({low, length, false}, {high, length, false}, Between(l + 1, h - 1),
                      at + " low at " + std::to_string(lo) + " both exclusive");
    }
  }
  ExpectCollected({}, {}, Between(0, kRows), "no bounds");
}

TEST_F(CursorKeyRangeTest, BoundsOnAValuePrefixCollectThatValuesEntriesWhole) {
  // A bound of the value alone (its flag and bytes, without the RecordID) is
  // met by every entry of that value, which may span leaves.
  TRecordImage image(*c_);
  const uint16_t value_length = c_->PartialKeyLength(1, 0);
  for (int32_t g : {-1, 0, 1, 37, 50, 100, 101}) {
    image.SetInt(kGrp, g);
    const std::vector<uint8_t> key = image.Key();
    for (bool inclusive : {true, false}) {
      // The entries below the value (and of it), counted from the records.
      std::size_t below = 0, at = 0;
      for (int32_t i = 1; i <= kRows; ++i) {
        const int32_t grp = i * 7919 % 101;
        if (grp < g) ++below;
        if (grp == g) ++at;
      }
      const std::size_t upto = below + (inclusive ? at : 0);
      ExpectCollected({}, {key.data(), value_length, inclusive}, Between(0, static_cast<std::ptrdiff_t>(upto) - 1),
                      "grp " + std::to_string(g) + (inclusive ? " <=" : " <"));
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support::cursor_key_range_test
