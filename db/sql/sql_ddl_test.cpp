/*
 * Table statements are run against table files through two routes, and the results are read back.
 * Most tests parse a text with ParsedSql, check it, execute it, and then reopen the table on a
 * separate cursor to inspect fields, indexes and rows. Where the definitions themselves matter, a
 * test stops after the check and reads FieldDefs and IndexDefs. TQueryStatement takes over where
 * preparation or a data-lost handler is involved. Each IF EXISTS or IF NOT EXISTS form is expected
 * to end quietly where its condition makes the statement pointless, and several tests pair it with
 * the plain form failing.
 */
#include <gtest/gtest.h>

#include <string>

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

// The wizard's work table: 52 columns, RecID the primary key.
std::string WizardCreateScript() {
  // The order is part of the test: field definitions are numbered from 1 in this order, so RecID
  // must stay first and Profession last for the checks on fields 1 and 52.
  const char* columns[][2] = {
      {"RecID", "AUTOINC"}, {"FirstName", "VARCHAR(40)"}, {"MiddleName", "VARCHAR(40)"},
      {"LastName", "VARCHAR(40)"}, {"FullName", "VARCHAR(80)"}, {"BusinessAddress", "VARCHAR(80)"},
      {"BusinessAddressCity", "VARCHAR(80)"}, {"BusinessAddressCountry", "VARCHAR(80)"},
      {"BusinessAddressPostalCode", "VARCHAR(80)"}, {"BusinessAddressPostOfficeBox", "VARCHAR(80)"},
      {"BusinessAddressState", "VARCHAR(80)"}, {"BusinessAddressStreet", "VARCHAR(80)"},
      {"BusinessTelephoneNumber", "VARCHAR(20)"}, {"BusinessFaxNumber", "VARCHAR(20)"},
      {"BusinessHomePage", "VARCHAR(100)"}, {"Business2TelephoneNumber", "VARCHAR(20)"},
      {"CompanyAndFullName", "VARCHAR(80)"}, {"CompanyMainTelephoneNumber", "VARCHAR(20)"},
      {"CompanyName", "VARCHAR(80)"}, {"CompanyNetworkName", "VARCHAR(80)"}, {"Department", "VARCHAR(80)"},
      {"Email1Address", "VARCHAR(80)"}, {"Email2Address", "VARCHAR(80)"}, {"Email3Address", "VARCHAR(80)"},
      {"FullNameAndCompany", "VARCHAR(100)"}, {"HomeAddress", "VARCHAR(80)"}, {"HomeAddressCity", "VARCHAR(80)"},
      {"HomeAddressCountry", "VARCHAR(80)"}, {"HomeAddressPostalCode", "VARCHAR(80)"},
      {"HomeAddressPostOfficeBox", "VARCHAR(80)"}, {"HomeAddressState", "VARCHAR(80)"},
      {"HomeAddressStreet", "VARCHAR(80)"}, {"HomeTelephoneNumber", "VARCHAR(20)"},
      {"HomeFaxNumber", "VARCHAR(20)"}, {"Home2TelephoneNumber", "VARCHAR(20)"},
      {"LastNameAndFirstName", "VARCHAR(100)"}, {"MailingAddress", "VARCHAR(80)"},
      {"MailingAddressCity", "VARCHAR(80)"}, {"MailingAddressCountry", "VARCHAR(80)"},
      {"MailingAddressPostalCode", "VARCHAR(80)"}, {"MailingAddressPostOfficeBox", "VARCHAR(80)"},
      {"MailingAddressState", "VARCHAR(80)"}, {"MailingAddressStreet", "VARCHAR(80)"},
      {"OfficeLocation", "VARCHAR(80)"}, {"PersonalHomePage", "VARCHAR(100)"},
      {"PrimaryTelephoneNumber", "VARCHAR(20)"}, {"WebPage", "VARCHAR(100)"}, {"Title", "VARCHAR(10)"},
      {"JobTitle", "VARCHAR(100)"}, {"CarTelephoneNumber", "VARCHAR(20)"},
      {"MobileTelephoneNumber", "VARCHAR(20)"}, {"Profession", "VARCHAR(100)"}};
  std::string text = "/* SQL-92 Table Creation Script with Tarn Extensions */\r\n\r\n";
  text += "CREATE TABLE IF NOT EXISTS \"ImportData\"\r\n(\r\n";
  // Every column line may end in a comma because the PRIMARY KEY clause follows the last one.
  for (const auto& c : columns) text += std::string("   \"") + c[0] + "\" " + c[1] + ",\r\n";
  text += "PRIMARY KEY (\"RecID\") COMPRESS NONE\r\nLOCALE CODE 0\r\nUSER MAJOR VERSION 1\r\n);\r\n";
  return text;
}

class SqlTableStatementTest : public testing_support::TableFilesTest {
 public:
  // Parses, checks and runs one table statement; returns its rows affected.
  std::int32_t Run(const std::string& text) {
    ParsedSql q(db_, text);
    // The check has to come first, since it fills the field and index definitions that the
    // execution hands to the cursor.
    q->CheckTableStatement();
    q->ExecuteTableStatement();
    return q->RowsAffected;
  }
  // An empty result means the statement ran without an engine error. Callers that care which error
  // it was pass code as well.
  std::string RunError(const std::string& text, int* code = nullptr) {
    return EngineErrorText([&] { Run(text); }, code);
  }
  // A table t (a INTEGER, b VARCHAR(10), d INTEGER) holding rows (i, "k<i mod m>", i).
  void MakeTable(int rows, int m = 1000) {
    // No primary key is declared, so index 0 is the default one on RecordID, and repeated values
    // in any column are accepted.
    Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), d INTEGER)");
    TDataCursor c(db_);
    c.SetTableName("t");
    c.OpenCursor();
    for (int i = 1; i <= rows; ++i) {
      testing_support::TRecordImage r(c);
      // With the default m, fewer than 1000 rows get distinct b values. With m = 3 the values run
      // k1, k2, k0, k1 and so on, which gives duplicates on purpose.
      r.SetInt(1, i).SetText(2, "k" + std::to_string(i % m)).SetInt(3, i);
      c.AppendRecord(r.data());
    }
    // Later statements open the table exclusively, so this cursor must not still hold it.
    c.CloseCursor();
  }
  // Runs fn on an open cursor on table name.
  template <typename Fn>
  void WithTable(const std::string& name, Fn fn) {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.OpenCursor();
    // A fatal ASSERT inside fn returns from fn alone, so the cursor is still closed and the test
    // carries on after the call.
    fn(c);
    c.CloseCursor();
  }
};

TEST_F(SqlTableStatementTest, WizardScriptCreatesItsTableOnceAndThenDoesNothing) {
  Run(WizardCreateScript());
  WithTable("ImportData", [](TDataCursor& c) {
    TDataTable& t = *c.Table();
    EXPECT_EQ(t.GetFieldCount(), 52);
    EXPECT_EQ(t.GetFieldDef(1)->Name(), "RecID");
    EXPECT_EQ(t.GetFieldDef(1)->SubType(), 29);
    EXPECT_EQ(t.GetFieldDef(52)->Name(), "Profession");
    EXPECT_EQ(t.GetFieldDef(52)->Size(), 100);
    // Index definitions count from 0, with the primary index first, while the fields within an
    // index count from 1.
    EXPECT_EQ(t.GetIndexDef(0).FieldCount(), 1);
    EXPECT_EQ(t.GetIndexDef(0).FieldNumber(1), 1);
    EXPECT_EQ(t.GetIndexDef(0).Compression(), 0);
    EXPECT_EQ(t.GetLocaleID(), 0);
    EXPECT_EQ(t.GetUserMajorVersion(), 1);
  });
  // The table exists by now, so IF NOT EXISTS returns before any creation is tried.
  EXPECT_EQ(RunError(WizardCreateScript()), "");
  int code = 0;
  // Without IF NOT EXISTS the same name reaches the cursor's CreateTable with Overwrite off, which
  // fails. The field count read afterwards shows that the one-column definition did not replace
  // the table.
  RunError("CREATE TABLE ImportData (a INTEGER)", &code);
  EXPECT_EQ(code, 13060);
  WithTable("ImportData", [](TDataCursor& c) { EXPECT_EQ(c.Table()->GetFieldCount(), 52); });
}

TEST_F(SqlTableStatementTest, WizardScriptThroughAPreparedStatement) {
  // The first pass creates the table and the second finds it there. Both must succeed, each with a
  // fresh statement.
  for (int run = 0; run < 2; ++run) {
    TQueryStatement s(db_);
    s.Prepare(WizardCreateScript(), 3, 1);
    EXPECT_EQ(s.StatementType, TSqlStatementType::CreateTable);
    EXPECT_EQ(s.TargetTableName, "ImportData");
    // A table statement produces no result cursor, hence the null.
    EXPECT_EQ(s.Execute(), nullptr);
  }
  TQueryStatement empty(db_);
  empty.Prepare("EMPTY TABLE ImportData");
  empty.Execute();
  // The count is taken before the table is emptied, and no rows were ever added to this one.
  EXPECT_EQ(empty.RowsAffected, 0);
}

TEST_F(SqlTableStatementTest, CreateTableDefinitions) {
  ParsedSql q(db_, "CREATE TABLE n (a VARCHAR(20) NOT NULL DEFAULT 'x' CHARCASE UPPER, b DECIMAL(10,2) UNIQUE, "
                   "c MEMO, TEXT INDEX (c) DESCRIPTION 'notes')");
  // The checks up to the execution below look only at what this call built; table n does not exist
  // yet.
  q->CheckTableStatement();
  ASSERT_EQ(q->FieldDefs.size(), 3u);
  const TFieldDescriptor& a = q->FieldDefs[0];
  EXPECT_EQ(a.FieldNo(), 1);
  EXPECT_EQ(a.Size(), 20);
  EXPECT_EQ(a.GetByte(TFieldDescriptor::kRequiredOffset), 1);
  EXPECT_EQ(a.GetByte(TFieldDescriptor::kCharCaseOffset), 2);
  EXPECT_EQ(a.GetText(TFieldDescriptor::kDefaultValueOffset, 100), "x");
  EXPECT_EQ(q->FieldDefs[1].Decimals(), 2);
  EXPECT_EQ(q->FieldDefs[1].Size(), 0);
  // No PRIMARY KEY: the UNIQUE column constraint is the first index item.
  EXPECT_EQ(q->SecondaryIndexCount, 0);
  EXPECT_EQ(q->IndexDefs[0].Name(), "b");
  EXPECT_TRUE(q->IndexDefs[0].Unique());
  // The text index sits in slot 31, apart from the ordinary ones, which is why SecondaryIndexCount
  // stays 0 although the statement defines it. Its field is c, the third column.
  EXPECT_EQ(q->IndexDefs[31].FieldNumber(1), 3);
  q->ExecuteTableStatement();
  WithTable("n", [](TDataCursor& c) { EXPECT_EQ(c.Table()->GetDescription(), "notes"); });
  ParsedSql plain(db_, "CREATE TABLE p (a INTEGER)");
  plain->CheckTableStatement();
  // With neither a primary key nor a unique column, slot 0 is still filled, with field number -1
  // standing for RecordID.
  EXPECT_EQ(plain->IndexDefs[0].FieldNumber(1), -1);
  // Error positions count from 1 and point at the offending word: the opening bracket after KEY is
  // character 40, so z is at column 41.
  EXPECT_EQ(EngineErrorText([&] {
              ParsedSql bad(db_, "CREATE TABLE p (a INTEGER, PRIMARY KEY (z))");
              bad->CheckTableStatement();
            }),
            "SQL parsing error - Expected column name but instead found z in CREATE TABLE SQL statement at line 1, "
            "column 41");
}

TEST_F(SqlTableStatementTest, EmptyTableReportsTheRowsItRemoved) {
  MakeTable(12);
  EXPECT_EQ(Run("EMPTY TABLE t"), 12);
  WithTable("t", [](TDataCursor& c) { EXPECT_EQ(c.GetRecordCount(), 0); });
  // The statement returns before it opens a cursor, so the affected row count stays at 0.
  EXPECT_EQ(Run("EMPTY TABLE IF EXISTS missing"), 0);
  int code = 0;
  // Without IF EXISTS the attempt to open the absent table raises the error.
  RunError("EMPTY TABLE missing", &code);
  EXPECT_EQ(code, 11010);
}

TEST_F(SqlTableStatementTest, CreateAndDropIndexes) {
  MakeTable(20);
  Run("CREATE UNIQUE NOCASE INDEX IF NOT EXISTS idx ON t (a DESC, b)");
  WithTable("t", [](TDataCursor& c) {
    ASSERT_TRUE(c.IndexExists("idx"));
    const TIndexDescriptor& d = c.Table()->GetIndexDef(1);
    EXPECT_TRUE(d.Unique());
    EXPECT_EQ(d.Data[TIndexDescriptor::kCaseInsensitive], 1);
    EXPECT_TRUE(d.FieldDescending(1));
    EXPECT_FALSE(d.FieldDescending(2));
  });
  // The name differs from idx in case only and the column list is different, yet nothing is built:
  // existence is decided by the name, ignoring case.
  EXPECT_EQ(RunError("CREATE UNIQUE NOCASE INDEX IF NOT EXISTS IDX ON t (a)"), "");
  int code = 0;
  RunError("CREATE INDEX idx ON t (a)", &code);
  EXPECT_NE(code, 0);
  Run("CREATE INDEX byid ON t (RECORDID)");
  // RECORDID is stored as field number -1. The index is at position 2, behind the primary index
  // and idx.
  WithTable("t", [](TDataCursor& c) { EXPECT_EQ(c.Table()->GetIndexDef(2).FieldNumber(1), -1); });
  Run("DROP INDEX t.idx");
  EXPECT_EQ(RunError("DROP INDEX IF EXISTS t.idx"), "");
  // Table t has only the default primary index, which counts as no primary index at all, so IF
  // EXISTS ends the statement quietly.
  EXPECT_EQ(RunError("DROP INDEX IF EXISTS t.PRIMARY"), "");
  // With no dot the name is taken as the table, which leaves the index name empty. That must be
  // refused, as an empty name passed on to the cursor would mean the primary index.
  RunError("DROP INDEX t", &code);
  EXPECT_EQ(code, 10022);
  WithTable("t", [](TDataCursor& c) {
    EXPECT_FALSE(c.IndexExists("idx"));
    EXPECT_TRUE(c.IndexExists("byid"));
    EXPECT_EQ(c.GetRecordCount(), 20);
  });
}

TEST_F(SqlTableStatementTest, UniqueIndexOverDuplicatesWithoutAHandlerStopsAndKeepsEveryRow) {
  // Ten rows over three values of b: k1 occurs four times, k2 and k0 three times each.
  MakeTable(10, 3);
  int code = 0;
  RunError("CREATE UNIQUE INDEX byb ON t (b)", &code);
  EXPECT_EQ(code, 9729);
  WithTable("t", [](TDataCursor& c) {
    EXPECT_EQ(c.GetRecordCount(), 10);
    EXPECT_FALSE(c.IndexExists("byb"));
  });
  // With a handler that agrees, the repeated keys go.
  TQueryStatement statement(db_);
  int asked = 0;
  statement.SetDataLostHandler(&asked, [](void* data, std::uint8_t cause, const std::string&, bool& go_on, bool&) {
    EXPECT_EQ(cause, 1);
    ++*static_cast<int*>(data);
    // Agreeing here lets the build go on without the row. The last flag is left untouched, so the
    // handler is asked again at the next repeated key.
    go_on = true;
  });
  statement.Prepare("CREATE UNIQUE INDEX byb ON t (b)");
  statement.Execute();
  // Of the ten rows one per distinct key stays, so 10 - 3 = 7 are reported and dropped.
  EXPECT_EQ(asked, 7);
  WithTable("t", [](TDataCursor& c) { EXPECT_EQ(c.GetRecordCount(), 3); });
}

TEST_F(SqlTableStatementTest, RenameAndDropTables) {
  MakeTable(1);
  Run("RENAME TABLE t TO u");
  EXPECT_FALSE(db_->TableExists("t", false, false));
  EXPECT_TRUE(db_->TableExists("u", false, false));
  // Table t is already gone under its old name, so nothing is renamed and no v appears.
  EXPECT_EQ(RunError("RENAME TABLE IF EXISTS t TO v"), "");
  Run("DROP TABLE u");
  EXPECT_FALSE(db_->TableExists("u", false, false));
  EXPECT_EQ(RunError("DROP TABLE IF EXISTS u"), "");
  int code = 0;
  RunError("DROP TABLE u", &code);
  EXPECT_EQ(code, 11010);
}

TEST_F(SqlTableStatementTest, AlterTableDefinitions) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), d INTEGER, PRIMARY KEY (a))");
  ParsedSql q(db_, "ALTER TABLE t ADD c INTEGER AT 2, REDEFINE b b2 VARCHAR(20), DROP d, DROP PRIMARY KEY, "
                   "ADD PRIMARY KEY (b2)");
  // This statement is only checked, never executed, so t keeps columns a, b and d and its primary
  // key for the cases below.
  q->CheckTableStatement();
  EXPECT_TRUE(q->HasChanges);
  ASSERT_EQ(q->FieldDefs.size(), 3u);
  EXPECT_EQ(q->FieldDefs[0].Name(), "a");
  EXPECT_EQ(q->FieldDefs[1].Name(), "c");
  // FieldNo is an identity, not a position. The new column takes 4, the next number after the
  // three existing ones, whereas the redefined b2 keeps the 2 of its source column b.
  EXPECT_EQ(q->FieldDefs[1].FieldNo(), 4);
  EXPECT_EQ(q->FieldDefs[2].Name(), "b2");
  EXPECT_EQ(q->FieldDefs[2].FieldNo(), 2);
  EXPECT_EQ(q->FieldDefs[2].Size(), 20);
  // Indexes refer to FieldNo as well: b2 is third in the list, but the key names field 2.
  EXPECT_EQ(q->IndexDefs[0].FieldNumber(1), 2);

  ParsedSql move(db_, "ALTER TABLE t REDEFINE b AT 1, ADD IF NOT EXISTS a INTEGER");
  move->CheckTableStatement();
  // Moving a column and skipping an ADD of an existing one do not count as changes, although the
  // definition list is already reordered.
  EXPECT_FALSE(move->HasChanges);
  EXPECT_EQ(move->FieldDefs[0].Name(), "b");
  EXPECT_EQ(EngineErrorText([&] { move->ExecuteTableStatement(); }), "");

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"ALTER TABLE t ADD a INTEGER", "Duplicate a column not allowed in ALTER TABLE SQL statement at line 1, "
                                     "column 19"},
      {"ALTER TABLE t ADD PRIMARY KEY (b)", "Cannot REDEFINE an existing primary index using the ADD keyword in "
                                           "ALTER TABLE SQL statement at line 1, column 19"},
      {"ALTER TABLE t DROP zz", "Expected column name but instead found zz in ALTER TABLE SQL statement at line 1, "
                               "column 20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EngineErrorText([&] {
                ParsedSql bad(db_, c.text);
                bad->CheckTableStatement();
              }),
              std::string("SQL parsing error - ") + c.message)
        << c.text;
  }
  // IF EXISTS has to hold through both phases: the check cannot look up column x in an absent
  // table and must still pass.
  EXPECT_EQ(EngineErrorText([&] {
              ParsedSql missing(db_, "ALTER TABLE IF EXISTS gone DROP x");
              missing->CheckTableStatement();
              missing->ExecuteTableStatement();
            }),
            "");
}

}  // namespace
}  // namespace tarn
