// A prepared INSERT ... VALUES run once per row with its values bound as
// parameters, as a load does: every index holds the key of every row written,
// in order, whatever order the keys arrive in, inside a transaction or
// outside; a read between two runs sees the rows written so far; a refused
// row changes nothing; each run's values are checked by their own types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// The two integers of a row of p as the INSERT's parameters.
TStatementParams InsertRowParams(int32_t a, int32_t g) {
  TStatementParams p;
  p.Buffer.assign(16, 0);
  const int32_t values[] = {a, g};
  for (std::size_t i = 0; i < 2; ++i) {
    TFieldDescriptor d = MakeField(static_cast<int16_t>(i + 1), "p", T::Integer);
    d.SetOffset(static_cast<uint16_t>(i * 8));
    d.SetPhysicalSize(4);
    p.Descriptors.push_back(d);
    p.Buffer[i * 8] = 1;
    std::memcpy(&p.Buffer[i * 8 + 1], &values[i], 4);
  }
  return p;
}

// Parameters of the values given, one after the other: an integer as an
// INTEGER, a text as a string of up to 40 characters.
TStatementParams TypedParams(const std::vector<TSqlValue>& values) {
  TStatementParams p;
  constexpr std::size_t kStride = 48;
  p.Buffer.assign(values.size() * kStride, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool text = std::holds_alternative<std::string>(values[i]);
    TFieldDescriptor d = MakeField(static_cast<int16_t>(i + 1), "p", text ? T::String : T::Integer, 0, text ? 40 : 0);
    d.SetOffset(static_cast<uint16_t>(i * kStride));
    if (!text) d.SetPhysicalSize(4);
    p.Descriptors.push_back(d);
    uint8_t* v = &p.Buffer[i * kStride];
    v[0] = 1;
    if (text) {
      const std::string& s = std::get<std::string>(values[i]);
      std::memcpy(v + 1, s.data(), std::min<std::size_t>(s.size(), 40));
    } else {
      const int32_t n = static_cast<int32_t>(std::get<int64_t>(values[i]));
      std::memcpy(v + 1, &n, 4);
    }
  }
  return p;
}

enum class TKeyOrder { Ascending, Descending, Scrambled };

// The keys a = 1..n in the order given; g = a mod 7 repeats all along.
std::vector<int32_t> Keys(TKeyOrder order, int32_t n) {
  std::vector<int32_t> keys;
  for (int32_t k = 1; k <= n; ++k) keys.push_back(k);
  if (order == TKeyOrder::Descending) std::reverse(keys.begin(), keys.end());
  if (order == TKeyOrder::Scrambled)
    for (int32_t k = 0; k < n; ++k) keys[static_cast<std::size_t>(k)] = 1 + (k * 37) % n;
  return keys;
}

int32_t GroupOf(int32_t a) { return a % 7; }

struct TLoadCase {
  TKeyOrder Order;
  bool InTransaction;
};

class SqlInsertRowsTest : public SqlStatementTest, public testing::WithParamInterface<TLoadCase> {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    MakeTable("p", {{"a", T::Integer}, {"g", T::Integer}}, {{.Name = "pg", .Fields = {2}}}, {1});
  }
  // (a, g) of p's records walked through index `index`.
  std::vector<std::pair<int32_t, int32_t>> Walk(int index) { return IntegerPairsInIndexOrder(db_, "p", index); }
  // What the walks give after the first `written` keys of `keys`: by a, and
  // by g then the order the rows came in.
  static std::vector<std::pair<int32_t, int32_t>> ByKey(const std::vector<int32_t>& keys, std::size_t written) {
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (std::size_t i = 0; i < written; ++i) rows.push_back({keys[i], GroupOf(keys[i])});
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::vector<std::pair<int32_t, int32_t>> ByGroup(const std::vector<int32_t>& keys, std::size_t written) {
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (std::size_t i = 0; i < written; ++i) rows.push_back({keys[i], GroupOf(keys[i])});
    std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    return rows;
  }
  // Prepares the load's INSERT, in a transaction when the case asks.
  void StartLoad(TQueryStatement& insert) {
    insert.Prepare("INSERT INTO p VALUES (?, ?)");
    if (GetParam().InTransaction) db_->StartTransaction(nullptr);
  }
  void EndLoad() {
    if (GetParam().InTransaction) db_->CommitTransaction(false, true);
  }
  // Each index walks the rows of every key, and the table verifies clean.
  void ExpectEveryRow(const std::vector<int32_t>& keys) {
    EXPECT_EQ(Walk(0), ByKey(keys, keys.size()));
    EXPECT_EQ(Walk(1), ByGroup(keys, keys.size()));
    EXPECT_EQ(VerificationFindings(db_, "p"), std::vector<std::string>{});
  }
};

TEST_P(SqlInsertRowsTest, EveryIndexHoldsTheKeyOfEveryRowWritten) {
  // Enough rows to split leaves and interior pages of 1 KB more than once.
  const std::vector<int32_t> keys = Keys(GetParam().Order, 700);
  {
    TQueryStatement insert(db_);
    StartLoad(insert);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      insert.Execute(InsertRowParams(keys[i], GroupOf(keys[i])));
      ASSERT_EQ(insert.RowsAffected, 1);
      // Another statement's read between two runs sees the rows so far.
      if (i == 99 || i == 450) {
        EXPECT_EQ(Query("SELECT COUNT(*) FROM p"), (std::vector<std::vector<std::string>>{{std::to_string(i + 1)}}));
        EXPECT_EQ(Walk(0), ByKey(keys, i + 1));
      }
    }
    EndLoad();
  }
  ExpectEveryRow(keys);
}

TEST_P(SqlInsertRowsTest, ARefusedRowLeavesTheRowsBeforeIt) {
  const std::vector<int32_t> keys = Keys(GetParam().Order, 300);
  {
    TQueryStatement insert(db_);
    StartLoad(insert);
    for (std::size_t i = 0; i < 200; ++i) insert.Execute(InsertRowParams(keys[i], GroupOf(keys[i])));
    // A key already there, then the same statement goes on.
    std::string error;
    try {
      insert.Execute(InsertRowParams(keys[150], 99));
    } catch (const ETarnEngineError& e) {
      error = std::to_string(e.ErrorCode());
    }
    EXPECT_EQ(error, "9729");
    for (std::size_t i = 200; i < keys.size(); ++i) insert.Execute(InsertRowParams(keys[i], GroupOf(keys[i])));
    EndLoad();
  }
  ExpectEveryRow(keys);
}

// One prepared statement run with values of other types from run to run:
// each run's values are checked as they come, a text for a date read anew.
TEST_F(SqlStatementTest, APreparedInsertChecksEveryRunsValuesByTheirTypes) {
  MakeTable("q", {{"a", T::Integer}, {"d", T::Date}});
  struct TRun {
    TSqlValue A;
    std::string D;
    bool Refused;
  };
  const TRun runs[] = {
      {int64_t{1}, "2020-01-02", false},      {int64_t{2}, "2021-03-04", false},
      {std::string("x"), "2021-03-04", true}, {int64_t{3}, "not a date", true},
      {int64_t{4}, "2022-05-06", false},      {std::string("y"), "2022-05-06", true},
      {int64_t{5}, "2021-03-04", false},
  };
  {
    TQueryStatement insert(db_);
    insert.Prepare("INSERT INTO q VALUES (?, ?)");
    for (const TRun& run : runs) {
      std::string error;
      try {
        insert.Execute(TypedParams({run.A, run.D}));
      } catch (const ETarnEngineError& e) {
        error = std::to_string(e.ErrorCode()) + " " + e.what();
      }
      // Refused by the check of the values, before any is stored.
      EXPECT_EQ(error.substr(0, 6), run.Refused ? "11949 " : "") << error;
    }
  }
  using TRows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Query("SELECT a FROM q ORDER BY a"), (TRows{{"1"}, {"2"}, {"4"}, {"5"}}));
  EXPECT_EQ(Query("SELECT a FROM q WHERE d = '2021-03-04' ORDER BY a"), (TRows{{"2"}, {"5"}}));
  EXPECT_EQ(Query("SELECT a FROM q WHERE d = '2022-05-06'"), (TRows{{"4"}}));
}

INSTANTIATE_TEST_SUITE_P(Loads, SqlInsertRowsTest,
                         testing::Values(TLoadCase{TKeyOrder::Ascending, false}, TLoadCase{TKeyOrder::Descending, false},
                                         TLoadCase{TKeyOrder::Scrambled, false}, TLoadCase{TKeyOrder::Ascending, true},
                                         TLoadCase{TKeyOrder::Descending, true},
                                         TLoadCase{TKeyOrder::Scrambled, true}));

}  // namespace
}  // namespace tarn::testing_support
