// Computed fields from expressions: values follow reads and changed stored
// values, nothing of them is stored, and errors name the computed field.
#include <gtest/gtest.h>

#include "db/engine/core/engine_error_exception.h"
#include "db/expr/computed_field_expressions.h"
#include "db/table/cursor_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

// Each test starts with a closed table T of two fields and opens its own cursors on it.
class ComputedFieldTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "Qty", T::Integer), MakeField(2, "Name", T::String, 0, 10)}, {});
    CreateClosed("T", def);
  }
  std::unique_ptr<TDataCursor> Open() {
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName("T");
    c->OpenCursor();
    return c;
  }
};

TEST_F(ComputedFieldTest, ValuesFollowReadsAndStoredChangesAndAreNeverStored) {
  auto c = Open();
  // Taken before the computed fields are installed, as the baseline for the size checks here and
  // on the plain cursor.
  const uint16_t stored_size = c->GetRecordSize();
  TExpressionComputedFields computed(*c, {{"Twice", "Qty * 2"}, {"Loud", "UPPER(Name)"}});
  ASSERT_EQ(c->GetFieldCount(), 4);
  EXPECT_GT(c->GetRecordSize(), stored_size);
  EXPECT_EQ(c->GetStoredRecordSize(), stored_size);
  // Sized after the computed fields are added, because they lengthen the record the cursor writes
  // into.
  std::vector<uint8_t> rec(c->GetRecordSize());
  c->InitNewRecord(rec.data());
  const int32_t qty = 21;
  c->SetFieldValue(1, rec.data(), &qty);
  c->SetFieldValue(2, rec.data(), "abc");
  int32_t twice = 0;
  char loud[16] = {};
  // GetFieldValue returns true for null, so false means a value is present: 21 * 2 = 42.
  ASSERT_FALSE(c->GetFieldValue(3, rec.data(), &twice));
  EXPECT_EQ(twice, 42);
  c->GetFieldValue(4, rec.data(), loud);
  EXPECT_STREQ(loud, "ABC");
  c->AppendRecord(rec.data());
  // Setting Name to null must recompute field 4 in the same image, and UPPER of null is null.
  c->SetFieldValue(2, rec.data(), nullptr);
  EXPECT_TRUE(c->GetFieldValue(4, rec.data(), loud));

  // Read back: computed from the stored values; a modify passes the
  // optimistic check (the hash covers the stored record only).
  std::fill(rec.begin(), rec.end(), 0);
  // The buffer was zeroed, so the 42 below has to come from the read and not from the earlier
  // computation.
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  c->GetFieldValue(3, rec.data(), &twice);
  EXPECT_EQ(twice, 42);
  const int32_t five = 5;
  c->SetFieldValue(1, rec.data(), &five);
  c->ModifyRecord(rec.data());
  // Closed while computed is still alive, since the cursor calls it as its evaluator.
  c->CloseCursor();

  // A cursor without computed fields sees only what the table holds: two fields, the old record
  // size and the modified quantity 5.
  auto plain = Open();
  EXPECT_EQ(plain->GetFieldCount(), 2);
  EXPECT_EQ(plain->GetRecordSize(), stored_size);
  std::vector<uint8_t> back(plain->GetRecordSize());
  plain->SetToBegin();
  ASSERT_EQ(plain->GetNextRecord(back.data()), rrOk);
  int32_t stored_qty = 0;
  plain->GetFieldValue(1, back.data(), &stored_qty);
  EXPECT_EQ(stored_qty, 5);
}

// Qtx matches no field, so the constructor raises before it installs anything, and the cursor
// still has its 2 fields afterwards.
TEST_F(ComputedFieldTest, ExpressionErrorsNameTheComputedField) {
  auto c = Open();
  try {
    TExpressionComputedFields computed(*c, {{"Bad", "Qtx + 1"}});
    FAIL() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_INVALIDFILTER);
    EXPECT_NE(std::string(e.what()).find("computed field"), std::string::npos) << e.what();
  }
  EXPECT_EQ(c->GetFieldCount(), 2);
}

}  // namespace
}  // namespace tarn
