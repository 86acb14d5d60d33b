/*
 * Runs sample statements through both functions; no dataset is passed, so ORDER BY column numbers
 * are not covered.
 */
#include "platform/data/sql_text.h"

#include <gtest/gtest.h>

namespace data {
namespace {

TEST(SqlTextTest, TableNameOfOneTableStatements) {
  // An empty second string means that no single table can be named. The case with the leading
  // comment would answer "nowhere" if comments produced tokens.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM ImportData WHERE ID = 1", "ImportData"},
      {"select Name from \"Address Book\" a order by Name", "Address Book"},
      {"SELECT x FROM [My Table]", "My Table"},
      {"insert into Contacts (Name) values ('FROM other')", "Contacts"},
      {"UPDATE People SET Name = 'x'", "People"},
      {"DELETE FROM ImportData", "ImportData"},
      {"/* FROM nowhere */ SELECT 1 FROM db.Orders", "Orders"},
      {"SELECT * FROM A, B", ""},
      {"SELECT * FROM A INNER JOIN B ON A.X = B.X", ""},
      {"SELECT * FROM A x JOIN B ON 1=1", ""},
      {"SELECT 1", ""},
      {"SELECT * FROM (SELECT 1)", ""},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(GetTableNameFromSQL(sql), table) << sql;
}

TEST(SqlTextTest, OrderByBecomesAnIndexDefinition) {
  EXPECT_EQ(GetIndexForOrderBy("SELECT * FROM A", nullptr), nullptr);
  // The qualifier "a." is dropped, the quoted name keeps its space, and the comment leaves no
  // token after City.
  auto def = GetIndexForOrderBy("SELECT * FROM A ORDER BY a.Last DESC, \"First Name\" ASC, City -- done", nullptr);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Fields(), "Last;First Name;City");
  EXPECT_EQ(def->DescFields(), "Last");
}

}  // namespace
}  // namespace data
