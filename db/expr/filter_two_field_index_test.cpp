// A value of one column ANDed with a condition on another, where an index
// is led by those two columns and no index by the second alone: the filter
// shows exactly the records the same filter shows evaluated record by
// record on a copy of the table without secondary indexes, and builds its
// set from the index entries without testing a record.  Random rows with
// NULLs, duplicates, empty texts, case variants and an accent; second key fields
// ascending and descending, integer and text, case-sensitive and not;
// locales 0 and 1033 (whose prefix compares read the index's keys instead).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "db/expr/expression_filter.h"
#include "db/table/cursor_test_support.h"

namespace tarn::filter_two_field_index_test {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

constexpr int kID = 1, kA = 2, kB = 3, kC = 4, kS = 5;

class FilterTwoFieldIndexTest : public TableFilesTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    std::vector<TFieldDescriptor> fields = {MakeField(kID, "ID", T::Integer, T::SubTypeAutoInc),
                                            MakeField(kA, "A", T::Integer), MakeField(kB, "B", T::Integer),
                                            MakeField(kC, "C", T::SmallInt), MakeField(kS, "S", T::String, 0, 8)};
    TTableDefinition indexed = MakeDefinition(fields,
                                              {{"ByAB", {kA, kB}, false, false, {}, 0},
                                               {"ByCBDown", {kC, kB}, false, false, {kB}, 0},
                                               {"ByAS", {kA, kS}, false, false, {}, 0},
                                               {"BySA", {kS, kA}, false, false, {kS}, 0},
                                               {"ByCSNoCase", {kC, kS}, false, true, {}, 0}},
                                              1024, GetParam());
    indexed.IndexDefs[0] = MakeIndex({"", {kID}, true, false, {}, 0}, indexed.FieldDefs).Data;
    TTableDefinition plain = MakeDefinition(fields, {}, 1024, GetParam());
    plain.IndexDefs[0] = indexed.IndexDefs[0];
    CreateClosed("Indexed", indexed);
    CreateClosed("Plain", plain);
    indexed_ = Open("Indexed");
    plain_ = Open("Plain");
    for (int i = 0; i < 1500; ++i) {
      std::vector<uint8_t> rec = RandomRecord(*indexed_);
      std::vector<uint8_t> copy = rec;
      indexed_->AppendRecord(rec.data());
      plain_->AppendRecord(copy.data());
    }
  }
  void TearDown() override {
    indexed_.reset();
    plain_.reset();
    TableFilesTest::TearDown();
  }
  std::unique_ptr<TDataCursor> Open(const std::string& name) {
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName(name);
    c->OpenCursor();
    return c;
  }
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  std::vector<uint8_t> RandomRecord(TDataCursor& c) {
    static const char* const kTexts[] = {"ab", "Ab", "AB", "abc", "a", "b", "B", "\341b", "", "zz"};
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    const int32_t a = Pick(4);
    c.SetFieldValue(kA, rec.data(), Pick(12) == 0 ? nullptr : &a);
    const int32_t b = Pick(9) - 4;
    c.SetFieldValue(kB, rec.data(), Pick(10) == 0 ? nullptr : &b);
    const int16_t cc = static_cast<int16_t>(Pick(3));
    c.SetFieldValue(kC, rec.data(), Pick(15) == 0 ? nullptr : &cc);
    const int s = Pick(12);
    c.SetFieldValue(kS, rec.data(), s < 10 ? kTexts[s] : nullptr);
    return rec;
  }
  static std::vector<int32_t> Visible(TDataCursor& c) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      c.GetFieldValue(kID, rec.data(), &id);
      ids.push_back(id);
    }
    return ids;
  }

  // The filter shows on the indexed table what it shows on the plain one,
  // where every record is tested; with no_reads, the indexed table's set is
  // built without testing a record.
  void ExpectAsRecordByRecord(const char* text, bool case_insensitive, bool no_reads) {
    TExpressionFilterOptions options;
    options.CaseInsensitive = case_insensitive;
    options.Costs = false;
    TCursorFilter* on_index = AddExpressionFilter(*indexed_, text, options);
    TCursorFilter* on_records = AddExpressionFilter(*plain_, text, options);
    indexed_->ResetRecordsEvaluated();
    indexed_->ActivateFilter(on_index);
    if (no_reads) {
      EXPECT_EQ(indexed_->RecordsEvaluated(), 0u);
    }
    plain_->ActivateFilter(on_records);
    const std::vector<int32_t> expected = Visible(*plain_);
    EXPECT_EQ(Visible(*indexed_), expected);
    EXPECT_EQ(indexed_->GetRecordCount(), static_cast<int32_t>(expected.size()));
    indexed_->DropFilter(on_index);
    plain_->DropFilter(on_records);
  }

  std::mt19937 random_{20261217};
  std::unique_ptr<TDataCursor> indexed_;
  std::unique_ptr<TDataCursor> plain_;
};

struct TPairCase {
  const char* Text;
  bool CaseInsensitive;
};

const TPairCase kPairCases[] = {
    {"A = 1 AND B = 3", false},
    {"A = 1 AND B <> 3", false},
    {"A = 2 AND B > 1", false},
    {"A = 2 AND B >= 1", false},
    {"A = 0 AND B < -1", false},
    {"A = 0 AND B <= -1", false},
    {"A = 3 AND B BETWEEN -2 AND 2", false},
    {"A = 3 AND B NOT BETWEEN -2 AND 2", false},
    {"A = 3 AND B BETWEEN 2 AND -2", false},
    {"A = 1 AND B = NULL", false},
    {"A = 1 AND B <> NULL", false},
    {"B > 0 AND A = 2", false},
    {"A = 9 AND B > 0", false},
    // The second field descending.
    {"C = 1 AND B > 1", false},
    {"C = 2 AND B <= 0", false},
    {"C = 0 AND B BETWEEN -1 AND 3", false},
    {"C = 0 AND B <> 2", false},
    // Texts: the second field, the first (descending), and a prefix.
    {"A = 2 AND S = 'Ab'", false},
    {"A = 2 AND S > 'a'", false},
    {"A = 2 AND S < 'b'", false},
    {"A = 2 AND S = ''", false},
    {"A = 2 AND S <> ''", false},
    {"A = 1 AND S = 'a*'", false},
    {"A = 1 AND S BETWEEN 'a' AND 'b'", false},
    {"A = 3 AND S = 'ab'", false},
    {"S = 'ab' AND A > 1", false},
    {"S = '' AND A <> 2", false},
    {"C = 1 AND UPPER(S) = UPPER('ab')", false},
    {"C = 2 AND S = 'AB'", true},
};

TEST_P(FilterTwoFieldIndexTest, AnsweredFromTheEntriesAsRecordByRecord) {
  for (const TPairCase& c : kPairCases) {
    SCOPED_TRACE(c.Text);
    // Under a collation locale a prefix compare is left to the records.
    ExpectAsRecordByRecord(c.Text, c.CaseInsensitive, GetParam() == 0 || !std::strchr(c.Text, '*'));
  }
}

// Forms the pair does not answer still show what record by record shows.
TEST_P(FilterTwoFieldIndexTest, OtherFormsStayWithTheRecords) {
  for (const char* text : {"A = NULL AND B = 1", "A = 1 AND B IN (1, 2)", "A > 1 AND B = 2", "B = 1 AND C = 1 AND A = 2",
                           "A = 1 AND C = 1"}) {
    SCOPED_TRACE(text);
    ExpectAsRecordByRecord(text, false, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterTwoFieldIndexTest, ::testing::Values(0, 1033));

}  // namespace
}  // namespace tarn::filter_two_field_index_test
