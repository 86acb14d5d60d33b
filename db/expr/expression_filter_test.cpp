#include <gtest/gtest.h>

#include <functional>

#include "db/engine/engine_error_exception.h"
#include "db/expr/expression_filter.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "platform/rtl/float_exceptions.h"

namespace tarn {
namespace {

using namespace testing_support;

int ErrorCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class ExpressionFilterTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    TFieldDescriptor id = MakeField(1, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc);
    TTableDefinition def = MakeDefinition(
        {id, MakeField(2, "Name", TEngineDataType::String, 0, 20), MakeField(3, "Qty", TEngineDataType::Integer)},
        {{"ByName", {2}, false, false, {}, 0}});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    CreateClosed("T", def);
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("T");
    cursor_->OpenCursor();
    const char* names[] = {"Smith", "smith", "Smythe", "", "Brown", "Baker"};
    for (int i = 0; i < 60; ++i) Add(names[i % 6], i % 10);
  }
  void TearDown() override {
    cursor_.reset();
    TableFilesTest::TearDown();
  }
  void Add(const std::string& name, std::int32_t qty) {
    std::vector<std::uint8_t> rec(cursor_->GetRecordSize());
    cursor_->InitNewRecord(rec.data());
    if (!name.empty()) cursor_->SetFieldValue(2, rec.data(), name.c_str());
    cursor_->SetFieldValue(3, rec.data(), &qty);
    cursor_->AppendRecord(rec.data());
  }
  std::int32_t CountWith(const std::string& text, TExpressionFilterOptions options = {}) {
    TCursorFilter* f = AddExpressionFilter(*cursor_, text, options);
    ActivateExpressionFilter(*cursor_, f);
    std::int32_t n = cursor_->GetRecordCount();
    cursor_->DropFilter(f);
    return n;
  }

  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(ExpressionFilterTest, FiltersShowTheRecordsTheirExpressionAccepts) {
  struct Case {
    const char* text;
    TExpressionFilterOptions options;
    std::int32_t count;
  } cases[] = {
      {"Qty > 5", {}, 24},
      {"5 < Qty", {}, 24},
      {"Qty", {}, 54},
      {"Name = 'Sm*'", {}, 20},
      {"Name = 'sm*'", {.CaseInsensitive = true}, 30},
      {"Name <> 'Sm*'", {}, 40},
      {"Name IS NULL", {}, 10},
      {"Name < 'C'", {}, 30},
      {"UPPER(Name) = 'SMITH'", {}, 20},
      {"Name LIKE 'B%' AND NOT Qty IN (1, 3)", {}, 16},
      {"Qty BETWEEN 2 AND 4 OR Name = 'Baker'", {}, 26},
      {"Qty = 3.5", {}, 0},
      {"Qty < 3.5", {}, 24},
  };
  for (const Case& c : cases) EXPECT_EQ(CountWith(c.text, c.options), c.count) << c.text;
}

TEST_F(ExpressionFilterTest, TextSearchMatchesTheWordsOfAColumn) {
  TCursorBlobs blobs(*cursor_);
  struct Case {
    const char* text;
    std::int32_t count;
  } cases[] = {
      {"TEXTSEARCH('smith', Name)", 20},
      {"TEXTSEARCH('SMI*', Name)", 20},
      {"TEXTSEARCH('sm* brown', Name)", 0},
      {"TEXTSEARCH('the', Name)", 60},  // a stop word only: every record
      {"TEXTSEARCH('*', Name)", 0},
      {"TEXTOCCURS('sm*', Name) = 1", 30},
      {"TEXTOCCURS('baker baker', Name) = 1", 10},
  };
  for (const Case& c : cases) EXPECT_EQ(CountWith(c.text, {.Blobs = &blobs}), c.count) << c.text;
  // Without the cursor's full-text parameters nothing matches.
  EXPECT_EQ(CountWith("TEXTSEARCH('smith', Name)"), 0);
  blobs.Close();
}

TEST_F(ExpressionFilterTest, LifeCycleLimitsAndIntersections) {
  std::vector<TCursorFilter*> filters;
  for (int i = 0; i < 64; ++i) filters.push_back(AddExpressionFilter(*cursor_, "Qty >= 0"));
  EXPECT_EQ(ErrorCodeOf([&] { AddExpressionFilter(*cursor_, "Qty >= 0"); }), TARN_INTERNALLIMIT);
  for (TCursorFilter* f : filters) cursor_->DropFilter(f);
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->DropFilter(filters[0]); }), TARN_NOSUCHFILTER);

  TCursorFilter* a = AddExpressionFilter(*cursor_, "Qty > 5");
  TCursorFilter* b = AddExpressionFilter(*cursor_, "Name = 'Sm*'");
  ActivateExpressionFilter(*cursor_, a);
  ActivateExpressionFilter(*cursor_, b);
  EXPECT_EQ(cursor_->GetRecordCount(), 8);
  cursor_->DeactivateFilter(a);
  EXPECT_EQ(cursor_->GetRecordCount(), 20);
  EXPECT_EQ(ErrorCodeOf([&] { AddExpressionFilter(*cursor_, "Qty + 1"); }), TARN_INVALIDFILTER);
}

// A filter whose evaluation raises while its set is built stays inactive and
// the view is the one before.
TEST_F(ExpressionFilterTest, MendFailedActivationLeavesTheFilterInactive) {
  TCursorFilter* base = AddExpressionFilter(*cursor_, "Qty > 5");
  ActivateExpressionFilter(*cursor_, base);
  ASSERT_EQ(cursor_->GetRecordCount(), 24);
  TCursorFilter* bad = AddExpressionFilter(*cursor_, "SQRT(Qty - 8) >= 0");
  EXPECT_THROW(ActivateExpressionFilter(*cursor_, bad), rtl::EInvalidOp);
  EXPECT_FALSE(bad->Active);
  EXPECT_EQ(cursor_->GetRecordCount(), 24);
}

}  // namespace
}  // namespace tarn
