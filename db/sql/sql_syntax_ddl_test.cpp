/*
 * Parses complete CREATE TABLE, CREATE INDEX and ALTER TABLE statements and checks the fields,
 * indexes and table options left on the query object. ParsedSql takes the statement text in its
 * constructor and gives access to the parsed query through its arrow operator, so no table is
 * needed. Accepted statements are tested by topic, and one table of rejected statements pins the
 * exact error text with its line and column. The script in WizardScript also covers comments,
 * quoted names and line counting over several lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/expr/exp_test_support.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_syntax_test_support.h"

namespace tarn::sql_syntax_ddl_test {
namespace {

using test::EngineErrorText;
using test::ParsedSql;

// Runs the parse inside EngineErrorText, which hands back the error's message as a string for
// comparison. The query object is a local of the lambda and is gone when it returns.
std::string ParseError(const std::string& text) {
  return EngineErrorText([&] { ParsedSql q(text); });
}

// The wizard's work-table script, in the shape the wizard writes it.
std::string WizardScript() {
  const char* columns[][2] = {{"RecID", "AUTOINC"}, {"FirstName", "VARCHAR(40)"}, {"FullName", "VARCHAR(80)"},
                              {"BusinessHomePage", "VARCHAR(100)"}, {"Title", "VARCHAR(10)"}};
  std::string text = "/* SQL-92 Table Creation Script with Tarn Extensions */\r\n\r\n";
  text += "CREATE TABLE IF NOT EXISTS \"ImportData\"\r\n(\r\n";
  // Every column, the last included, ends in a comma, so the script relies on the parser accepting
  // a comma before PRIMARY KEY.
  for (const auto& c : columns) text += std::string("   \"") + c[0] + "\" " + c[1] + ",\r\n";
  text += "PRIMARY KEY (\"RecID\") COMPRESS NONE\r\nLOCALE CODE 0\r\nUSER MAJOR VERSION 1\r\n);\r\n";
  return text;
}

// Checks the script as a whole: a leading comment, quoted names, five columns, a key clause and
// two table options before the closing parenthesis.
TEST(SqlTableSyntax, WizardScriptCreatesItsWorkTable) {
  ParsedSql q(WizardScript());
  EXPECT_EQ(q->StatementType, TSqlStatementType::CreateTable);
  EXPECT_TRUE(q->IfNotExists);
  EXPECT_EQ(q->TargetTableName, "ImportData");
  ASSERT_EQ(q->CreateFields.size(), 5u);
  EXPECT_EQ(q->CreateFields[0]->Name, "RecID");
  EXPECT_EQ(q->CreateFields[0]->DataType, 6);
  EXPECT_EQ(q->CreateFields[0]->SubType, 29);
  EXPECT_EQ(q->CreateFields[3]->DataType, 1);
  EXPECT_EQ(q->CreateFields[3]->Size, 100);
  ASSERT_EQ(q->CreateIndexes.size(), 1u);
  const TCreateIndex& primary = *q->CreateIndexes[0];
  // A primary key clause gives its index no name.
  EXPECT_EQ(primary.Name, "");
  EXPECT_EQ(primary.Compression, 0);
  ASSERT_EQ(primary.Fields.size(), 1u);
  EXPECT_EQ(primary.Fields[0]->Name, "RecID");
  EXPECT_EQ(primary.Line, 10);
  EXPECT_TRUE(q->LocaleGiven);
  EXPECT_EQ(q->LocaleID, 0);
  EXPECT_TRUE(q->UserMajorVersionGiven);
  EXPECT_EQ(q->UserMajorVersion, 1);
  EXPECT_FALSE(q->UserMinorVersionGiven);
}

// Column a carries its options in the order the parser demands. Columns b and c show keys declared
// on the column, and the others cover how sizes and subtypes are stored.
TEST(SqlTableSyntax, ColumnDefinitionsAndTheirOptions) {
  ParsedSql q(
      "CREATE TABLE t (a VARCHAR(20) DESCRIPTION 'the a' NOT NULL DEFAULT 'x' CHARCASE UPPER COMPRESS 6, "
      "b DECIMAL(10, 2) NULLABLE PRIMARY KEY MIN -1 MAX +99.5, c INTEGER UNIQUE DEFAULT CURRENT_TIMESTAMP, "
      "d BYTES(16), e MEMO, f WIDECHAR(5))");
  ASSERT_EQ(q->CreateFields.size(), 6u);
  const TCreateField& a = *q->CreateFields[0];
  EXPECT_EQ(a.Size, 20);
  EXPECT_EQ(a.Description, "the a");
  EXPECT_TRUE(a.Required && a.RequiredGiven);
  EXPECT_EQ(a.DefaultValue, "x");
  EXPECT_EQ(a.CharCase, 2);
  EXPECT_EQ(a.Compression, 6);
  const TCreateField& b = *q->CreateFields[1];
  EXPECT_EQ(b.DataType, 8);
  EXPECT_EQ(b.Scale, 2);
  // RequiredGiven is what separates an explicit NULLABLE from a column that says nothing, as
  // Required is false for b.
  EXPECT_TRUE(b.RequiredGiven);
  EXPECT_FALSE(b.Required);
  // Limits are kept as text with their sign, the plus included.
  EXPECT_EQ(b.MinValue, "-1");
  EXPECT_EQ(b.MaxValue, "+99.5");
  // An INTEGER column accepts CURRENT_TIMESTAMP as its default, because the syntax step does not
  // compare the literal with the type.
  EXPECT_EQ(q->CreateFields[2]->DefaultValue, "CURRENT_TIMESTAMP");
  EXPECT_EQ(q->CreateFields[3]->Size, 16);
  EXPECT_EQ(q->CreateFields[4]->SubType, 22);
  EXPECT_EQ(q->CreateFields[5]->Size, 5);
  ASSERT_EQ(q->CreateIndexes.size(), 2u);
  // The indexes follow column order: first the unnamed primary key on b, then the unique index
  // that borrows the name of c.
  EXPECT_EQ(q->CreateIndexes[0]->Name, "");
  EXPECT_EQ(q->CreateIndexes[0]->Fields.at(0)->Name, "b");
  EXPECT_TRUE(q->CreateIndexes[1]->Unique);
  EXPECT_EQ(q->CreateIndexes[1]->Name, "c");
}

// Gives the table options in their required order, with the minor version before the major to show
// that those two may be swapped.
TEST(SqlTableSyntax, TableOptions) {
  ParsedSql q(
      "CREATE TABLE t (a MEMO, b VARCHAR(9), TEXT INDEX (a, b) STOP WORDS 'a an  the' SPACE CHARS ' -' "
      "INCLUDE CHARS '#' DESCRIPTION 'table' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 "
      "ENCRYPTED WITH 'pw' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 77)");
  ASSERT_NE(q->TextIndex, nullptr);
  EXPECT_EQ(q->TextIndex->Fields.size(), 2u);
  // The doubled space in 'a an  the' must not produce an empty fourth word, so "the" is found at
  // index 2.
  ASSERT_EQ(q->StopWords.Count(), 3);
  EXPECT_EQ(q->StopWords.Get(2), "the");
  EXPECT_TRUE(q->SpaceChars.Contains(' ') && q->SpaceChars.Contains('-') && !q->SpaceChars.Contains('#'));
  EXPECT_TRUE(q->IncludeChars.Contains('#'));
  EXPECT_EQ(q->Description, "table");
  EXPECT_EQ(q->IndexPageSize, 8192);
  EXPECT_EQ(q->BlobBlockSize, 1024);
  EXPECT_TRUE(q->Encrypted);
  EXPECT_EQ(q->UserMinorVersion, 2);
  EXPECT_EQ(q->UserMajorVersion, 3);
  EXPECT_EQ(q->LastAutoInc, 77);
  EXPECT_TRUE(q->LastAutoIncGiven && q->IndexPageSizeGiven && q->BlobBlockSizeGiven && q->StopWordsGiven);
  // Covers three further points: no comma before TEXT, empty parentheses that still create a text
  // index, and stop words built by joining two strings. The join gives 'a an the', hence three
  // words.
  ParsedSql empty("CREATE TABLE t (a MEMO TEXT INDEX () STOP WORDS 'a ' || 'an the')");
  EXPECT_EQ(empty->TextIndex->Fields.size(), 0u);
  EXPECT_EQ(empty->StopWords.Count(), 3);
}

TEST(SqlTableSyntax, CreateIndex) {
  ParsedSql plain("CREATE INDEX idx ON t (a DESC, b)");
  const TCreateIndex& i = *plain->CreateIndexes.at(0);
  EXPECT_EQ(i.Name, "idx");
  EXPECT_FALSE(i.Unique || i.NoCase);
  EXPECT_EQ(plain->TargetTableName, "t");
  EXPECT_TRUE(i.Fields.at(0)->Descending);
  // Text keeps the direction as written, whereas the column name is held apart from it.
  EXPECT_EQ(i.Fields.at(0)->Text, "a DESC");
  EXPECT_FALSE(i.Fields.at(1)->Descending);
  // UNIQUE and NOCASE are accepted in both orders and must give the same index.
  for (const char* text : {"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS idx ON t (a) COMPRESS FULL",
                           "CREATE NOCASE UNIQUE INDEX IF NOT EXISTS idx ON t (a) COMPRESS FULL"}) {
    ParsedSql q(text);
    const TCreateIndex& u = *q->CreateIndexes.at(0);
    EXPECT_TRUE(u.Unique && u.NoCase) << text;
    EXPECT_TRUE(q->IfNotExists) << text;
    EXPECT_EQ(u.Compression, 3) << text;
  }
}

// Mixes column and key actions in one statement, and ends with NOBACKUP directly after the last
// action, with no comma.
TEST(SqlTableSyntax, AlterTableActions) {
  ParsedSql q(
      "ALTER TABLE t ADD COLUMN IF NOT EXISTS c INTEGER AT 2, REDEFINE b b2 VARCHAR(10), DROP d, "
      "DROP PRIMARY KEY, ADD PRIMARY KEY (b) NOBACKUP");
  // Five actions split into three columns and two indexes, each list in the order its own actions
  // were written.
  ASSERT_EQ(q->CreateFields.size(), 3u);
  const TCreateField& c = *q->CreateFields[0];
  EXPECT_TRUE(c.IsAdd && c.IfNotExists);
  EXPECT_EQ(c.Position, 2);
  EXPECT_EQ(c.DataType, 6);
  const TCreateField& b = *q->CreateFields[1];
  EXPECT_TRUE(b.IsRedefine);
  EXPECT_EQ(b.Name, "b");
  // The first word after REDEFINE is the existing name and the second the new one; the type that
  // follows belongs to the same field.
  EXPECT_EQ(b.NewName, "b2");
  EXPECT_EQ(b.Size, 10);
  EXPECT_TRUE(q->CreateFields[2]->IsDrop);
  EXPECT_EQ(q->CreateFields[2]->Name, "d");
  ASSERT_EQ(q->CreateIndexes.size(), 2u);
  EXPECT_TRUE(q->CreateIndexes[0]->IsDrop);
  EXPECT_TRUE(q->CreateIndexes[1]->IsAdd);
  EXPECT_EQ(q->CreateIndexes[1]->Fields.at(0)->Name, "b");
  EXPECT_TRUE(q->NoBackup);
  // AT is not mistaken for a new name, and a REDEFINE without a type leaves DataType at 0.
  ParsedSql keep("ALTER TABLE IF EXISTS t REDEFINE x AT 1");
  EXPECT_TRUE(keep->IfExists);
  EXPECT_EQ(keep->CreateFields.at(0)->Position, 1);
  EXPECT_EQ(keep->CreateFields.at(0)->NewName, "");
  EXPECT_EQ(keep->CreateFields.at(0)->DataType, 0);
}

// Each message names what was expected, the word found, the statement and the position, with
// columns counted from 1.
TEST(SqlTableSyntax, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Several cases pin the fixed order of options: LOCALE after USER, and NOT NULL after DEFAULT,
  // are refused at the word that came too late. In the first case the text before LOCALE is 47
  // characters long, so the error is at column 48. The second shows INDEX after a comma being read
  // as a column name, which makes PAGE the missing type.
  const Case cases[] = {
      {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 1 LOCALE CODE 0)",
       "Expected ) but instead found LOCALE in CREATE TABLE SQL statement at line 1, column 48"},
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 4096)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement at line 1, column 34"},
      {"CREATE TABLE t (a VARCHAR(20) DEFAULT 'x' NOT NULL)",
       "Expected ) but instead found NOT in CREATE TABLE SQL statement at line 1, column 43"},
      {"CREATE TABLE t (a INTEGER DEFAULT NULL)",
       "Expected default expression but instead found NULL in CREATE TABLE SQL statement at line 1, column 35"},
      {"CREATE TABLE t (a INTEGER MAX x)",
       "Expected maximum expression but instead found x in CREATE TABLE SQL statement at line 1, column 31"},
      {"CREATE TABLE t (a VARCHAR(20) CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement at line 1, column 40"},
      {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
       "Expected KEY but instead found ( in CREATE TABLE SQL statement at line 1, column 36"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL statement at line 1, "
       "column 53"},
      {"CREATE TABLE t (t.a INTEGER)",
       "Invalid expression . found  in CREATE TABLE SQL statement at line 1, column 18"},
      {"CREATE TABLE t (a VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement at line 1, "
       "column 19"},
      {"CREATE TABLE t (a INTEGER) USER VERSION 1", "Expected end of statement but instead found USER in CREATE TABLE "
                                                    "SQL statement at line 1, column 28"},
      {"CREATE TABLE t (a INTEGER USER VERSION 1)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement at line 1, column 32"},
      {"CREATE UNIQUE idx ON t (a)", "Expected INDEX but instead found idx in CREATE UNIQUE SQL statement at line 1, "
                                     "column 15"},
      {"CREATE INDEX idx t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement at line 1, column 18"},
      {"ALTER TABLE t ADD a INTEGER, b INTEGER",
       "Expected end of statement but instead found b in ALTER TABLE SQL statement at line 1, column 30"},
      {"ALTER TABLE t DROP CONSTRAINT pk KEY", "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement "
                                               "at line 1, column 34"},
  };
  // The prefix common to all messages is added here, and the statement is printed on failure to
  // show which case broke.
  for (const Case& c : cases)
    EXPECT_EQ(ParseError(c.text), std::string("SQL parsing error - ") + c.message) << c.text;
}

}  // namespace
}  // namespace tarn::sql_syntax_ddl_test
