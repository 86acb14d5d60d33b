/*
 * Parses short statements and checks what dispatch leaves in the query: its type, text, table
 * names and flags. The error cases compare the whole message, so the words expected, the word
 * found, the statement's name and the position are all fixed by them. A change to the order in
 * which tokens are passed or the error context is set will therefore show up here as a different
 * message or column.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/expr/exp_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_syntax_test_support.h"

namespace tarn {
namespace {

using test::EngineErrorText;
using test::ParsedSql;

// Constructing ParsedSql does the parsing, so the object is made and dropped inside the call that
// catches the error; code, when given, receives the error's number.
std::string ParseError(const std::string& text, int* code = nullptr) {
  return EngineErrorText([&] { ParsedSql q(text); }, code);
}

// The lower-case and mixed-case texts show that keywords match whatever their case. UNIQUE leads
// to the same type as a plain CREATE INDEX, and a parenthesised SELECT to the same type as a bare
// one.
TEST(SqlDispatch, LeadingKeywordsChooseTheStatementType) {
  using enum TSqlStatementType;
  struct Case {
    const char* text;
    TSqlStatementType type;
  };
  const Case cases[] = {
      {"SELECT * FROM t", Select},
      {"(SELECT * FROM t)", Select},
      {"insert into t values (1)", Insert},
      {"Update t set a = 1", Update},
      {"DELETE FROM t", Delete},
      {"CREATE TABLE t (a INTEGER)", CreateTable},
      {"ALTER TABLE t DROP a", AlterTable},
      {"EMPTY TABLE t", EmptyTable},
      {"OPTIMIZE TABLE t", OptimizeTable},
      {"EXPORT TABLE t TO f", ExportTable},
      {"IMPORT TABLE t FROM f", ImportTable},
      {"VERIFY TABLE t", VerifyTable},
      {"REPAIR TABLE t", RepairTable},
      {"UPGRADE TABLE t", UpgradeTable},
      {"DROP TABLE t", DropTable},
      {"RENAME TABLE t TO u", RenameTable},
      {"CREATE INDEX i ON t (a)", CreateIndex},
      {"CREATE UNIQUE INDEX i ON t (a)", CreateIndex},
      {"DROP INDEX t.i", DropIndex},
      {"START TRANSACTION", StartTransaction},
      {"ROLLBACK", Rollback},
      {"COMMIT", Commit},
  };
  for (const Case& c : cases) {
    ParsedSql q(c.text);
    EXPECT_EQ(q->StatementType, c.type) << c.text;
  }
}

// Until the type is known a message says only "SQL statement"; after that it names the leading
// keywords. Text that runs out gives "Missing" instead of "Expected", and a line break between two
// keywords leaves no space in the name, hence DROPTABLE.
TEST(SqlDispatch, ErrorsNameWhatWasExpectedWhereAndInWhichStatement) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns count from 1 and point at the offending word. In "SELECT a FROM t x y" the x is taken
  // as the correlation name of t, so the error falls on y at column 19.
  const Case cases[] = {
      {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
       "SQL parsing error - Expected end of statement but instead found UNION in SELECT SQL statement at line 1, "
       "column 28"},
      {"SELECT a FROM t x y", "SQL parsing error - Expected end of statement but instead found y in SELECT SQL "
                              "statement at line 1, column 19"},
      {"CREATE VIEW v", "SQL parsing error - Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL "
                        "statement at line 1, column 8"},
      {"DROP t", "SQL parsing error - Expected TABLE or INDEX but instead found t in SQL statement at line 1, column 6"},
      {"START WORK", "SQL parsing error - Expected TRANSACTION but instead found WORK in SQL statement at line 1, "
                     "column 7"},
      {"ALTER t", "SQL parsing error - Expected TABLE but instead found t in SQL statement at line 1, column 7"},
      {"GRANT ALL", "SQL parsing error - Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, "
                    "OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found "
                    "GRANT in SQL statement at line 1, column 1"},
      {"(INSERT", "SQL parsing error - Expected SELECT but instead found INSERT in SQL statement at line 1, column 2"},
      {"DROP TABLE IF t", "SQL parsing error - Expected EXISTS but instead found t in DROP TABLE SQL statement at "
                          "line 1, column 15"},
      {"DROP TABLE", "SQL parsing error - Missing table name in DROP TABLE SQL statement at line 1, column 11"},
      {"drop\r\ntable 'x'", "SQL parsing error - Expected table name but instead found 'x' in DROPTABLE SQL "
                            "statement at line 2, column 7"},
      {"CREATE unique Index", "SQL parsing error - Missing index name in CREATE UNIQUE SQL statement at line 1, "
                              "column 20"},
  };
  for (const Case& c : cases) {
    int code = 0;
    EXPECT_EQ(ParseError(c.text, &code), c.message) << c.text;
    // These errors share one number, so only the message tells them apart.
    EXPECT_EQ(code, 11949) << c.text;
  }
}

TEST(SqlDispatch, OneStatementEndsAtItsSemicolonOrTheEndOfTheText) {
  ParsedSql plain("SELECT a FROM t");
  EXPECT_EQ(plain->Text, "SELECT a FROM t");
  // The semicolon belongs to the statement's text, and the words after it raise no error because
  // they are not parsed.
  ParsedSql closed("SELECT a FROM t; this is not parsed");
  EXPECT_EQ(closed->Text, "SELECT a FROM t;");
  // Leading blanks and the opening parenthesis are left out of the text, but the closing one is
  // kept, because the start is marked after the one and the end lies beyond the other.
  ParsedSql parenthesised("  (SELECT a FROM t)");
  EXPECT_TRUE(parenthesised->Parenthesised);
  EXPECT_EQ(parenthesised->Text, "SELECT a FROM t)");
}

// Brackets and double quotes both delimit a name and are not part of it. In the last case the
// slash in the database becomes a backslash and the table loses its .dat extension.
TEST(SqlDispatch, TableNamesMayBeDelimitedAndCarryADatabase) {
  struct Case {
    const char* text;
    const char* table;
    const char* database;
  };
  const Case cases[] = {
      {"DELETE FROM [My Table]", "My Table", ""},
      {"DELETE FROM \"My Table\"", "My Table", ""},
      {"DELETE FROM db\\t", "t", "db"},
      {"DELETE FROM \"db/sub\"\\\"t.dat\"", "t", "db\\sub"},
  };
  for (const Case& c : cases) {
    ParsedSql q(c.text);
    ASSERT_EQ(q->SourceTables.size(), 1u) << c.text;
    EXPECT_EQ(q->SourceTables[0]->TableName, c.table) << c.text;
    EXPECT_EQ(q->SourceTables[0]->DatabaseName, c.database) << c.text;
  }
}

TEST(SqlDispatch, IfExistsAndIfNotExists) {
  EXPECT_TRUE(ParsedSql("DROP TABLE IF EXISTS t")->IfExists);
  EXPECT_FALSE(ParsedSql("DROP TABLE t")->IfExists);
  EXPECT_TRUE(ParsedSql("CREATE TABLE IF NOT EXISTS t (a INTEGER)")->IfNotExists);
  // Only IF NOT EXISTS is accepted after CREATE TABLE, so the error falls on the word after IF, at
  // column 17.
  EXPECT_EQ(ParseError("CREATE TABLE IF EXISTS t (a INTEGER)"),
            "SQL parsing error - Expected NOT but instead found EXISTS in CREATE TABLE SQL statement at line 1, "
            "column 17");
}

TEST(SqlDispatch, PositionsCountFromWhereTheTextStartsInItsScript) {
  EXPECT_EQ(EngineErrorText([] { ParsedSql q("DROP TABLE t x", 5, 3); }),
            "SQL parsing error - Expected end of statement but instead found x in DROP TABLE SQL statement at line 5, "
            "column 16");
}

// Names that differ only in case count as duplicates. The message spells the name as the later
// table has it, but gives the position of the earlier one: column 15 for t, not 21 for T.
TEST(SqlDispatch, DuplicateCorrelationNamesAreRefusedAtTheEarlierTable) {
  EXPECT_EQ(ParseError("SELECT * FROM t, u, T"),
            "SQL parsing error - Duplicate table or table correlation name T in SELECT SQL statement at line 1, "
            "column 15");
  // The position is that of the table's own name, a at column 13, and not of its correlation name
  // x at column 15.
  EXPECT_EQ(ParseError("DELETE FROM a x\n  JOIN b x ON x.k = x.k"),
            "SQL parsing error - Duplicate table or table correlation name x in DELETE SQL statement at line 1, "
            "column 13");
}

}  // namespace
}  // namespace tarn
