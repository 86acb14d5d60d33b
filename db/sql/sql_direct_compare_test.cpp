// Comparisons of a numeric column with constants, tested on the record bytes,
// give the expression evaluator's answer on every record: each operator,
// BETWEEN and NOT BETWEEN, over SMALLINT, WORD, INTEGER, LARGEINT and FLOAT
// columns, against integer, LARGEINT and FLOAT constants, with NULL columns
// and values below, at and above the constants.
#include "db/sql/sql_direct_compare.h"

#include <gtest/gtest.h>

#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_type_codes.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// One table serves both tests: seven records whose values step through -3 to 3, scaled to suit
// each column, and an eighth that is NULL throughout. Fields are numbered from 1 in the order
// given here, so 1 to 5 are the numeric columns and 6 is the text column.
class DirectCompareTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    MakeTable("n", {{"s", T::SmallInt}, {"w", T::Word}, {"i", T::Integer}, {"l", T::LargeInt}, {"f", T::Float},
                    {"t", T::String, 8}});
    std::vector<TSqlRow> rows;
    // The scaling makes the constants below fall on stored values as well as between them. WORD is
    // unsigned, so it holds k + 3, that is 0 to 6; LARGEINT steps by 4000000000 to pass 32 bits,
    // and k = 2 gives exactly 8000000000; FLOAT runs from -1.5 to 1.5 in halves, so 0.5 and -1.5
    // are both met exactly.
    for (int64_t k = -3; k <= 3; ++k)
      rows.push_back({k, k + 3, k, k * 4000000000LL, static_cast<double>(k) / 2, std::string("x")});
    // The NULL record takes the branch of Test that answers before any value is loaded.
    rows.push_back({TSqlValue{}, TSqlValue{}, TSqlValue{}, TSqlValue{}, TSqlValue{}, TSqlValue{}});
    Insert("n", rows);
  }
};

std::unique_ptr<TExpToken> Column(int16_t field) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = TExpNodeKind::Column;
  node->FieldNumber = field;
  return node;
}

// An INTEGER constant, a LARGEINT one past 32 bits, or a FLOAT.
std::unique_ptr<TExpToken> Constant(double value) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = TExpNodeKind::Constant;
  // A value that does not survive the trip through int64_t has a fraction: 0.5 comes back as 0 and
  // becomes a FLOAT, while 8000000000.0 comes back unchanged and goes on to the integer cases.
  if (value != static_cast<double>(static_cast<int64_t>(value))) {
    node->DataType = exptype::kFloat;
    node->SetValueSize(8);
    node->Set<double>(value);
  } else if (value > 2e9 || value < -2e9) {
    // The bound of 2e9 lies inside the 32-bit range, so the cast to int32_t in the last branch
    // cannot overflow.
    node->DataType = exptype::kLargeInt;
    node->SetValueSize(8);
    node->Set<int64_t>(static_cast<int64_t>(value));
  } else {
    node->DataType = exptype::kInteger;
    node->SetValueSize(4);
    node->Set<int32_t>(static_cast<int32_t>(value));
  }
  return node;
}

// Builds 50 conditions for each of the five numeric fields (6 operators by 7 constants, and 2
// range operators by 4 pairs) and compares the two answers on eight records, 2000 comparisons in
// all.
TEST_F(DirectCompareTest, GivesTheEvaluatorsAnswerOnEveryRecord) {
  TDataCursor c(db_);
  c.SetTableName("n");
  c.OpenCursor();
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> rec(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == rrOk) records.push_back(rec);
  // The reading loop stops at any result other than rrOk, so the count shows that it did not end
  // early.
  ASSERT_EQ(records.size(), 8u);
  TRecordColumns columns(c);
  const double kConstants[] = {-1, 0, 1, 2, 0.5, -1.5, 8000000000.0};
  std::vector<std::unique_ptr<TExpToken>> conditions;
  for (int16_t field = 1; field <= 5; ++field) {
    for (const TExpOperator op : {eoEqual, eoNotEqual, eoGreater, eoLess, eoGreaterEqual, eoLessEqual}) {
      for (const double k : kConstants) {
        auto node = std::make_unique<TExpToken>();
        node->Kind = TExpNodeKind::Compare;
        node->Operator = op;
        node->Left = Column(field);
        node->Right = Constant(k);
        conditions.push_back(std::move(node));
      }
    }
    for (const TExpOperator op : {eoBetween, eoNotBetween}) {
      // The pairs mix constant types within one condition, and 2 to -1 has its low bound above its
      // high one, which makes the range empty.
      for (const auto& [low, high] : {std::pair{-1.0, 1.0}, {0.5, 2.0}, {2.0, -1.0}, {-1.5, 8000000000.0}}) {
        auto node = std::make_unique<TExpToken>();
        node->Kind = TExpNodeKind::Extended;
        node->Operator = op;
        node->AddArgument(Column(field));
        node->AddArgument(Constant(low));
        node->AddArgument(Constant(high));
        conditions.push_back(std::move(node));
      }
    }
  }
  // Counts the true answers, since two sides that agreed on one constant answer would otherwise
  // pass unnoticed.
  int held = 0;
  for (auto& condition : conditions) {
    TDirectCompare direct;
    direct.Prepare(c, *condition);
    ASSERT_TRUE(direct.Usable()) << "field " << condition->Left->FieldNumber;
    for (std::size_t r = 0; r < records.size(); ++r) {
      // The evaluator leaves its answer in the condition node itself, where the next line reads it
      // as a 16-bit truth value, so it must run again for each record.
      EvaluateExpression(*condition, {.Record = records[r].data(), .Columns = &columns, .Locale = 0});
      const bool expected = condition->Get<uint16_t>() != 0;
      held += expected ? 1 : 0;
      EXPECT_EQ(direct.Test(records[r].data()), expected)
          << "operator " << int(condition->Operator) << ", record " << r;
    }
  }
  // The cases are not all one answer.
  EXPECT_GT(held, 0);
  EXPECT_LT(held, static_cast<int>(conditions.size() * records.size()));
}

// For a condition outside the supported form, Prepare must leave the object unusable, so that a
// caller who asks Usable() falls back on the evaluator.
TEST_F(DirectCompareTest, TakesOnlyANumericColumnAgainstNumericConstants) {
  TDataCursor c(db_);
  c.SetTableName("n");
  c.OpenCursor();
  auto compare = [](std::unique_ptr<TExpToken> left, std::unique_ptr<TExpToken> right) {
    auto node = std::make_unique<TExpToken>();
    node->Kind = TExpNodeKind::Compare;
    node->Operator = eoLess;
    node->Left = std::move(left);
    node->Right = std::move(right);
    return node;
  };
  auto null_constant = Constant(1);
  null_constant->SetNull();
  std::vector<std::unique_ptr<TExpToken>> refused;
  refused.push_back(compare(Column(6), Constant(1)));         // a text column
  refused.push_back(compare(Column(3), Column(4)));           // two columns
  refused.push_back(compare(Constant(1), Column(3)));         // the constant first
  refused.push_back(compare(Column(3), std::move(null_constant)));  // a NULL constant
  for (auto& condition : refused) {
    TDirectCompare direct;
    direct.Prepare(c, *condition);
    EXPECT_FALSE(direct.Usable());
  }
}

}  // namespace
}  // namespace tarn::testing_support
