// OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR and UPGRADE TABLE run: each
// statement does its table operation on a small table t (a INTEGER,
// b VARCHAR(10)) holding (1,x1) (2,x2) (3,x3), reports through the
// statement's handlers, and fails with the table's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/expr/exp_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/cursor_test_support.h"

namespace tarn {
namespace {

using test::EngineErrorText;
using TLines = std::vector<std::string>;

class SqlMaintenanceTest : public testing_support::TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    statement_ = std::make_unique<TQueryStatement>(db_);
    statement_->SetLogHandler(&log_, [](void* data, const std::string& line) {
      static_cast<TLines*>(data)->push_back(line);
    });
    statement_->SetProgressHandler(&progress_, [](void* data, std::uint16_t percent) {
      static_cast<std::vector<int>*>(data)->push_back(percent);
    });
    statement_->SetSteppedProgressHandler(&steps_, [](void* data, const std::string& step, std::uint16_t percent) {
      static_cast<TLines*>(data)->push_back(step + " " + std::to_string(percent));
    });
    Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    Run("CREATE INDEX ib ON t (b DESC)");
    for (int i = 1; i <= 3; ++i) Run("INSERT INTO t VALUES (" + std::to_string(i) + ", 'x" + std::to_string(i) + "')");
  }
  void TearDown() override {
    statement_.reset();
    TableFilesTest::TearDown();
  }
  // Runs the text ("%" stands for the scratch directory) on the statement
  // with the handlers; returns rows affected.
  int Run(std::string text) {
    if (const auto at = text.find('%'); at != std::string::npos) text.replace(at, 1, dir_);
    log_.clear();
    progress_.clear();
    steps_.clear();
    statement_->Prepare(text);
    statement_->Execute();
    return statement_->RowsAffected;
  }
  // The rows of t in RecordID order as "a|b".
  TLines Rows() {
    TDataCursor c(db_);
    c.SetTableName("t");
    c.OpenCursor();
    c.SelectIndex(0);
    TLines rows;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      std::vector<uint8_t> a(8, 0), b(16, 0);
      const bool a_null = c.GetFieldValue(1, rec.data(), a.data());
      const bool b_null = c.GetFieldValue(2, rec.data(), b.data());
      rows.push_back((a_null ? "null" : std::to_string(GetLE32s(a.data()))) + "|" +
                     (b_null ? "null" : reinterpret_cast<const char*>(b.data())));
    }
    c.CloseCursor();
    return rows;
  }
  std::string Text(const std::string& file) {
    std::ifstream in(Path(file), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(Path(file), std::ios::binary | std::ios::trunc) << text;
  }
  bool StartsWithLine(const TLines& lines, const std::string& prefix) {
    return !lines.empty() && lines.front().rfind(prefix, 0) == 0;
  }

  std::unique_ptr<TQueryStatement> statement_;
  TLines log_, steps_;
  std::vector<int> progress_;
};

const TLines kThreeRows{"1|x1", "2|x2", "3|x3"};

TEST_F(SqlMaintenanceTest, EachStatementDoesWhatItSays) {
  struct TCase {
    const char* text;
    const char* file_in;     // written to in.txt before the run ("" none)
    int rows_affected;       // 0: left as on a fresh statement
    TLines rows;             // t afterwards
    const char* file_out;    // expected content of out.txt (nullptr: not checked)
    const char* first_log;   // prefix of the first log line (nullptr: no log)
    bool progress;           // the progress handler reached 100
    bool steps;              // the stepped progress handler was called
  };
  const TCase cases[] = {
      {"OPTIMIZE TABLE t", "", 3, kThreeRows, nullptr, nullptr, true, false},
      {"OPTIMIZE TABLE t ON ib NOBACKUP", "", 3, kThreeRows, nullptr, nullptr, true, false},
      {"EXPORT TABLE t TO \"%out.txt\"", "", 3, kThreeRows, "1,\"x1\"\r\n2,\"x2\"\r\n3,\"x3\"\r\n", nullptr, true,
       false},
      {"EXPORT TABLE t TO \"%out.txt\" DELIMITER ';' WITH HEADERS COLUMNS (b, a)", "", 3, kThreeRows,
       "b;a\r\n\"x1\";1\r\n\"x2\";2\r\n\"x3\";3\r\n", nullptr, true, false},
      {"IMPORT TABLE t EXCLUSIVE FROM \"%in.txt\" COLUMNS (b, a)", "\"y\",7\r\n'z',8\r\n", 2,
       {"1|x1", "2|x2", "3|x3", "7|y", "8|z"}, nullptr, nullptr, true, false},
      {"IMPORT TABLE t FROM \"%in.txt\" WITH HEADERS", "a,b\r\n9,w\r\n", 1, {"1|x1", "2|x2", "3|x3", "9|w"},
       nullptr, nullptr, true, false},
      {"VERIFY TABLE t", "", 0, kThreeRows, nullptr, "Verification of table t started at ", false, true},
      {"REPAIR TABLE t FORCEINDEXREBUILD", "", 0, kThreeRows, nullptr, "Repair of table t started at ", false,
       true},
      {"UPGRADE TABLE t", "", 0, kThreeRows, nullptr, "t is already at the highest table version", false, false},
      {"OPTIMIZE TABLE IF EXISTS gone", "", 0, kThreeRows, nullptr, nullptr, false, false},
      {"EXPORT TABLE IF EXISTS gone TO \"%out.txt\"", "", 0, kThreeRows, nullptr, nullptr, false, false},
      {"VERIFY TABLE IF EXISTS gone", "", 0, kThreeRows, nullptr, nullptr, false, false},
  };
  for (const TCase& tc : cases) {
    std::filesystem::remove(Path("out.txt"));
    if (*tc.file_in != '\0') Write("in.txt", tc.file_in);
    EXPECT_EQ(Run(tc.text), tc.rows_affected) << tc.text;
    EXPECT_EQ(Rows(), tc.rows) << tc.text;
    if (tc.file_out != nullptr) {
      EXPECT_EQ(Text("out.txt"), tc.file_out) << tc.text;
    }
    if (tc.first_log != nullptr) EXPECT_TRUE(StartsWithLine(log_, tc.first_log)) << tc.text;
    else EXPECT_EQ(log_, TLines{}) << tc.text;
    EXPECT_EQ(!progress_.empty() && progress_.back() == 100, tc.progress) << tc.text;
    EXPECT_EQ(!steps_.empty(), tc.steps) << tc.text;
    // Each run leaves the table where it was: rows back to the three.
    if (tc.rows != kThreeRows) {
      Run("DELETE FROM t WHERE a > 3");
    }
  }
}

// OPTIMIZE keeps the old files as a backup unless NOBACKUP, and a rebuild in
// the order of a descending index puts the records in that order on disk.
TEST_F(SqlMaintenanceTest, OptimizeKeepsABackupUnlessToldAndOrdersByTheIndex) {
  Run("OPTIMIZE TABLE t ON ib NOBACKUP");
  EXPECT_FALSE(std::filesystem::exists(Path("t.dbk")));
  TDataCursor c(db_);
  c.SetTableName("t");
  c.OpenCursor();
  c.SelectIndex(kPhysicalOrder);
  std::vector<uint8_t> rec(c.GetRecordSize()), a(8, 0);
  TLines order;
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == rrOk) {
    c.GetFieldValue(1, rec.data(), a.data());
    order.push_back(std::to_string(GetLE32s(a.data())));
  }
  c.CloseCursor();
  EXPECT_EQ(order, (TLines{"3", "2", "1"}));
  Run("OPTIMIZE TABLE t");
  EXPECT_TRUE(std::filesystem::exists(Path("t.dbk")));
}

TEST_F(SqlMaintenanceTest, ErrorsOfTheTableOperations) {
  Write("in.txt", "zz,a\r\n5,x5\r\n");
  struct TCase {
    const char* text;
    int code;
  };
  for (const TCase& tc : {TCase{"EXPORT TABLE t TO \"%out.txt\" COLUMNS (b, zz)", 9985},
                          TCase{"IMPORT TABLE t FROM \"%in.txt\" COLUMNS (zz)", 9985},
                          TCase{"IMPORT TABLE t FROM \"%in.txt\" WITH HEADERS", 9985},
                          TCase{"OPTIMIZE TABLE gone", 11010}, TCase{"VERIFY TABLE gone", 11010},
                          TCase{"EXPORT TABLE gone TO \"%out.txt\"", 11010}}) {
    int code = 0;
    EngineErrorText([&] { Run(tc.text); }, &code);
    EXPECT_EQ(code, tc.code) << tc.text;
    EXPECT_EQ(Rows(), kThreeRows) << tc.text;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));
}

}  // namespace
}  // namespace tarn
