// The statement object end to end: SQL texts prepared once and executed with
// parameters, the rows they give, the errors they raise, and runs repeated
// with new parameters.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/engine/data_directory.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

// Runs SQL on a local database and checks the rows, plans, errors and files that come of it. SetUp
// builds a small data set which the expected numbers depend on, so a change to its rows changes
// results throughout. Tests that need control over a statement prepare a TQueryStatement, execute
// it and read the returned cursor before the next run; those that care for the rows or the error
// of a single text go through Query and ErrorText.
class StatementTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    // Results that are not live become tables of the private folder, so it is set before any
    // statement runs.
    session_->SetPrivateDir(dir_);
    MakeAddressBook();
    MakeTable("t", {{"a", T::Integer}, {"amount", T::Integer}, {"name", T::String, 10}});
    // The value 2 stands twice in a, which gives grouping, DISTINCT and joins a duplicate to deal
    // with; its amounts add up to 6 + 7 = 13.
    Insert("t", {{int64_t{1}, int64_t{5}, std::string("x")}, {int64_t{2}, int64_t{6}, std::string("y")},
                 {int64_t{2}, int64_t{7}, std::string("y")}});
    MakeTable("u", {{"a", T::Integer}});
    // 2 has partners in t and 9 has none.
    Insert("u", {{int64_t{2}}, {int64_t{9}}});
    // With nothing but NULLs under its index, n shows whether MIN, MAX and a test for equality
    // treat them properly.
    MakeTable("n", {{"x", T::Integer}}, {{.Name = "ByX", .Fields = {1}, .Unique = false, .CaseInsensitive = false,
                                          .DescendingFields = {}}});
    Insert("n", {{TSqlValue{}}, {TSqlValue{}}});
  }
};

TEST_F(StatementTest, SqlTextsGiveTheirRows) {
  struct TCase {
    std::string sql;
    Rows rows;
  };
  // Rows are compared as text and in order. IN keeps both rows of t with a = 2, while UNION folds
  // the 2s of both tables into one. The outer join shows a = 1 with NULL, as u has no 1. MIN and
  // MAX over nothing but NULLs still give one row, while COUNT(*) counts the NULL rows.
  const std::vector<TCase> cases = {
      {"SELECT a, SUM(amount) FROM t GROUP BY a", {{"1", "5"}, {"2", "13"}}},
      {"SELECT DISTINCT a FROM t", {{"1"}, {"2"}}},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM u)", {{"2"}, {"2"}}},
      {"SELECT a FROM t WHERE a NOT IN (SELECT a FROM u)", {{"1"}}},
      {"SELECT a FROM t UNION SELECT a FROM u", {{"1"}, {"2"}, {"9"}}},
      {"SELECT t.a, u.a FROM t LEFT OUTER JOIN u ON u.a = t.a", {{"1", "NULL"}, {"2", "2"}, {"2", "2"}}},
      {"SELECT COUNT(*), MAX(a) FROM t", {{"3", "2"}}},
      {"SELECT MIN(x) FROM n", {{"NULL"}}},
      {"SELECT MAX(x) FROM n WHERE x IS NULL", {{"NULL"}}},
      {"SELECT COUNT(*) FROM n", {{"2"}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
}

TEST_F(StatementTest, WizardLookupIsLiveAndOrderedByAnUnindexedColumnIsCanned) {
  for (bool ordered : {false, true}) {
    TQueryStatement s(db_);
    s.RequestLive = true;
    s.Prepare(std::string("SELECT * FROM AddressBook WHERE LOWER(Name) = ?") + (ordered ? " ORDER BY City" : ""));
    // Whether the result is live is settled by Prepare. Asking for it is not enough: sorting by
    // City needs a result of its own, so the ordered form is not live.
    EXPECT_EQ(s.LiveResult, !ordered);
    TCursorBase* c = s.Execute(TextParam("ann lee"));
    ASSERT_NE(c, nullptr);
    const Rows rows = ResultRows(*c);
    ASSERT_EQ(rows.size(), 2u);
    if (ordered) {
      // Only the ordered form promises which row comes first.
      EXPECT_EQ(rows[0][2], "Arendal");
    }
  }
}

// A run binds the values it is given to the first parameters; the others
// keep the values of the last run that gave them.
TEST_F(StatementTest, ParametersARunDoesNotGiveKeepTheirLastValues) {
  TQueryStatement s(db_);
  s.Prepare("SELECT AddressID FROM AddressBook WHERE LOWER(Name) = ? AND City >= ?");
  struct TRun {
    std::vector<std::string> values;  // an empty text is NULL
    Rows rows;
  };
  // The runs build on each other and cannot be reordered. "bob ray" alone is tested with the "B"
  // left by the run before it. The empty text then makes the name NULL, which the next run keeps
  // and so finds nothing, and "ann lee" alone gives rows 1 and 3 again because the city is still
  // "A".
  const TRun runs[] = {
      {{}, {}},  // every parameter NULL before any value is given
      {{"ann lee", "A"}, {{"1"}, {"3"}}},
      {{}, {{"1"}, {"3"}}},
      {{"ann lee", "B"}, {{"1"}}},
      {{"bob ray"}, {{"2"}}},
      {{"", "A"}, {}},
      {{}, {}},
      {{"ann lee"}, {{"1"}, {"3"}}},
  };
  for (const TRun& run : runs) {
    TCursorBase* c = s.Execute(TextParams(run.values));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ResultRows(*c), run.rows) << ::testing::PrintToString(run.values);
  }
}

// The plan lines stay with the statement: a run that asks for its plan gets
// the lines of every earlier run that asked for one, then its own.
TEST_F(StatementTest, EachPlanHoldsTheLinesOfEveryEarlierPlannedRun) {
  TQueryStatement s(db_);
  s.Prepare("SELECT AddressID FROM AddressBook WHERE LOWER(Name) = ?");
  std::string first, unplanned, second, third;
  s.Execute(TextParam("ann lee"), true, first);
  // The count tells the runs apart: 2 rows for ann lee, 1 for bob ray, 3 for the whole table. The
  // text stops before the elapsed time, which differs from run to run.
  const std::string one_run_end = ">>>>> 2 rows affected in ";
  ASSERT_NE(first.find(one_run_end), std::string::npos) << first;
  s.Execute(TextParam("bob ray"), false, unplanned);
  EXPECT_EQ(unplanned, "");
  s.Execute(TextParam("bob ray"), true, second);
  // A later plan is the earlier text unchanged, a line break of two characters, then the lines of
  // the new run; hence the + 2 here and below.
  ASSERT_EQ(second.substr(0, first.size() + 2), first + "\r\n");
  const std::string own = second.substr(first.size() + 2);
  EXPECT_EQ(own.substr(0, 80), std::string(80, '='));
  EXPECT_NE(own.find(">>>>> 1 rows affected in "), std::string::npos) << own;
  EXPECT_EQ(own.find(one_run_end), std::string::npos) << "the unplanned run wrote no lines";
  // Preparing again keeps them too.
  s.Prepare("SELECT AddressID FROM AddressBook");
  s.Execute({}, true, third);
  EXPECT_EQ(third.substr(0, second.size() + 2), second + "\r\n");
  // The search starts where the earlier lines end, so a match belongs to the third run.
  EXPECT_NE(third.find(">>>>> 3 rows affected in ", second.size()), std::string::npos);
}

TEST_F(StatementTest, ErrorsCarryTheirCodesAndTexts) {
  // ORDER BY has to follow the last SELECT of a UNION, so this fails in the parser. The other
  // cases are known by a part of their message.
  const std::string parse = ErrorText("SELECT a FROM t ORDER BY a UNION SELECT a FROM u");
  EXPECT_NE(parse.find("11949"), std::string::npos) << parse;
  EXPECT_NE(ErrorText("SELECT SUM(MAX(a)) FROM t").find("Invalid nesting of aggregate functions"), std::string::npos);
  EXPECT_NE(ErrorText("COMMIT").find("No transaction in progress for"), std::string::npos);
  EXPECT_NE(ErrorText("SELECT a, COUNT(*) FROM t").find("the necessary GROUP BY clause is missing"), std::string::npos);
}

TEST_F(StatementTest, PlanExplainsEachWhereCondition) {
  struct TCase {
    std::string sql, note;
  };
  // The first condition has no index to use. The second concerns the target of an outer join and
  // has to wait for the joined row: applied to u beforehand, it would turn a row to be dropped
  // into one with NULLs. The 3 rows of the last case are those SetUp puts into t.
  const std::vector<TCase> cases = {
      {"SELECT a FROM t WHERE amount > 5",
       "is UN-OPTIMIZED and will be applied to each candidate row in the t table (t) as the result set is generated"},
      {"SELECT t.a FROM t LEFT OUTER JOIN u ON u.a = t.a WHERE u.a > 1",
       "will be applied to each candidate row in the result set as the result set is generated due to the u table (u) "
       "being the target of an OUTER join"},
      {"SELECT t.a FROM t JOIN u ON u.a = t.a WHERE t.amount > 5",
       "is UN-OPTIMIZED, covers 3 rows or index keys, costs 144 bytes"},
  };
  for (const TCase& c : cases) {
    // A new statement for each case, because plan lines pile up on a statement and a note could be
    // found in the plan of an earlier case.
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    std::string plan;
    s.Execute({}, true, plan);
    // Wrapped lines break after a blank, which stays at the end of the line.
    std::string flat;
    for (char ch : plan)
      if (ch != '\r' && ch != '\n') flat += ch;
    EXPECT_NE(flat.find(c.note), std::string::npos) << c.sql << "\n" << plan;
  }
}

TEST_F(StatementTest, HostileStatementsFailCleanly) {
  // Joins n copies with commas between them: "a" and 3 give "a, a, a".
  auto repeated = [](const std::string& item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + item;
    return s;
  };
  MakeTable("big", {{"v", T::LargeInt}});
  // The sum of these two is one more than a LargeInt can hold.
  Insert("big", {{int64_t{INT64_MAX}}, {int64_t{1}}});
  struct TCase {
    std::string sql;
    std::string error;  // "" when the statement runs
  };
  // Each limit is tried at its last allowed count and one above: 1024 and 1025 columns, 127 and
  // 128 GROUP BY columns. The counts are refused as parsing errors, 11949, while the overflows
  // show up only when rows are added, as execution errors, 11950.
  const std::vector<TCase> cases = {
      {"SELECT " + repeated("a", 1024) + " FROM t", ""},
      {"SELECT " + repeated("a", 1025) + " FROM t", "11949 Tarn Engine Error # 11949 SQL parsing error - Maximum number of columns (1024) exceeded"},
      {"SELECT a FROM t GROUP BY " + repeated("a", 127), ""},
      {"SELECT a FROM t GROUP BY " + repeated("a", 128),
       "11949 Tarn Engine Error # 11949 SQL parsing error - Maximum number of GROUP BY columns (127) exceeded"},
      {"SELECT SUM(v) FROM big",
       "11950 Tarn Engine Error # 11950 SQL execution error - Numeric overflow in the aggregate column Sum Of v"},
      {"SELECT v, RUNSUM(v) FROM big GROUP BY v",
       "11950 Tarn Engine Error # 11950 SQL execution error - Numeric overflow in the aggregate column Running Sum "
       "Of v"},
  };
  for (const TCase& c : cases) {
    const std::string text = ErrorText(c.sql);
    // A listed error is compared as a prefix, so the message may go on after it. The SQL is cut to
    // 60 characters because some texts run to a thousand columns.
    if (c.error.empty()) EXPECT_EQ(text, "") << c.sql.substr(0, 60);
    else EXPECT_EQ(text.substr(0, c.error.size()), c.error) << c.sql.substr(0, 60);
  }
}

TEST_F(StatementTest, ParameterDescriptorsOutsideTheBufferAreRefused) {
  TQueryStatement s(db_);
  s.Prepare("SELECT AddressID FROM AddressBook WHERE LOWER(Name) = ?");
  auto code = [&](const TStatementParams& p) {
    // Gives 0 when the run raises nothing.
    return ErrorOf([&] { s.Execute(p); });
  };
  // The descriptor is moved in one case and the buffer cut short in the other; either way the
  // value would be read from beyond the buffer's end.
  TStatementParams beyond = TextParam("ann lee");
  beyond.Descriptors[0].SetOffset(40);
  EXPECT_EQ(code(beyond), TARN_SQLEXEC);
  TStatementParams short_buffer = TextParam("ann lee");
  short_buffer.Buffer.resize(10);
  EXPECT_EQ(code(short_buffer), TARN_SQLEXEC);
  TStatementParams blob;
  TFieldDescriptor d = MakeField(1, "p", T::Blob, T::SubTypeMemo);
  d.SetOffset(0);
  blob.Descriptors.push_back(d);
  blob.Buffer.assign(16, 0);
  // Byte 0 is the has-value byte and the length starts at byte 1; the zeros after it select BLOB
  // 0.
  blob.Buffer[0] = 1;
  blob.Buffer[1] = 5;  // 5 bytes of BLOB 0, which does not exist
  EXPECT_EQ(code(blob), TARN_SQLEXEC);
  // BLOB 0 now exists but holds 3 bytes, so a length of 5 is still refused and a length of 3 runs.
  blob.Blobs.push_back("abc");
  EXPECT_EQ(code(blob), TARN_SQLEXEC);  // longer than the BLOB
  blob.Buffer[1] = 3;
  EXPECT_EQ(code(blob), 0);
  // The refused runs leave the statement usable with ordinary parameters.
  EXPECT_EQ(code(TextParam("bob ray")), 0);
}

// A parameter is NULL exactly when its has-value byte is 0, whatever value
// bytes follow, and each run takes the flag of its own parameters.
TEST_F(StatementTest, AParametersHasValueByteDecidesWhetherItIsNull) {
  // The flag is byte 0 and the value takes bytes 1 to 4. The value is written even when the flag
  // is 0, so a run that looked at the value instead of the flag would find a 2.
  auto integer = [](bool has_value, int32_t value) {
    TStatementParams p;
    TFieldDescriptor d = MakeField(1, "p", T::Integer);
    d.SetOffset(0);
    p.Descriptors.push_back(d);
    p.Buffer.assign(8, 0);
    p.Buffer[0] = has_value ? 1 : 0;
    std::memcpy(&p.Buffer[1], &value, 4);
    return p;
  };
  struct TRun {
    bool has_value;
    Rows null_test, equal, nulls_equal;
  };
  // x of n is NULL in both rows; NULL = NULL holds.
  const std::vector<TRun> runs = {
      {true, {{"0"}}, {{"2"}, {"2"}}, {{"0"}}},
      {false, {{"3"}}, {}, {{"2"}}},
      {true, {{"0"}}, {{"2"}, {"2"}}, {{"0"}}},
      {false, {{"3"}}, {}, {{"2"}}},
  };
  TQueryStatement null_test(db_), equal(db_), nulls_equal(db_);
  null_test.Prepare("SELECT COUNT(*) FROM t WHERE ? IS NULL");
  equal.Prepare("SELECT a FROM t WHERE a = ?");
  nulls_equal.Prepare("SELECT COUNT(*) FROM n WHERE x = ?");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const TStatementParams p = integer(runs[i].has_value, 2);
    auto rows = [&](TQueryStatement& s) {
      TCursorBase* c = s.Execute(p);
      EXPECT_NE(c, nullptr);
      return c != nullptr ? ResultRows(*c) : Rows{};
    };
    EXPECT_EQ(rows(null_test), runs[i].null_test);
    EXPECT_EQ(rows(equal), runs[i].equal);
    EXPECT_EQ(rows(nulls_equal), runs[i].nulls_equal);
  }
}

// A session that goes with a SELECT still prepared frees the statement
// before the private folder's database that holds its result table, and the
// result table goes with it.
TEST_F(StatementTest, ASessionGoingWithAPreparedSelectFreesItsResultCleanly) {
  // A folder apart from the fixture's, so that the tables already made there do not enter the
  // count.
  const std::string private_dir = dir_ + "private/";
  std::filesystem::create_directories(private_dir);
  auto files = [&] {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(private_dir))
      n += entry.path().filename() != "tarn.lck";  // the folder's lock file stays
    return n;
  };
  const std::size_t before = files();
  auto session = std::make_unique<TDataSession>(GetEngine());
  session->SetPrivateDir(private_dir);
  TDataDirectory* db = session->OpenDataDir("", dir_, {});
  // Must not be deleted here: the session frees it when it goes, and that is what the test is
  // about.
  auto* statement = new TQueryStatement(db);  // left to the session
  statement->Prepare("SELECT name, amount FROM t ORDER BY amount DESC");
  // A live result would put no table into the private folder, and the file counts below would
  // prove nothing.
  ASSERT_FALSE(statement->LiveResult);
  EXPECT_EQ(ResultRows(*statement->Execute()).size(), 3u);
  EXPECT_GT(files(), before) << "the result is a table of the private folder";
  session.reset();
  // Back to the count taken before the session existed, so the result table's files are gone.
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace tarn::testing_support
