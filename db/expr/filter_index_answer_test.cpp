// Filters answered from index key ranges show exactly the records the same
// filter shows, evaluated record by record, on a copy of the table without
// secondary indexes: random rows with NULLs, empty texts, duplicates and case
// variants (and accents, which locale 1033 ignores); ascending, descending and case-insensitive indexes; locales 0 and
// 1033.  The sets stay equal while records are appended, changed and deleted
// through the filtered cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "db/engine/text/user_format_text.h"
#include "db/expr/exp_tree.h"
#include "db/expr/expression_filter.h"
#include "db/expr/filter_conditions.h"
#include "db/table/cursor_test_support.h"

namespace tarn::filter_index_answer_test {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

constexpr int kID = 1, kName = 2, kQty = 3, kDay = 4, kGrp = 5, kFlag = 6;

std::vector<TFieldDescriptor> Fields() {
  return {MakeField(kID, "ID", T::Integer, T::SubTypeAutoInc), MakeField(kName, "Name", T::String, 0, 12),
          MakeField(kQty, "Qty", T::Integer),                  MakeField(kDay, "D", T::Date),
          MakeField(kGrp, "Grp", T::SmallInt),                 MakeField(kFlag, "Flag", T::Boolean)};
}

class FilterIndexAnswerTest : public TableFilesTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    const int32_t locale = GetParam();
    std::vector<TFieldDescriptor> fields = Fields();
    TTableDefinition indexed = MakeDefinition(fields,
                                              {{"ByName", {kName}, false, false, {}, 0},
                                               {"ByNameCI", {kName}, false, true, {}, 0},
                                               {"ByQtyDown", {kQty}, false, false, {kQty}, 0},
                                               {"ByDay", {kDay}, false, false, {}, 3},
                                               {"ByGrpQty", {kGrp, kQty}, false, false, {kGrp}, 0},
                                               {"ByFlag", {kFlag}, false, false, {}, 0}},
                                              1024, locale);
    indexed.IndexDefs[0] = MakeIndex({"", {kID}, true, false, {}, 0}, indexed.FieldDefs).Data;
    TTableDefinition plain = MakeDefinition(fields, {}, 1024, locale);
    plain.IndexDefs[0] = indexed.IndexDefs[0];
    CreateClosed("Indexed", indexed);
    CreateClosed("Plain", plain);
    indexed_ = OpenCursor("Indexed");
    plain_ = OpenCursor("Plain");
    char day[kDefaultValueTextSize] = "2001-01-01";
    ASSERT_TRUE(ParseCanonicalDateTimeValue(day, T::Date));
    std::memcpy(&base_day_, day, sizeof base_day_);
    for (int i = 0; i < 400; ++i) AppendRandom();
  }
  void TearDown() override {
    indexed_.reset();
    plain_.reset();
    TableFilesTest::TearDown();
  }
  // The walk of WalkThatChangesItsRecordsShowsOnlyWhatPasses in the order of
  // the given index.
  void WalkChangingItsRecords(uint8_t order);
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& name) {
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName(name);
    c->OpenCursor();
    return c;
  }

  // One random record image for either table (same layout).
  std::vector<uint8_t> RandomRecord(TDataCursor& c) {
    static const char* const kNames[] = {"Smith", "smith", "SMITH", "Smythe", "Sm", "sm", "S", "Sm ith",
                                         "Brown", "brown", "Baker", "a", "B", "Zed", "Sm\xEDth", "\xC9mile",
                                         "emile", "Smi"};
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    const int name = Pick(22);
    if (name < 18) c.SetFieldValue(kName, rec.data(), kNames[name]);
    else if (name < 20) c.SetFieldValue(kName, rec.data(), "");
    else c.SetFieldValue(kName, rec.data(), nullptr);
    const int32_t qty = Pick(13) - 6;
    c.SetFieldValue(kQty, rec.data(), qty == 6 ? nullptr : &qty);
    const int32_t day = base_day_ + Pick(40);
    c.SetFieldValue(kDay, rec.data(), Pick(10) == 0 ? nullptr : &day);
    const int16_t grp = static_cast<int16_t>(Pick(5) - 2);
    c.SetFieldValue(kGrp, rec.data(), Pick(8) == 0 ? nullptr : &grp);
    const uint16_t flag = static_cast<uint16_t>(Pick(2));
    c.SetFieldValue(kFlag, rec.data(), Pick(6) == 0 ? nullptr : &flag);
    return rec;
  }
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  void AppendRandom() {
    std::vector<uint8_t> rec = RandomRecord(*indexed_);
    std::vector<uint8_t> copy = rec;
    indexed_->AppendRecord(rec.data());
    plain_->AppendRecord(copy.data());
  }

  // The IDs the cursor shows, in its order, and its record count.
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

  // Applies one random change through each filtered cursor to the same record
  // (the k-th visible one; both show the same records in ID order).
  void ChangeBoth(int op) {
    if (op == 0 || indexed_->GetRecordCount() == 0) return AppendRandom();
    const int32_t k = Pick(indexed_->GetRecordCount());
    std::vector<uint8_t> replacement = RandomRecord(*indexed_);
    for (TDataCursor* c : {indexed_.get(), plain_.get()}) {
      std::vector<uint8_t> rec(c->GetRecordSize());
      c->SetToBegin();
      for (int32_t i = 0; i <= k; ++i) ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
      if (op == 1) {
        c->DeleteRecord(rec.data());
      } else {
        std::vector<uint8_t> changed = rec;
        for (int field : {kName, kQty, kGrp}) {
          const TFieldDescriptor& f = c->GetFieldDef(field);
          std::memcpy(changed.data() + f.Offset(), replacement.data() + f.Offset(), f.PhysicalSize() + 1u);
        }
        c->ModifyRecord(changed.data());
      }
    }
  }

  std::mt19937 random_{20260612};
  int32_t base_day_ = 0;
  std::unique_ptr<TDataCursor> indexed_;
  std::unique_ptr<TDataCursor> plain_;
};

struct TFilterCase {
  const char* Text;
  bool CaseInsensitive;
  // The level the indexed table answers it with.
  TOptimizeLevel Level;
};

const TFilterCase kCases[] = {
    {"Name = 'Smith'", false, TOptimizeLevel::Full},
    {"Name <> 'Smith'", false, TOptimizeLevel::Full},
    {"Name < 'Sm'", false, TOptimizeLevel::Full},
    {"Name <= 'Sm'", false, TOptimizeLevel::Full},
    {"Name > 'Sm'", false, TOptimizeLevel::Full},
    {"Name >= 'Sm'", false, TOptimizeLevel::Full},
    {"Name >= ''", false, TOptimizeLevel::None},
    {"Name < ''", false, TOptimizeLevel::None},
    {"Name = ''", false, TOptimizeLevel::Full},
    {"Name <> ''", false, TOptimizeLevel::Full},
    {"Name = NULL", false, TOptimizeLevel::Full},
    {"Name <> NULL", false, TOptimizeLevel::Full},
    {"'B' < Name", false, TOptimizeLevel::Full},
    {"Qty = 3", false, TOptimizeLevel::Full},
    {"Qty <> 3", false, TOptimizeLevel::Full},
    {"Qty < 0", false, TOptimizeLevel::Full},
    {"Qty <= 0", false, TOptimizeLevel::Full},
    {"Qty > 2", false, TOptimizeLevel::Full},
    {"Qty >= 2", false, TOptimizeLevel::Full},
    {"Qty = NULL", false, TOptimizeLevel::Full},
    {"Qty <> NULL", false, TOptimizeLevel::Full},
    {"Qty < 2.5", false, TOptimizeLevel::Full},
    {"Qty = 2.5", false, TOptimizeLevel::Full},
    {"Qty IN (1, 3, 5)", false, TOptimizeLevel::Full},
    {"Qty NOT IN (1, 3)", false, TOptimizeLevel::Full},
    {"Qty NOT IN (4)", false, TOptimizeLevel::Full},
    {"Name IN ('Smith', 'Brown', '')", false, TOptimizeLevel::None},
    {"Name NOT IN ('Smith', '')", false, TOptimizeLevel::None},
    {"Qty BETWEEN -2 AND 2", false, TOptimizeLevel::Full},
    {"Qty NOT BETWEEN -2 AND 2", false, TOptimizeLevel::Full},
    {"Qty BETWEEN 2 AND -2", false, TOptimizeLevel::Full},
    {"Name BETWEEN 'B' AND 'Sm'", false, TOptimizeLevel::Full},
    {"Name NOT BETWEEN 'B' AND 'Sm'", false, TOptimizeLevel::Full},
    {"Name BETWEEN '' AND 'B'", false, TOptimizeLevel::None},
    {"Name NOT BETWEEN '' AND 'B'", false, TOptimizeLevel::None},
    {"Grp > 0", false, TOptimizeLevel::Full},
    {"Grp BETWEEN -1 AND 1", false, TOptimizeLevel::Full},
    {"Grp IN (-2, 2)", false, TOptimizeLevel::Full},
    {"D >= '2001-01-05' AND D < '2001-01-20'", false, TOptimizeLevel::Full},
    {"D <> '2001-01-07'", false, TOptimizeLevel::Full},
    {"Flag = TRUE", false, TOptimizeLevel::Full},
    {"Flag <> FALSE", false, TOptimizeLevel::Full},
    {"UPPER(Name) = UPPER('smith')", false, TOptimizeLevel::Full},
    {"UPPER(Name) < UPPER('s')", false, TOptimizeLevel::Full},
    {"UPPER(Name) IN (UPPER('smith'), UPPER('b'))", false, TOptimizeLevel::Full},
    {"UPPER(Name) = 'SMITH'", true, TOptimizeLevel::Full},
    {"Name = 'smith'", true, TOptimizeLevel::Full},
    {"Name = 'emile'", false, TOptimizeLevel::Full},
    {"Name > 'Emile' AND Name <= 'Sm\xEDth'", false, TOptimizeLevel::Full},
    {"Name = '\xE9mile'", true, TOptimizeLevel::Full},
    {"Name <> 'SMITH'", true, TOptimizeLevel::Full},
    {"Qty > 0 AND Name = 'Smith'", false, TOptimizeLevel::Full},
    {"Qty > 0 OR Name < 'B'", false, TOptimizeLevel::Full},
    {"NOT (Qty > 2)", false, TOptimizeLevel::Partial},
    {"NOT (Qty > 2 OR Qty = NULL) AND Name <> NULL", false, TOptimizeLevel::Partial},
    {"(Qty < 0 OR Qty > 3) AND NOT (Name IN ('Brown'))", false, TOptimizeLevel::Partial},
    {"Qty > 0 AND Qty * 2 < 7", false, TOptimizeLevel::Partial},
    {"Qty * 2 < 7 AND Grp = 1", false, TOptimizeLevel::Partial},
    {"Qty > 0 OR Qty * 2 < -7", false, TOptimizeLevel::None},
    {"Name LIKE 'S%h'", false, TOptimizeLevel::None},
    {"1 = 1", false, TOptimizeLevel::Full},
    {"1 = 2", false, TOptimizeLevel::Full},
};

// Prefix compares: key ranges where keys sharing a prefix are adjacent
// (locale 0), one read of the index's keys under a collation locale.
const TFilterCase kPrefixCases[] = {
    {"Name = 'Sm*'", false, TOptimizeLevel::Full},
    {"Name <> 'Sm*'", false, TOptimizeLevel::Partial},
    {"Name = 'sm*'", true, TOptimizeLevel::Full},
    {"Name LIKE 'Sm%'", false, TOptimizeLevel::Full},
    {"NOT (Name = 'S*') OR Qty = 1", false, TOptimizeLevel::Partial},
};

// LOWER or UPPER of a column compared for equality with texts in that case:
// answered from the case-insensitive index only under locale 0, whose case
// table pairs each letter with one other; elsewhere record by record.
const TFilterCase kCaseMappedCases[] = {
    {"UPPER(Name) = 'SMITH'", false, TOptimizeLevel::Full},
    {"LOWER(Name) = 'smith'", false, TOptimizeLevel::Full},
    {"LOWER(Name) = '\xE9mile'", false, TOptimizeLevel::Full},
    {"UPPER(Name) = '\xC9MILE'", false, TOptimizeLevel::Full},
    {"LOWER(Name) <> 'sm'", false, TOptimizeLevel::Full},
    {"LOWER(Name) = ''", false, TOptimizeLevel::Full},
    {"LOWER(Name) = NULL", false, TOptimizeLevel::Full},
    {"LOWER(Name) IN ('smith', 'brown')", false, TOptimizeLevel::Full},
    {"LOWER(Name) LIKE 'sm%'", false, TOptimizeLevel::Full},
    {"LOWER(Name) = 'sm' AND Qty > 0", false, TOptimizeLevel::Full},
    // Not in the function's case: never equal, left to the records.
    {"LOWER(Name) = 'Smith'", false, TOptimizeLevel::None},
    {"UPPER(Name) IN ('SMITH', 'b')", false, TOptimizeLevel::None},
    {"LOWER(Name) < 'sm'", false, TOptimizeLevel::None},
};

TEST_P(FilterIndexAnswerTest, IndexAnswerEqualsRecordAnswer) {
  std::vector<TFilterCase> cases(std::begin(kCases), std::end(kCases));
  cases.insert(cases.end(), std::begin(kPrefixCases), std::end(kPrefixCases));
  const std::size_t case_mapped = cases.size();
  cases.insert(cases.end(), std::begin(kCaseMappedCases), std::end(kCaseMappedCases));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TFilterCase& c = cases[i];
    SCOPED_TRACE(c.Text);
    TExpressionFilterOptions options;
    options.CaseInsensitive = c.CaseInsensitive;
    options.Costs = false;
    TCursorFilter* on_index = AddExpressionFilter(*indexed_, c.Text, options);
    TCursorFilter* on_records = AddExpressionFilter(*plain_, c.Text, options);
    if (GetParam() == 0 || i < case_mapped) {
      EXPECT_EQ(on_index->Level(), c.Level);
    } else {
      EXPECT_EQ(on_index->Level(), c.Level == TOptimizeLevel::Full && std::strstr(c.Text, " AND ")
                                       ? TOptimizeLevel::Partial : TOptimizeLevel::None);
    }
    if (ExpressionHasColumns(&static_cast<TExpressionFilter*>(on_records)->Tree())) {
      EXPECT_EQ(on_records->Level(), TOptimizeLevel::None);
    }
    indexed_->ActivateFilter(on_index);
    plain_->ActivateFilter(on_records);
    const std::vector<int32_t> expected = Visible(*plain_);
    EXPECT_EQ(Visible(*indexed_), expected);
    EXPECT_EQ(indexed_->GetRecordCount(), static_cast<int32_t>(expected.size()));
    indexed_->DropFilter(on_index);
    plain_->DropFilter(on_records);
  }
}

// A condition an index answers, walked over its key ranges and read record
// by record, gives the records its filter shows; the records the cursor's
// other filter hides (and deleted ones) are not read back.
TEST_P(FilterIndexAnswerTest, KeyRangeWalkReadsTheRecordsTheFilterShows) {
  std::vector<int32_t> deleted;
  for (int k = 0; k < 40; ++k) {
    std::vector<uint8_t> rec(indexed_->GetRecordSize());
    indexed_->SetToBegin();
    for (int i = 0; i <= k * 3; ++i) ASSERT_EQ(indexed_->GetNextRecord(rec.data()), rrOk);
    deleted.push_back(indexed_->GetPhysicalRecNo());
    indexed_->DeleteRecord(rec.data());
    plain_->SetToBegin();
    for (int i = 0; i <= k * 3; ++i) ASSERT_EQ(plain_->GetNextRecord(rec.data()), rrOk);
    plain_->DeleteRecord(rec.data());
  }
  TCursorFilter* flag_index = AddExpressionFilter(*indexed_, "Flag = TRUE");
  TCursorFilter* flag_plain = AddExpressionFilter(*plain_, "Flag = TRUE");
  indexed_->ActivateFilter(flag_index);
  plain_->ActivateFilter(flag_plain);
  indexed_->SelectIndex(kPhysicalOrder);
  std::vector<TFilterCase> cases(std::begin(kCases), std::end(kCases));
  cases.insert(cases.end(), std::begin(kPrefixCases), std::end(kPrefixCases));
  int walked = 0;
  for (const TFilterCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpressionFilterOptions options;
    options.CaseInsensitive = c.CaseInsensitive;
    options.Costs = false;
    TCursorFilter* condition = AddExpressionFilter(*indexed_, c.Text, options);
    TIndexCondition index_condition;
    std::vector<int32_t> records;
    const TExpToken& tree = static_cast<TExpressionFilter*>(condition)->Tree();
    const bool answered = IsIndexCondition(*indexed_, tree, index_condition) &&
                          CollectIndexConditionRecords(*indexed_, index_condition, records);
    indexed_->DropFilter(condition);
    if (!answered) continue;
    ++walked;
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end()));
    EXPECT_EQ(indexed_->GetActiveIndex(), kPhysicalOrder);
    std::vector<int32_t> ids;
    std::vector<uint8_t> rec(indexed_->GetRecordSize());
    for (int32_t n : records) {
      if (indexed_->ReadShownRecord(n, rec.data()) != rrOk) continue;
      int32_t id = 0;
      indexed_->GetFieldValue(kID, rec.data(), &id);
      ids.push_back(id);
      EXPECT_EQ(indexed_->GetPhysicalRecNo(), n);
    }
    TCursorFilter* on_records = AddExpressionFilter(*plain_, c.Text, options);
    plain_->ActivateFilter(on_records);
    EXPECT_EQ(ids, Visible(*plain_));
    plain_->DropFilter(on_records);
  }
  // Every plain comparison, IN and BETWEEN of a single column, not their negations.
  EXPECT_GE(walked, 30);
  std::vector<uint8_t> rec(indexed_->GetRecordSize());
  for (int32_t n : deleted) EXPECT_EQ(indexed_->ReadShownRecord(n, rec.data()), rrNoCurrentRecord);
}

TEST_P(FilterIndexAnswerTest, SetsStayCurrentThroughAppendsChangesAndDeletes) {
  const char* const kActive[] = {"Name >= 'Sm' AND Qty <> 3", "Grp IN (-1, 1) OR Qty < -3"};
  for (const char* text : kActive) {
    SCOPED_TRACE(text);
    TCursorFilter* on_index = AddExpressionFilter(*indexed_, text);
    TCursorFilter* on_records = AddExpressionFilter(*plain_, text);
    indexed_->ActivateFilter(on_index);
    plain_->ActivateFilter(on_records);
    for (int step = 0; step < 60; ++step) {
      ChangeBoth(Pick(3));
      if (::testing::Test::HasFatalFailure()) return;
      if (step % 10 == 9) {
        const std::vector<int32_t> expected = Visible(*plain_);
        ASSERT_EQ(Visible(*indexed_), expected) << "after step " << step;
        ASSERT_EQ(indexed_->GetRecordCount(), static_cast<int32_t>(expected.size()));
      }
    }
    indexed_->DropFilter(on_index);
    plain_->DropFilter(on_records);
  }
}

// A walk in physical order, or in the primary index's order, that takes each
// third record it shows out of the filter without repositioning (as an UPDATE
// does), while a second cursor takes each fifth record out of it too, shows
// only records that pass, walking on and then back: the cursor whose filter
// the index answers shows what the one that evaluates each record shows.
TEST_P(FilterIndexAnswerTest, WalkThatChangesItsRecordsShowsOnlyWhatPasses) {
  for (const uint8_t order : {kPhysicalOrder, uint8_t{0}}) {
    SCOPED_TRACE(order == kPhysicalOrder ? "physical order" : "index order");
    if (order != kPhysicalOrder) {
      TearDown();
      SetUp();
    }
    WalkChangingItsRecords(order);
    if (::testing::Test::HasFailure()) return;
  }
}

void FilterIndexAnswerTest::WalkChangingItsRecords(uint8_t order) {
  struct TSide {
    TDataCursor* Walker;
    std::unique_ptr<TDataCursor> Other;
  };
  TSide sides[] = {{indexed_.get(), OpenCursor("Indexed")}, {plain_.get(), OpenCursor("Plain")}};
  TOptimizeLevel levels[2];
  for (int i = 0; i < 2; ++i) {
    TCursorFilter* filter = AddExpressionFilter(*sides[i].Walker, "Qty > 0");
    levels[i] = filter->Level();
    sides[i].Walker->ActivateFilter(filter);
    sides[i].Walker->SelectIndex(order);
    sides[i].Walker->SetToBegin();
    sides[i].Other->SelectIndex(kPhysicalOrder);
  }
  EXPECT_EQ(levels[0], TOptimizeLevel::Full);
  EXPECT_EQ(levels[1], TOptimizeLevel::None);
  // Shows the walker's next (or prior) record on both sides alike; its ID, or
  // 0 past the end.
  std::vector<uint8_t> shown[2];
  auto step = [&](bool forward) {
    int32_t ids[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      TDataCursor& c = *sides[i].Walker;
      std::vector<uint8_t>& rec = shown[i];
      rec.assign(c.GetRecordSize(), 0);
      if ((forward ? c.GetNextRecord(rec.data()) : c.GetPriorRecord(rec.data())) != rrOk) continue;
      int32_t qty = 0;
      EXPECT_FALSE(c.GetFieldValue(kQty, rec.data(), &qty));
      EXPECT_GT(qty, 0);
      c.GetFieldValue(kID, rec.data(), &ids[i]);
    }
    EXPECT_EQ(ids[0], ids[1]);
    return ids[0];
  };
  // Sets a negative quantity in the record buffer rec of cursor c.
  auto leave = [](TDataCursor& c, std::vector<uint8_t>& rec, const TDataCursor::TModifyOptions& options) {
    const int32_t qty = -1;
    c.SetFieldValue(kQty, rec.data(), &qty);
    c.ModifyRecord(rec.data(), options);
  };
  int walked = 0;
  for (int k = 1; step(true) != 0; ++k) {
    ++walked;
    for (int i = 0; i < 2; ++i) {
      TSide& s = sides[i];
      if (k % 3 == 0) {
        ASSERT_EQ(s.Walker->GetCurRecord(shown[i].data(), true), rrOk);
        TDataCursor::TModifyOptions options;
        options.Reposition = false;
        leave(*s.Walker, shown[i], options);
      }
      std::vector<uint8_t> rec(s.Other->GetRecordSize());
      // A record a little ahead of the walker, which it has yet to meet.
      if (k % 5 == 0 && s.Other->ReadShownRecord(s.Walker->GetPhysicalRecNo() + 3, rec.data()) == rrOk)
        leave(*s.Other, rec, {});
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(walked, 20);
  while (step(false) != 0) {
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(Visible(*indexed_), Visible(*plain_));
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterIndexAnswerTest, ::testing::Values(0, 1033));

}  // namespace
}  // namespace tarn::filter_index_answer_test
