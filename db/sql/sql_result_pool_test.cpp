// Result tables kept between statements: a look-up prepared, run and freed
// again and again reuses one table of the private folder and still gives each
// run's own rows; other definitions, large results and the limit per folder;
// closing the session removes what is kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/sql/sql_result_pool.h"
#include "db/sql/sql_result_table.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

class ResultPoolTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    private_dir_ = dir_ + "private/";
    std::filesystem::create_directories(private_dir_);
    session_->SetPrivateDir(private_dir_);
    MakeTable("AddressBook", {{"AddressID", T::Integer}, {"Name", T::String, 40}},
              {{.Name = "ByName", .Fields = {2}, .Unique = false, .CaseInsensitive = true, .DescendingFields = {}}});
    Insert("AddressBook", {{int64_t{1}, std::string("ANN LEE")}, {int64_t{2}, std::string("Bob Ray")}});
  }

  // The files of the private folder but its lock file.
  std::size_t PrivateFiles() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(private_dir_))
      n += entry.path().filename() != "tarn.lck";
    return n;
  }

  // The result tables kept on the private folder's database.
  int Kept() const {
    TDataDirectory* folder = session_->OpenDataDir("", private_dir_, {});
    const int n = KeptResultTableCount(*folder);
    session_->CloseDataDir(folder);
    return n;
  }

  struct TRun {
    Rows rows;
    std::string table;  // the result table's name
  };
  // A statement prepared, run once and freed.
  TRun Run(const std::string& sql, const TStatementParams& params = {}) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    EXPECT_FALSE(s.LiveResult) << sql;
    TCursorBase* c = s.Execute(params);
    if (c == nullptr) {
      ADD_FAILURE() << sql;
      return {};
    }
    return {ResultRows(*c), c->GetTableName()};
  }

  static constexpr const char* kLookUp = "SELECT * FROM AddressBook WHERE LOWER(Name) = ?";
  std::string private_dir_;
};

TEST_F(ResultPoolTest, ALookUpRunAgainTakesOverItsResultTableAndGivesOnlyItsOwnRows) {
  EXPECT_EQ(Run(kLookUp, TextParam("ann lee")).rows, (Rows{{"1", "ANN LEE"}}));
  EXPECT_EQ(Kept(), 1);
  const std::size_t kept_files = PrivateFiles();
  EXPECT_GT(kept_files, 0u);
  {
    TQueryStatement s(db_);
    s.Prepare(kLookUp);
    EXPECT_EQ(Kept(), 0) << "the prepared statement took the kept table over";
    EXPECT_EQ(ResultRows(*s.Execute(TextParam("bob ray"))), (Rows{{"2", "Bob Ray"}}));
    EXPECT_TRUE(ResultRows(*s.Execute(TextParam("carl"))).empty());
    EXPECT_EQ(PrivateFiles(), kept_files) << "no table made besides the kept one";
  }
  EXPECT_EQ(Kept(), 1);
  EXPECT_TRUE(Run(kLookUp, TextParam("carl")).rows.empty());
  EXPECT_EQ(PrivateFiles(), kept_files);
}

TEST_F(ResultPoolTest, AnotherDefinitionGetsATableOfItsOwn) {
  const TRun all = Run(kLookUp, TextParam("ann lee"));
  const TRun names = Run("SELECT Name FROM AddressBook WHERE LOWER(Name) = ?", TextParam("bob ray"));
  EXPECT_EQ(names.rows, (Rows{{"Bob Ray"}}));
  EXPECT_NE(names.table, all.table);
  EXPECT_EQ(Kept(), 2);
  // Each definition finds its own table again.
  EXPECT_EQ(Run(kLookUp, TextParam("bob ray")).table, all.table);
  EXPECT_EQ(Run("SELECT Name FROM AddressBook WHERE LOWER(Name) = ?", TextParam("ann lee")).table, names.table);
}

TEST_F(ResultPoolTest, AFolderKeepsAtMostItsLimitAndNoLargeResult) {
  std::size_t files_per_table = 0;
  for (int n = 0; n <= kParkedPerDatabase; ++n) {
    // Each select list its own definition.
    std::string columns = "Name";
    for (int i = 0; i < n; ++i) columns += ", AddressID";
    EXPECT_EQ(Run("SELECT " + columns + " FROM AddressBook WHERE LOWER(Name) = ?", TextParam("ann lee")).rows.size(), 1u);
    if (n == 0) files_per_table = PrivateFiles();
  }
  EXPECT_EQ(Kept(), kParkedPerDatabase);
  EXPECT_EQ(PrivateFiles(), files_per_table * kParkedPerDatabase) << "the oldest kept table is deleted";

  MakeTable("Big", {{"x", T::Integer}});
  std::vector<TSqlRow> rows;
  for (int64_t i = 0; i <= kParkedRowLimit; ++i) rows.push_back({i});
  Insert("Big", rows);
  const std::size_t before = PrivateFiles();
  EXPECT_EQ(Run("SELECT x FROM Big ORDER BY x DESC").rows.size(), static_cast<std::size_t>(kParkedRowLimit + 1));
  EXPECT_EQ(PrivateFiles(), before) << "a result of more rows than the limit goes with its statement";
  EXPECT_EQ(Kept(), kParkedPerDatabase);
}

// A result table whose indexes were changed through its cursor is not the
// table its definition makes: it goes with its statement, and the next
// statement of that definition gets a table with the indexes it defines.
// The second case keeps the number of indexes (one dropped, one added).
TEST_F(ResultPoolTest, AResultTableWhoseIndexesChangedIsNotKept) {
  struct TCase {
    const char* Sql;
    int Indexes;       // secondary indexes the statement's result is made with
    bool DropDistinct; // the result's own index dropped before one is added
  };
  const TCase cases[] = {
      {kLookUp, 0, false},
      {"SELECT DISTINCT Name FROM AddressBook WHERE LOWER(Name) = ?", 1, true},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Sql);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      TQueryStatement s(db_);
      s.Prepare(k.Sql);
      auto* c = dynamic_cast<TDataCursor*>(s.Execute(TextParam("ann lee")));
      ASSERT_NE(c, nullptr);
      ASSERT_NE(c->Table(), nullptr);
      EXPECT_EQ(c->Table()->GetIndexCount(), k.Indexes);
      if (k.DropDistinct) c->DeleteIndex(kDistinctIndex);
      std::vector<TFieldDescriptor> fields;
      for (int n = 1; n <= c->GetFieldCount(); ++n) fields.push_back(c->GetFieldDef(n));
      c->AddSecondaryIndex(MakeIndex({.Name = "ByFirst", .Fields = {1}}, fields));
      EXPECT_EQ(c->Table()->GetIndexCount(), k.DropDistinct ? k.Indexes : k.Indexes + 1);
    }
    EXPECT_EQ(Kept(), 0);
  }
  const TRun plain = Run(kLookUp, TextParam("bob ray"));
  EXPECT_EQ(plain.rows, (Rows{{"2", "Bob Ray"}}));
  EXPECT_EQ(Kept(), 1) << "a table that keeps its indexes is kept";
}

TEST_F(ResultPoolTest, ClosingTheSessionDeletesTheKeptTables) {
  auto session = std::make_unique<TDataSession>(GetEngine());
  session->SetPrivateDir(private_dir_);
  TDataDirectory* db = session->OpenDataDir("", dir_, {});
  {
    TQueryStatement s(db);
    s.Prepare(kLookUp);
    EXPECT_EQ(ResultRows(*s.Execute(TextParam("ann lee"))).size(), 1u);
  }
  EXPECT_GT(PrivateFiles(), 0u);
  session.reset();
  EXPECT_EQ(PrivateFiles(), 0u);
}

}  // namespace
}  // namespace tarn::testing_support
