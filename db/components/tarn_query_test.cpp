/*
 * Exercises the query component against real tables in a scratch directory, from setting SQL text
 * to reading the result. The fixture owns one database component and a list of query components
 * that reach it by the name "Work", and tests fill tables through a raw cursor so that rows don't
 * depend on the INSERT path. A typical test creates tables with a helper query, sets SQL and
 * parameters on the query under test, runs it with Open or ExecSQL, and then checks rows, events,
 * error messages or what is still held after Close. Later groups reuse the fixture for
 * master-detail links, provider calls, BLOB columns and progress events.
 */
#include "db/components/tarn_query.h"

#include <gtest/gtest.h>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/data_directory.h"
#include "db/engine/codec/le_bytes.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "platform/data/field.h"
#include "platform/rtl/exception.h"

namespace tarn {
namespace {

// The fixture works only if the base SetUp runs before its own and the base TearDown after it,
// because the database points into the directory that Dir() returns.
class TarnQueryTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    // Created with no owner, so TearDown has to free it by hand.
    database_ = new TTarnDatabase(nullptr);
    database_->SetDatabaseName("Work");
    database_->SetDirectory(Dir());
    query_ = NewQuery();
  }
  void TearDown() override {
    // Queries go before the database they may still hold, so a test that stops halfway with an
    // open or prepared query is still taken down in order.
    for (TTarnQuery* q : queries_) rtl::TComponent::Free(q);
    rtl::TComponent::Free(database_);
    ComponentsTest::TearDown();
  }
  // Gives back a query that the fixture owns and frees; a test must not free it. They all share
  // the component name qryA, which is why the expected messages begin with "qryA: ".
  TTarnQuery* NewQuery() {
    auto* q = new TTarnQuery(nullptr);
    q->SetName("qryA");
    q->SetDatabaseName("Work");
    queries_.push_back(q);
    return q;
  }
  // Uses a fresh query for one statement, so the SQL, parameters and handlers a test has set on
  // query_ stay untouched.
  void Run(const std::string& sql) {
    TTarnQuery* q = NewQuery();
    q->SetSQL(sql);
    q->ExecSQL();
  }
  // Opens the database first, since the lookup goes through the open directory. It can therefore
  // be called right after a query has let the database go.
  bool TableExists(const std::string& table) {
    database_->Open();
    return database_->OpenDirectory()->TableExists(table, false, false);
  }
  // Appends rows of (integer, text) straight through a table cursor.
  void Fill(const std::string& table, const std::vector<std::pair<int32_t, std::string>>& rows) {
    // Expects a table whose first column is an integer and whose second is text. Columns after
    // these, such as City in one of the tests, keep what InitNewRecord gives them.
    database_->Open();
    TDataCursor c(database_->OpenDirectory());
    c.SetTableName(table);
    c.OpenCursor();
    // One buffer serves for all rows; InitNewRecord resets it each time so that nothing of the
    // previous row is carried over.
    std::vector<uint8_t> record(c.GetRecordSize());
    for (const auto& [number, text] : rows) {
      c.InitNewRecord(record.data());
      uint8_t value[4];
      // The field takes its raw stored form: four bytes, lowest first, so 7 is passed as 07 00 00
      // 00.
      PutLE32(value, static_cast<uint32_t>(number));
      c.SetFieldValue(1, record.data(), value);
      // Works on a copy because the text field is handed over as zero-terminated characters, and
      // the row's own string is const.
      std::string zero_terminated = text;
      zero_terminated.push_back('\0');
      c.SetFieldValue(2, record.data(), zero_terminated.data());
      c.AppendRecord(record.data());
    }
    c.CloseCursor();
  }

  TTarnDatabase* database_ = nullptr;
  TTarnQuery* query_ = nullptr;
  std::vector<TTarnQuery*> queries_;
};

TEST_F(TarnQueryTest, ScriptRunsEveryStatementAndParamsDescribeTheFirstAgain) {
  // Three statements in one text, with a leading comment and no semicolon after the last, so the
  // splitting into statements is tested along with the running.
  query_->SetSQL(
      "/* the work tables */\r\nCREATE TABLE A (X INTEGER, Name VARCHAR(80));\r\n"
      "CREATE TABLE B (X INTEGER);\r\nCREATE TABLE C (X INTEGER)");
  query_->ExecSQL();
  EXPECT_TRUE(TableExists("A"));
  EXPECT_TRUE(TableExists("B"));
  EXPECT_TRUE(TableExists("C"));
  EXPECT_FALSE(query_->Active());
  // A script without a result leaves nothing open, so both the statement and the hold on the
  // database are gone once ExecSQL returns.
  EXPECT_EQ(query_->Statement(), nullptr);
  EXPECT_EQ(query_->Database(), nullptr);

  Fill("A", {{1, "one"}, {2, "two"}, {3, "three"}});
  query_->SetSQL("SELECT * FROM A WHERE X = :p1;\r\nSELECT * FROM A WHERE X = :p2 OR X = :p3");
  // The script names three parameters, but before a run only p1 of the first statement is visible.
  ASSERT_EQ(query_->Params().Count(), 1);
  query_->ParamByName("p1")->SetAsInteger(1);
  int executed = 0;
  query_->AfterExecute = [&](TTarnQuery* q) {
    ++executed;
    if (executed == 1) {  // the second statement's parameters now
      EXPECT_EQ(q->Params().Count(), 1);
    }
  };
  query_->BeforeExecute = [&](TTarnQuery* q) {
    // A count of 2 singles out the second statement. Its p2 and p3 don't exist in Params before
    // the run reaches it, so this event is where they can be given values.
    if (q->Params().Count() == 2) {
      q->ParamByName("p2")->SetAsInteger(2);
      q->ParamByName("p3")->SetAsInteger(3);
    }
  };
  query_->Open();
  EXPECT_EQ(executed, 2);
  // The first SELECT would match one row (X = 1); the second matches X = 2 and X = 3, hence 2.
  EXPECT_EQ(query_->RecordCount(), 2);  // only the last statement's result
  query_->Close();
  // Closing brings the parameters back to the first statement, so the script could be bound and
  // opened again from the start.
  ASSERT_EQ(query_->Params().Count(), 1);
  EXPECT_EQ(query_->Params().Items(0)->Name(), "p1");
}

TEST_F(TarnQueryTest, ParameterisedSelect) {
  Run("CREATE TABLE AddressBook (AddressID INTEGER, Name VARCHAR(80))");
  Fill("AddressBook", {{7, "Ann Smith"}, {8, "Bob Jones"}});
  // The column is lowered by LOWER, so values bound to the parameter must be lower case to match.
  query_->SetSQL("SELECT AddressID FROM AddressBook WHERE LOWER(Name) = :PFullname");
  ASSERT_EQ(query_->Params().Count(), 1);
  // The parameter is found although its name is written in another case than in the SQL.
  query_->ParamByName("pfullname")->SetAsString("bob jones");
  query_->Open();
  EXPECT_FALSE(query_->Eof());
  EXPECT_EQ(query_->FieldByName("AddressID")->AsInteger(), 8);
  query_->Close();
  // A new value is taken up by the next run without setting the SQL again.
  query_->ParamByName("PFullname")->SetAsString("nobody");
  query_->ExecSQL();  // a SELECT stays open on its result
  EXPECT_TRUE(query_->Active());
  EXPECT_TRUE(query_->IsEmpty());
  query_->Close();
  EXPECT_EQ(query_->Database(), nullptr);
  EXPECT_EQ(MessageOf([&] { query_->ParamByName("x"); }), "qryA: Parameter 'x' not found");
}

// A live result shows its select list under the result names, with the
// origins of its columns; a shown column edits the table's field, a computed
// one cannot be edited, and SELECT * shows the whole table.
TEST_F(TarnQueryTest, LiveResultShowsAndEditsItsSelectList) {
  Run("CREATE TABLE AddressBook (AddressID INTEGER, Name VARCHAR(80), City VARCHAR(20))");
  Fill("AddressBook", {{7, "Ann Smith"}, {8, "Bob Jones"}});
  // Must be requested before Open, as it decides what kind of result the SELECT gives.
  query_->SetRequestLive(true);
  query_->SetSQL("SELECT Name AS Who, UPPER(Name) AS Loud FROM AddressBook WHERE LOWER(Name) = :PFullname");
  query_->ParamByName("PFullname")->SetAsString("bob jones");
  query_->Open();
  ASSERT_EQ(query_->FieldCount(), 2);
  EXPECT_EQ(query_->Fields(0)->FieldName(), "Who");
  EXPECT_EQ(query_->Fields(0)->Origin(), "AddressBook.Name");
  EXPECT_EQ(query_->Fields(1)->FieldName(), "Loud");
  // A computed column comes from no single table field, so it has no origin and is read-only.
  EXPECT_EQ(query_->Fields(1)->Origin(), "");
  EXPECT_TRUE(query_->Fields(1)->ReadOnly());
  EXPECT_EQ(query_->FieldByName("Loud")->AsString(), "BOB JONES");
  // A shown column is located by its result name.
  EXPECT_TRUE(query_->Locate("Who", rtl::Variant("Bob Jones"), {}));
  query_->Edit();
  EXPECT_EQ(MessageOf([&] { query_->FieldByName("Loud")->SetAsString("x"); }), "qryA: Field 'Loud' cannot be modified");
  query_->FieldByName("Who")->SetAsString("Bob Stone");
  // Loud follows the edited Who while the record is still in edit mode, before Post has written
  // anything.
  EXPECT_EQ(query_->FieldByName("Loud")->AsString(), "BOB STONE");
  query_->Post();
  query_->Close();

  TTarnQuery* all = NewQuery();
  all->SetRequestLive(true);
  all->SetSQL("SELECT * FROM AddressBook WHERE LOWER(Name) = :PFullname");
  // Finds the row only if the Post above reached the table: "Bob Stone" lowered is "bob stone", on
  // the record with AddressID 8.
  all->ParamByName("PFullname")->SetAsString("bob stone");
  all->Open();
  ASSERT_EQ(all->FieldCount(), 3);
  EXPECT_EQ(all->Fields(2)->FieldName(), "City");
  EXPECT_EQ(all->FieldByName("AddressID")->AsInteger(), 8);
  all->Close();
}

TEST_F(TarnQueryTest, APreparedQueryRunsItsStatementAgainAfterClose) {
  Run("CREATE TABLE AddressBook (AddressID INTEGER, Name VARCHAR(80))");
  Fill("AddressBook", {{7, "Ann Smith"}, {8, "Bob Jones"}});
  query_->SetSQL("SELECT AddressID FROM AddressBook WHERE LOWER(Name) = :PFullname");
  query_->SetPrepared(true);
  ASSERT_TRUE(query_->Prepared());
  // Kept for comparison only: the same pointer after later runs shows that the statement wasn't
  // prepared again.
  TQueryStatement* statement = query_->Statement();
  // A prepared query holds its database even though no result is open.
  EXPECT_NE(query_->Database(), nullptr);
  // Pairs of a name and the expected AddressID, where 0 stands for an empty result. The names
  // alternate between found and not found so that a stale result from the run before would show.
  const std::pair<const char*, int> lookups[] = {{"bob jones", 8}, {"nobody", 0}, {"ann smith", 7}, {"cy young", 9}};
  for (const auto& lookup : lookups) {
    if (lookup.second == 9) Fill("AddressBook", {{9, "Cy Young"}});  // a row added between runs is seen
    query_->ParamByName("PFullname")->SetAsString(lookup.first);
    query_->Open();
    EXPECT_EQ(query_->IsEmpty() ? 0 : query_->FieldByName("AddressID")->AsInteger(), lookup.second) << lookup.first;
    EXPECT_EQ(query_->Statement(), statement) << "prepared once";
    // The refusal leaves the query open and prepared, so the loop can go on to Close and the next
    // lookup.
    EXPECT_EQ(MessageOf([&] { query_->SetPrepared(false); }), "qryA: Cannot perform this operation on an open dataset");
    query_->Close();
    EXPECT_NE(query_->Database(), nullptr);
  }
  // Only this gives back the database; the Close calls in the loop did not.
  query_->SetPrepared(false);
  EXPECT_FALSE(query_->Prepared());
  EXPECT_EQ(query_->Database(), nullptr);
  query_->SetPrepared(false);  // already unprepared: nothing happens
}

TEST_F(TarnQueryTest, APreparedScriptRunsFromItsFirstStatementEachTime) {
  Run("CREATE TABLE Log (X INTEGER)");
  query_->SetSQL("INSERT INTO Log VALUES (1);\r\nSELECT X FROM Log");
  query_->SetPrepared(true);
  // Each Open inserts one more row before it selects, so the count equals the run number: 1, 2, 3.
  // A run that began at the SELECT would see no new row.
  for (int run = 1; run <= 3; ++run) {
    query_->Open();
    EXPECT_EQ(query_->RecordCount(), run);
    query_->Close();
  }
  query_->SetPrepared(false);
}

TEST_F(TarnQueryTest, ClosingTheDatabaseUnpreparesAClosedPreparedQuery) {
  Run("CREATE TABLE People (ID INTEGER, Name VARCHAR(20))");
  Fill("People", {{1, "Ann"}});
  query_->SetSQL("SELECT * FROM People");
  query_->SetPrepared(true);
  // Being prepared does not stop the database from closing; the query gives up its statement and
  // its hold instead.
  database_->Close();
  EXPECT_FALSE(query_->Prepared());
  EXPECT_EQ(query_->Database(), nullptr);
  // The SQL text survives the loss of the prepared state, so Open can prepare and run it afresh.
  query_->Open();  // opens the database again
  EXPECT_EQ(query_->RecordCount(), 1);
  query_->Close();
}

TEST_F(TarnQueryTest, Refusals) {
  EXPECT_EQ(MessageOf([&] { query_->ExecSQL(); }), "No SQL statement available");
  EXPECT_EQ(MessageOf([&] { query_->Open(); }), "No SQL statement available");
  query_->SetSQL("CREATE TABLE T (A INTEGER)");
  // Open needs a result set. CREATE TABLE gives none, so the call fails after the statement has
  // already taken effect.
  EXPECT_EQ(MessageOf([&] { query_->Open(); }), "qryA: Error creating table handle");
  EXPECT_TRUE(TableExists("T"));  // the statement ran before the open failed
  // The failed Open cleans up after itself: no open dataset and no database held.
  EXPECT_FALSE(query_->Active());
  EXPECT_EQ(query_->Database(), nullptr);
}

// Makes the middle statement of a script fail and checks that both continuing and retrying reach
// the last one.
TEST_F(TarnQueryTest, ErrorActionsPerStatement) {
  const std::string script =
      "CREATE TABLE T1 (A INTEGER);\r\nCREATE TABLE Existing (A INTEGER);\r\nCREATE TABLE T3 (A INTEGER)";
  struct Case {
    const char* name;
    TAbortAction action;
  };
  for (const Case& c : {Case{"continue", TAbortAction::aaContinue}, Case{"retry", TAbortAction::aaRetry}}) {
    SCOPED_TRACE(c.name);
    // T1 and T3 are left over from the pass before; they are dropped so that only the middle
    // statement can fail.
    for (const char* table : {"T1", "T3"})
      if (TableExists(table)) Run(std::string("DROP TABLE ") + table);
    // The table has to exist beforehand, since its existence is what makes the second CREATE fail.
    if (!TableExists("Existing")) Run("CREATE TABLE Existing (B INTEGER)");
    std::vector<uint16_t> codes;
    TTarnQuery* q = NewQuery();
    q->OnQueryError = [&](TTarnQuery*, const std::exception& e, TAbortAction& action) {
      const auto* engine_error = dynamic_cast<const ETarnEngineError*>(&e);
      // An exception that is not an engine error is recorded as 0, which makes the comparison
      // below fail instead of passing unnoticed.
      codes.push_back(engine_error ? engine_error->ErrorCode() : 0);
      action = c.action;
      // A retry without removing the cause would fail again and ask again. Dropping the table,
      // through a separate query while the script is still running, lets the second attempt
      // succeed.
      if (c.action == TAbortAction::aaRetry) Run("DROP TABLE Existing");
    };
    q->SetSQL(script);
    q->ExecSQL();
    // Exactly one entry in either mode: continuing passes over the failure once, and the retried
    // statement succeeds.
    EXPECT_EQ(codes, std::vector<uint16_t>{13060});
    EXPECT_TRUE(TableExists("T1"));
    EXPECT_TRUE(TableExists("T3"));
    EXPECT_TRUE(TableExists("Existing"));
  }
}

// RowsAffected of a run is the sum over the script's statements, counted
// afresh at each run; a statement that fails and is passed over adds nothing.
TEST_F(TarnQueryTest, RowsAffectedIsTheSumOverTheStatementsOfTheRun) {
  Run("CREATE TABLE T (A INTEGER, Name VARCHAR(20))");
  Fill("T", {{1, "a"}, {2, "b"}, {3, "c"}});
  TTarnQuery* q = NewQuery();
  q->OnQueryError = [](TTarnQuery*, const std::exception&, TAbortAction& action) {
    action = TAbortAction::aaContinue;
  };
  q->SetSQL(
      "INSERT INTO T VALUES (4, 'd');\r\nUPDATE T SET Name = 'x' WHERE A > 1;\r\nDELETE FROM Missing;\r\n"
      "DELETE FROM T WHERE A = 1;\r\nSELECT * FROM T WHERE A > 3");
  // T holds A 2, 3 and 4 after the first run, one more 4 after each later one.
  const int32_t sums[] = {1 + 3 + 0 + 1 + 1, 1 + 4 + 0 + 0 + 2, 1 + 5 + 0 + 0 + 3};
  // The sums are 6, 7 and 9, added in the order insert, update, failed delete, delete, select. In
  // the first run the update hits A 2, 3 and 4, the delete removes A 1, and one row is left above
  // 3. From the second run on there is no A 1 to delete.
  for (int32_t sum : sums) {
    q->Open();
    EXPECT_EQ(q->RowsAffected(), sum);
    q->Close();
  }
}

TEST_F(TarnQueryTest, ErrorsEndingTheRunRollBackTheScriptsTransaction) {
  Run("CREATE TABLE T (A INTEGER)");
  TTarnQuery* q = NewQuery();
  q->OnQueryError = [](TTarnQuery*, const std::exception&, TAbortAction& action) {
    action = TAbortAction::aaAbort;
  };
  // The failing SELECT stands between START TRANSACTION and COMMIT, so the COMMIT is never reached
  // and the transaction is open when the error arrives.
  q->SetSQL("START TRANSACTION;\r\nSELECT * FROM Missing;\r\nCOMMIT");
  // Choosing aaAbort turns the engine error into an EAbort for the caller.
  EXPECT_THROW(q->ExecSQL(), rtl::EAbort);
  EXPECT_FALSE(database_->InTransaction());

  TTarnQuery* plain = NewQuery();  // without a handler the error passes on
  plain->SetSQL("START TRANSACTION;\r\nSELECT * FROM Missing");
  EXPECT_THROW(plain->ExecSQL(), ETarnEngineError);
  EXPECT_FALSE(database_->InTransaction());

  TTarnQuery* kept = NewQuery();  // a transaction begun outside the script stays
  // The script did not start this transaction, so its failure must not end it; the caller decides.
  database_->StartTransaction();
  kept->SetSQL("SELECT * FROM Missing");
  EXPECT_THROW(kept->ExecSQL(), ETarnEngineError);
  EXPECT_TRUE(database_->InTransaction());
  // Ends the transaction the test began itself, before TearDown closes things.
  database_->Rollback();
}

TEST_F(TarnQueryTest, DatabaseExecuteRunsThroughAQuery) {
  // A CREATE TABLE affects no rows, so the result is 0.
  EXPECT_EQ(database_->Execute("CREATE TABLE T (A INTEGER)"), 0);
  EXPECT_TRUE(TableExists("T"));
  TTarnQuery* q = NewQuery();
  // A caller may pass its own query to be used for the run; it comes back still naming the same
  // database.
  database_->Execute("CREATE TABLE U (A INTEGER)", nullptr, q);
  EXPECT_EQ(q->DatabaseName(), "Work");
  EXPECT_TRUE(TableExists("U"));
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST_F(TarnQueryTest, ParametersFollowTheMasterSource) {
  Run("CREATE TABLE People (ID INTEGER, Name VARCHAR(20))");
  Run("CREATE TABLE Orders (Person INTEGER, Item VARCHAR(20))");
  Fill("People", {{1, "Ann"}, {2, "Bob"}});
  Fill("Orders", {{1, "pen"}, {2, "cup"}, {2, "hat"}});
  TTarnQuery* master = NewQuery();
  // The alias matters: the detail's :Person is matched against the master's result names, and the
  // table's own column is called ID.
  master->SetSQL("SELECT ID AS Person, Name FROM People ORDER BY ID");
  master->Open();
  data::TDataSource source(nullptr);
  source.SetDataSet(master);
  query_->SetSQL("SELECT Item FROM Orders WHERE Person = :Person");
  query_->SetDataSource(&source);
  query_->Open();
  // The master stands on ID 1, which has one order, the pen.
  EXPECT_EQ(query_->RecordCount(), 1);
  EXPECT_EQ(query_->FieldByName("Item")->AsString(), "pen");
  // Moves to ID 2 with two orders, cup and hat. The detail query is not touched by the test.
  master->Next();
  EXPECT_EQ(query_->RecordCount(), 2) << "the query ran again for the master's new record";
  // A value taken from the master doesn't count as bound by the user, so it can be replaced at the
  // next master record.
  EXPECT_FALSE(query_->ParamByName("Person")->Bound());

  std::vector<data::TField*> master_fields, detail_fields;
  query_->GetDetailLinkFields(master_fields, detail_fields);
  // The link is found through the parameter name, so the master side is filled even where the
  // detail's select list lacks the column.
  ASSERT_EQ(master_fields.size(), 1u);
  EXPECT_EQ(master_fields[0]->FieldName(), "Person");
  EXPECT_TRUE(detail_fields.empty()) << "the query has no field of that name";

  EXPECT_EQ(MessageOf([&] {
              // A source fed by query_ itself would make the query its own master; the link is
              // refused when it is set, not at the next Open.
              data::TDataSource own(nullptr);
              own.SetDataSet(query_);
              query_->SetDataSource(&own);
            }),
            "qryA: Circular data links are not allowed");
  // The source is a local object and query_ lives until TearDown, so the link has to be cut before
  // the test returns.
  query_->Close();
  query_->SetDataSource(nullptr);
}

TEST_F(TarnQueryTest, ProviderSupportAndTransfersOfTheOpenResult) {
  Run("CREATE TABLE People (ID INTEGER, Name VARCHAR(20))");
  Fill("People", {{1, "Ann"}, {2, "Bob"}});
  query_->SetSQL("SELECT * FROM People p WHERE ID >= :Low ORDER BY Name DESC, 1");
  // The table name is given without its alias p.
  EXPECT_EQ(query_->PSGetTableName(), "People");
  // Only the named column enters the default order. The position number 1 in ORDER BY is left out,
  // and Name appears in both lists because it sorts descending.
  std::unique_ptr<data::TIndexDef> order = query_->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields(), "Name");
  EXPECT_EQ(order->DescFields(), "Name");

  query_->ParamByName("Low")->SetAsInteger(2);
  data::TParams& provider = query_->PSGetParams();
  ASSERT_EQ(provider.Count(), 1);
  EXPECT_EQ(provider.Items(0)->Name(), "Low");
  EXPECT_EQ(provider.Items(0)->Value().AsInteger(), 2);
  // Lowers the bound from 2 to 1 through the provider's parameters, which is why the export below
  // writes two rows and not one.
  provider.Items(0)->SetValue(1);
  query_->PSSetParams(provider);
  EXPECT_EQ(query_->ParamByName("Low")->AsInteger(), 1);

  TTextTransferParams params;
  params.FileName = Dir() + "/out.csv";
  EXPECT_EQ(MessageOf([&] { query_->ExportTable(params); }), "qryA: Cannot perform this operation on a closed dataset");
  query_->Open();
  EXPECT_EQ(query_->ExportTable(params), 2);
  query_->Close();

  // Replaces the SQL of the closed query; the DELETE without a condition then counts both rows.
  query_->PSSetCommandText("DELETE FROM People");
  query_->PSExecute();
  EXPECT_EQ(query_->RowsAffected(), 2);
}

TEST_F(TarnQueryTest, DatabaseIsHeldWhileTheResultIsOpen) {
  Run("CREATE TABLE People (ID INTEGER, Name VARCHAR(20))");
  query_->SetSQL("SELECT * FROM People");
  query_->Open();
  EXPECT_NE(query_->Database(), nullptr);
  // The open result is the recorded reason for holding the database, and a change of database name
  // is refused as long as it lasts.
  EXPECT_TRUE(query_->HoldsReason(THoldReason::hrCursor));
  EXPECT_EQ(MessageOf([&] { query_->SetDatabaseName("Other"); }),
            "qryA: Cannot perform this operation on an open dataset");
  query_->Close();
  EXPECT_EQ(query_->Database(), nullptr);
  EXPECT_EQ(query_->Statement(), nullptr) << "the statement goes with the database";
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Adds nothing to the fixture; it only gives the BLOB tests a suite name of their own.
class TarnQueryBlobTest : public TarnQueryTest {};

TEST_F(TarnQueryBlobTest, MemoParametersAndResultFieldsCarryTheWholeText) {
  Run("CREATE TABLE Notes (ID INTEGER, Body MEMO, PRIMARY KEY (ID))");
  std::string text(1500, ' ');
  // The alphabet repeats over 1500 characters, so a cut or a piece put in the wrong place changes
  // the text: position 26 is 'a' again and the last one, 1499, is 'r'.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  TTarnQuery* insert = NewQuery();
  insert->SetSQL("INSERT INTO Notes VALUES (1, :Body)");
  insert->ParamByName("Body")->SetAsMemo(text);
  insert->ExecSQL();
  EXPECT_EQ(insert->RowsAffected(), 1);
  // Reads the same memo from both kinds of result, which must give the same whole text.
  for (bool live : {false, true}) {
    TTarnQuery* q = NewQuery();
    q->SetRequestLive(live);
    q->SetSQL("SELECT ID, Body FROM Notes");
    q->Open();
    ASSERT_FALSE(q->Eof()) << live;
    EXPECT_EQ(q->FieldByName("Body")->AsString(), text) << live;
    q->Close();
  }
  // An edit of the live result writes the BLOB through the statement's cursor.
  TTarnQuery* q = NewQuery();
  q->SetRequestLive(true);
  q->SetSQL("SELECT ID, Body FROM Notes");
  q->Open();
  q->Edit();
  q->FieldByName("Body")->SetAsString("rewritten");
  q->Post();
  q->Close();
  // A separate query reads the table anew, so the check does not rest on buffers of the query that
  // did the edit.
  TTarnQuery* check = NewQuery();
  check->SetSQL("SELECT Body FROM Notes WHERE ID = 1");
  check->Open();
  EXPECT_EQ(check->FieldByName("Body")->AsString(), "rewritten");
  check->Close();
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Again only a suite name for the event tests, with the fixture unchanged.
class TarnQueryEventsTest : public TarnQueryTest {};

TEST_F(TarnQueryEventsTest, TableStatementsReportThroughTheEventsOfTheirType) {
  Run("CREATE TABLE T (X INTEGER, Name VARCHAR(20))");
  Fill("T", {{1, "a"}, {2, "b"}, {3, "b"}});
  // Handlers add a short tag for each event here; the checks look at tags and not at exact counts,
  // since the number of progress steps is not fixed by the test.
  std::vector<std::string> seen;
  TTarnQuery* q = NewQuery();
  q->Events.OnAlterProgress = [&](data::TDataSet*, std::uint16_t p) { seen.push_back("alter " + std::to_string(p)); };
  q->Events.OnIndexProgress = [&](data::TDataSet*, std::uint16_t p) { seen.push_back("index " + std::to_string(p)); };
  q->Events.OnOptimizeProgress = [&](data::TDataSet*, std::uint16_t p) { seen.push_back("optimize " + std::to_string(p)); };
  q->Events.OnVerifyProgress = [&](data::TDataSet*, const std::string&, std::uint16_t p) {
    seen.push_back("verify " + std::to_string(p));
  };
  q->Events.OnVerifyLog = [&](data::TDataSet*, const std::string&) { seen.push_back("log"); };
  q->Events.OnDataLost = [&](data::TDataSet* sender, TDataLossCause cause, const std::string&, bool& go_on, bool&) {
    EXPECT_EQ(sender, q);
    seen.push_back("lost " + std::to_string(static_cast<int>(cause)));
    // Without this answer the statement would not be told to carry on after the loss.
    go_on = true;
  };
  const auto run = [&](const std::string& sql) {
    // Starts from an empty list, so what is returned, as a copy, belongs to this statement alone
    // although the handlers stay on the same query.
    seen.clear();
    q->SetSQL(sql);
    q->ExecSQL();
    // Only the events of the statement's own type, and the run ends at 100.
    return seen;
  };
  auto has = [](const std::vector<std::string>& events, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test: "alter 100" matches, and "verify" matches with any number.
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  };
  std::vector<std::string> events = run("ALTER TABLE T ADD Y INTEGER");
  EXPECT_TRUE(has(events, "alter 100")) << events.size();
  EXPECT_FALSE(has(events, "verify") || has(events, "optimize"));
  events = run("OPTIMIZE TABLE T");
  EXPECT_TRUE(has(events, "optimize 100"));
  events = run("VERIFY TABLE T");
  EXPECT_TRUE(has(events, "verify 100"));
  EXPECT_TRUE(has(events, "log"));
  // A unique index over duplicates asks the data-lost event, which keeps going.
  events = run("CREATE UNIQUE INDEX ByName ON T (Name)");
  // Rows 2 and 3 both hold "b", so one of them can't stay under a unique index on Name.
  EXPECT_TRUE(has(events, "lost 1"));
}

}  // namespace
}  // namespace tarn
