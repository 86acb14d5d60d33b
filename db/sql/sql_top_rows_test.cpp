// TOP rows of an order that no index gives: the rows kept are the first
// rows of the whole ordered result, numbered as every row read is, and rows
// that sort after the kept ones never enter the result table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/field_layout.h"

namespace tarn::testing_support {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int kRows = 300;

class TopRowsTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    Run("CREATE TABLE r (id INTEGER, name VARCHAR(20), score INTEGER, PRIMARY KEY (id))");
    Run("CREATE INDEX r_score ON r (score DESC)");
    // Names of few distinct values in two cases, some NULL; scores with
    // ties; neither in the order of id.
    const char* names[] = {"Kim", "kim", "Abe", "zed", "Lou", "abe", "Mia"};
    Run("START TRANSACTION");
    for (int id = 1; id <= kRows; ++id) {
      const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
      const std::string name = h % 11 == 0 ? "NULL" : "'" + std::string(names[(h >> 8) % 7]) + std::to_string(h % 5) + "'";
      Run("INSERT INTO r VALUES (" + std::to_string(id) + ", " + name + ", " + std::to_string((h >> 12) % 97) + ")");
    }
    Run("COMMIT");
  }
  void Run(const std::string& sql) { RunStatement(db_, sql); }
};

// Each row read is numbered as it comes (in id order here), kept or not, so
// a kept row's RecordID is its id when every row is a candidate.
TEST_F(TopRowsTest, TopRowsAreTheFirstRowsOfTheWholeOrder) {
  struct TCase {
    std::string select, order;
    int top;
    bool all_candidates;
  };
  const std::vector<TCase> cases = {
      {"SELECT id, name FROM r", "ORDER BY name", 5, true},
      {"SELECT id, name FROM r", "ORDER BY name DESC", 9, true},
      {"SELECT id, name, score FROM r", "ORDER BY name DESC, score", 12, true},
      {"SELECT id, score FROM r", "ORDER BY score", 4, true},
      {"SELECT id, name FROM r", "ORDER BY name NOCASE", 6, true},
      {"SELECT id, name, score FROM r WHERE score > 40", "ORDER BY name, score DESC", 10, false},
      {"SELECT id, name FROM r", "ORDER BY name", 1, true},
      {"SELECT id, name FROM r", "ORDER BY name", kRows + 5, true},
  };
  for (const TCase& c : cases) {
    TQueryStatement whole(db_);
    whole.Prepare(c.select + " " + c.order);
    Rows expected = ResultRows(*whole.Execute());
    ASSERT_GT(expected.size(), 1u) << c.order;
    if (static_cast<int>(expected.size()) > c.top) expected.resize(static_cast<std::size_t>(c.top));
    TQueryStatement top(db_);
    top.Prepare(c.select + " " + c.order + " TOP " + std::to_string(c.top));
    // Run twice: a prepared statement runs again on its own result table.
    for (int run = 0; run < 2; ++run) {
      TCursorBase& result = *top.Execute();
      const Rows rows = ResultRows(result);
      EXPECT_EQ(rows, expected) << c.order << " run " << run;
      if (!c.all_candidates) continue;
      std::vector<int32_t> ids;
      for (const auto& row : rows) ids.push_back(std::stoi(row[0]));
      EXPECT_EQ(ResultRecordIDs(result), ids) << c.order << " run " << run;
    }
  }
}

// Rows that sort after the rows already kept are dropped without a write:
// the result table sees far fewer record writes than there are rows.
TEST_F(TopRowsTest, RowsBeyondTheKeptOnesAreNotWritten) {
  TQueryStatement top(db_);
  top.Prepare("SELECT id, name FROM r ORDER BY name, id TOP 3");
  TCursorBase* c = top.Execute();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ResultRows(*c).size(), 3u);
  EXPECT_LT(c->Table()->GetDataWriteCount(), static_cast<uint64_t>(kRows / 2));
}

}  // namespace
}  // namespace tarn::testing_support
