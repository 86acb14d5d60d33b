/*
 * Parses whole-table and transaction statements and compares the values left on the query object
 * with the text that was written. ParsedSql does the parse in its constructor, so a single
 * expression can parse a statement and read one member of it. Options that were left out are
 * checked as well, since later code tells them apart by a null list or a default value. A closing
 * table pins the messages of rejected statements.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/expr/exp_test_support.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_syntax_test_support.h"

namespace tarn::sql_syntax_maintenance_test {
namespace {

using test::EngineErrorText;
using test::ParsedSql;

// Returns the message raised while parsing, so the error cases can compare it as plain text.
std::string ParseError(const std::string& text) {
  return EngineErrorText([&] { ParsedSql q(text); });
}

// Uses every clause once, in the order the parser requires. The file name holds a space and
// slashes, which the double quotes allow.
TEST(SqlMaintenanceSyntax, ExportWithEveryOption) {
  ParsedSql q(
      "EXPORT TABLE IF EXISTS t EXCLUSIVE TO \"/tmp/out file.txt\" DELIMITER ';' WITH HEADERS COLUMNS (b, a) "
      "DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','");
  EXPECT_EQ(q->StatementType, TSqlStatementType::ExportTable);
  EXPECT_TRUE(q->IfExists && q->Exclusive && q->WithHeaders);
  EXPECT_EQ(q->TargetTableName, "t");
  EXPECT_EQ(q->FileName, "/tmp/out file.txt");
  EXPECT_EQ(q->Delimiter, ';');
  ASSERT_NE(q->Columns, nullptr);
  ASSERT_EQ(q->Columns->Count(), 2);
  EXPECT_EQ(q->Columns->Get(0), "b");
  EXPECT_EQ(q->DateFormat, "dd/mm/yyyy");
  EXPECT_EQ(q->TimeFormat, "hh:mm");
  EXPECT_EQ(q->DecimalSeparator, ',');
  // With no options the delimiter is a comma, Columns is null and the date format is the preset
  // one. The file name is written in brackets here.
  ParsedSql plain("IMPORT TABLE t FROM [in.txt]");
  EXPECT_EQ(plain->Delimiter, ',');
  EXPECT_EQ(plain->Columns, nullptr);
  EXPECT_EQ(plain->DateFormat, "yyyy-mm-dd");
  // Of a longer delimiter string the first character counts.
  EXPECT_EQ(ParsedSql("EXPORT TABLE t TO f DELIMITER 'ab'")->Delimiter, 'a');
}

TEST(SqlMaintenanceSyntax, TableStatements) {
  ParsedSql optimize("OPTIMIZE TABLE t ON idx NOBACKUP");
  EXPECT_EQ(optimize->IndexName, "idx");
  EXPECT_TRUE(optimize->NoBackup);
  EXPECT_TRUE(ParsedSql("REPAIR TABLE t FORCEINDEXREBUILD")->ForceIndexRebuild);
  ParsedSql rename("RENAME TABLE IF EXISTS t TO db\\u");
  EXPECT_EQ(rename->NewTableName, "db\\u");
  EXPECT_TRUE(rename->IfExists);
  EXPECT_EQ(ParsedSql("DROP INDEX t.i")->IndexName, "i");
  // Leaving out the index name is valid syntax and gives an empty IndexName.
  ParsedSql no_index("DROP INDEX t");
  EXPECT_EQ(no_index->TargetTableName, "t");
  EXPECT_EQ(no_index->IndexName, "");
  // A closing semicolon counts as the end of the statement.
  EXPECT_EQ(ParsedSql("EMPTY TABLE ImportData;")->TargetTableName, "ImportData");
}

TEST(SqlMaintenanceSyntax, TransactionStatements) {
  ParsedSql some("START TRANSACTION WITH a, b");
  ASSERT_NE(some->TransactionTables, nullptr);
  EXPECT_EQ(some->TransactionTables->Count(), 2);
  // Without WITH the list is null, not an empty list.
  EXPECT_EQ(ParsedSql("START TRANSACTION")->TransactionTables, nullptr);
  // FLUSH works with or without WORK before it, and the flag stays off when it is absent.
  EXPECT_TRUE(ParsedSql("COMMIT WORK FLUSH")->CommitFlush);
  EXPECT_TRUE(ParsedSql("COMMIT FLUSH")->CommitFlush);
  EXPECT_FALSE(ParsedSql("COMMIT")->CommitFlush);
  EXPECT_EQ(ParsedSql("ROLLBACK WORK")->StatementType, TSqlStatementType::Rollback);
}

TEST(SqlMaintenanceSyntax, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases cover wrong token kinds, such as a quoted string where a name is needed and a bare
  // word where a string is needed, as well as options out of order and words left over at the end.
  // Columns count from 1, so TO in IMPORT TABLE t TO f is at 16.
  const Case cases[] = {
      {"EXPORT TABLE t TO 'out.txt'", "Expected file name but instead found 'out.txt' in EXPORT TABLE SQL statement "
                                      "at line 1, column 19"},
      {"EXPORT TABLE t TO f WITH HEADERS DELIMITER ';'", "Expected end of statement but instead found DELIMITER in "
                                                         "EXPORT TABLE SQL statement at line 1, column 34"},
      {"EXPORT TABLE t TO f DELIMITER 59", "Expected NULL, String expression but instead found 59 in EXPORT TABLE SQL "
                                           "statement at line 1, column 31"},
      {"EXPORT TABLE t TO f COLUMNS (1)", "Expected column name but instead found 1 in EXPORT TABLE SQL statement at "
                                          "line 1, column 30"},
      {"EXPORT TABLE t TO f DATE yyyy", "Expected date format string but instead found yyyy in EXPORT TABLE SQL "
                                        "statement at line 1, column 26"},
      {"IMPORT TABLE t TO f", "Expected FROM but instead found TO in IMPORT TABLE SQL statement at line 1, column 16"},
      {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement at line 1, column 16"},
      {"OPTIMIZE TABLE t ON 'i'", "Expected index name but instead found 'i' in OPTIMIZE TABLE SQL statement at line "
                                  "1, column 21"},
      {"COMMIT WORK NOW", "Expected end of statement but instead found NOW in COMMIT SQL statement at line 1, column "
                          "13"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseError(c.text), std::string("SQL parsing error - ") + c.message) << c.text;
}

}  // namespace
}  // namespace tarn::sql_syntax_maintenance_test
