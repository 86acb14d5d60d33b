// ALTER TABLE run: columns added, moved, retyped and dropped, the primary key
// replaced, settings changed in place; losses go to the statement's
// data-lost handler, and without one stop the statement with the table as it
// was (a dropped column excepted).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/engine/data_table.h"
#include "db/expr/exp_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_syntax_test_support.h"
#include "db/table/cursor_test_support.h"

namespace tarn {
namespace {

using test::EngineErrorText;
using test::ParsedSql;

class SqlAlterTableTest : public testing_support::TableFilesTest {
 public:
  void Run(const std::string& text) {
    ParsedSql q(db_, text);
    q->CheckTableStatement();
    q->ExecuteTableStatement();
  }
  // A table t (a INTEGER, b VARCHAR(10), d INTEGER) holding rows (i, "k<i mod m>", i).
  void MakeTable(int rows, int m) {
    Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), d INTEGER)");
    TDataCursor c(db_);
    c.SetTableName("t");
    c.OpenCursor();
    for (int i = 1; i <= rows; ++i) {
      testing_support::TRecordImage r(c);
      r.SetInt(1, i).SetText(2, "k" + std::to_string(i % m)).SetInt(3, i);
      c.AppendRecord(r.data());
    }
    c.CloseCursor();
  }
  // The rows of t in its primary index's order, fields as text joined by "|".
  std::vector<std::string> Rows() {
    TDataCursor c(db_);
    c.SetTableName("t");
    c.OpenCursor();
    c.SelectIndex(0);
    std::vector<std::string> rows;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      std::string row;
      for (int i = 1; i <= c.GetFieldCount(); ++i) {
        const TFieldDescriptor& f = c.GetFieldDef(i);
        std::vector<uint8_t> v(f.PhysicalSize() + 1u, 0);
        if (i > 1) row += "|";
        if (c.GetFieldValue(i, rec.data(), v.data())) row += "null";
        else if (f.DataType() == TEngineDataType::String) row += reinterpret_cast<const char*>(v.data());
        else if (f.DataType() == TEngineDataType::SmallInt) row += "s" + std::to_string(GetLE16s(v.data()));
        else row += std::to_string(GetLE32s(v.data()));
      }
      rows.push_back(row);
    }
    c.CloseCursor();
    return rows;
  }
  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    TDataCursor c(db_);
    c.SetTableName("t");
    c.OpenCursor();
    for (int i = 1; i <= c.GetFieldCount(); ++i) names.push_back(c.GetFieldDef(i).Name());
    c.CloseCursor();
    return names;
  }
};

struct TAsked {
  std::vector<std::string> questions;
  bool go_on = true;
};

void CountLoss(void* data, std::uint8_t cause, const std::string& context, bool& go_on, bool&) {
  auto* asked = static_cast<TAsked*>(data);
  asked->questions.push_back(std::to_string(cause) + " " + context);
  go_on = asked->go_on;
}

TEST_F(SqlAlterTableTest, AddMoveRedefineDropAndReplaceThePrimaryKey) {
  MakeTable(4, 1000);
  TQueryStatement statement(db_);
  TAsked asked;
  statement.SetDataLostHandler(&asked, CountLoss);
  std::vector<int> progress;
  statement.SetProgressHandler(&progress, [](void* data, std::uint16_t percent) {
    static_cast<std::vector<int>*>(data)->push_back(percent);
  });
  statement.Prepare("ALTER TABLE t ADD c INTEGER AT 2, REDEFINE b b2 VARCHAR(20), DROP d, DROP PRIMARY KEY, "
                    "ADD PRIMARY KEY (b2)");
  statement.Execute();
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "c", "b2"}));
  EXPECT_EQ(asked.questions, std::vector<std::string>(4, "3 d"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|null|k1", "2|null|k2", "3|null|k3", "4|null|k4"}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The primary key is b2 now: a repeated b2 is a key violation.
  TDataCursor c(db_);
  c.SetTableName("t");
  c.OpenCursor();
  EXPECT_EQ(c.Table()->GetIndexDef(0).FieldNumber(1), 3);
  testing_support::TRecordImage r(c);
  r.SetInt(1, 9).SetText(3, "k1");
  int code = 0;
  EngineErrorText([&] { c.AppendRecord(r.data()); }, &code);
  EXPECT_EQ(code, 9729);
  c.CloseCursor();
}

TEST_F(SqlAlterTableTest, RetypedColumnsConvertTheirValuesAndAskForThoseThatDoNot) {
  MakeTable(3, 2);
  TQueryStatement statement(db_);
  TAsked asked;
  statement.SetDataLostHandler(&asked, CountLoss);
  statement.Prepare("ALTER TABLE t REDEFINE a VARCHAR(5), REDEFINE b INTEGER, REDEFINE d SMALLINT");
  statement.Execute();
  EXPECT_EQ(asked.questions, std::vector<std::string>(3, "4 b"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|null|s1", "2|null|s2", "3|null|s3"}));
}

// Without a data-lost handler a loss stops the statement with its error and
// the table's files are as they were; a dropped column goes through.
TEST_F(SqlAlterTableTest, WithoutAHandlerLossesStopAndDropsGoThrough) {
  MakeTable(6, 3);
  const std::vector<std::string> before = Rows();
  struct TCase {
    const char* text;
    int code;
  };
  for (const TCase& tc : {TCase{"ALTER TABLE t ADD PRIMARY KEY (b)", 9729},
                          TCase{"ALTER TABLE t REDEFINE b INTEGER", 10000},
                          TCase{"ALTER TABLE t ADD e INTEGER NOT NULL", 9732}}) {
    int code = 0;
    EngineErrorText([&] { Run(tc.text); }, &code);
    EXPECT_EQ(code, tc.code) << tc.text;
    EXPECT_EQ(Rows(), before) << tc.text;
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "b", "d"})) << tc.text;
  }
  Run("ALTER TABLE t DROP d");
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Rows().size(), 6u);
}

TEST_F(SqlAlterTableTest, SettingsAndRenamesChangeTheDefinitionsOnly) {
  MakeTable(3, 1000);
  Run("ALTER TABLE t REDEFINE b bee, DESCRIPTION 'people' USER MAJOR VERSION 4");
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "bee", "d"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|k1|1", "2|k2|2", "3|k3|3"}));
  TDataCursor c(db_);
  c.SetTableName("t");
  c.OpenCursor();
  EXPECT_EQ(c.Table()->GetDescription(), "people");
  EXPECT_EQ(c.Table()->GetUserMajorVersion(), 4);
  c.CloseCursor();
  EXPECT_FALSE(std::filesystem::exists(Path("t.dbk")));  // nothing was rebuilt
  EXPECT_EQ(EngineErrorText([&] { Run("ALTER TABLE IF EXISTS gone DROP x"); }), "");
}

}  // namespace
}  // namespace tarn
