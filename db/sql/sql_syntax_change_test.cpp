/*
 * Parses INSERT, UPDATE and DELETE texts and checks the query model that results, without opening
 * a table or running anything. The accepted statements are held in a ParsedSql, whose arrow
 * reaches the query and whose Parameters list the question marks found. The refused ones go
 * through ParseError, which turns the engine error into text. Messages are compared whole, line
 * and column included, so a change in the order in which tokens are read can fail a test even when
 * the statement is still refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/expr/exp_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_syntax_test_support.h"

namespace tarn::sql_syntax_change_test {
namespace {

using test::EngineErrorText;
using test::ParsedSql;

// ParsedSql parses in its constructor, so building it inside the lambda is enough to raise the
// error that EngineErrorText catches.
std::string ParseError(const std::string& text) {
  return EngineErrorText([&] { ParsedSql q(text); });
}

TEST(SqlChangeSyntax, DeleteWithoutWhereEmptiesTheFirstTable) {
  ParsedSql q("delete from ImportData");
  EXPECT_EQ(q->StatementType, TSqlStatementType::Delete);
  ASSERT_EQ(q->SourceTables.size(), 1u);
  EXPECT_EQ(q->SourceTables[0]->TableName, "ImportData");
  EXPECT_EQ(q->Where, nullptr);
  EXPECT_TRUE(q->LiveRequested);
}

// The table u comes from INNER JOIN and v from the comma, which has no ON: three source tables but
// one join condition. The join option is read after the commit clause.
TEST(SqlChangeSyntax, DeleteWithJoinsWhereAndCommitClause) {
  ParsedSql q("DELETE FROM t x INNER JOIN u ON u.k = x.k, v WHERE x.a = ? COMMIT INTERVAL 10 NOJOINOPTIMIZE");
  ASSERT_EQ(q->SourceTables.size(), 3u);
  EXPECT_EQ(q->SourceTables[0]->CorrelationName, "x");
  EXPECT_EQ(q->JoinConditions.size(), 1u);
  EXPECT_TRUE(q->Joins);
  EXPECT_NE(q->Where, nullptr);
  EXPECT_EQ(q.Parameters.size(), 1u);
  EXPECT_EQ(q->CommitInterval, 10);
  EXPECT_TRUE(q->CommitIntervalGiven);
  // An interval alone must not switch flushing on.
  EXPECT_FALSE(q->CommitFlush);
  EXPECT_TRUE(q->NoJoinOptimize);
}

// The missing column list becomes one "*" field, so one field stands beside three values. The text
// of a string constant keeps its quotes.
TEST(SqlChangeSyntax, InsertValuesWithoutAColumnListNamesAllColumns) {
  ParsedSql q("INSERT INTO t VALUES (1, 'a', ?)");
  ASSERT_EQ(q->UpdateFields.size(), 1u);
  EXPECT_EQ(q->UpdateFields[0]->Name, "*");
  EXPECT_TRUE(q->UpdateFields[0]->Node->IsStar());
  ASSERT_EQ(q->UpdateValues.size(), 3u);
  EXPECT_EQ(q->UpdateValues[1]->Text, "'a'");
  EXPECT_EQ(q.Parameters.size(), 1u);
}

// Covers the three shapes of INSERT ... SELECT: with a column list, in parentheses, and with a
// UNION. In each of them the commit clause has to end up on the INSERT, not on the nested SELECT.
TEST(SqlChangeSyntax, InsertSelectIsASubQueryOfTheInsert) {
  ParsedSql q("INSERT INTO t AS d (a, b) SELECT x, y FROM u COMMIT INTERVAL 100 FLUSH");
  EXPECT_EQ(q->SourceTables[0]->CorrelationName, "d");
  ASSERT_EQ(q->UpdateFields.size(), 2u);
  EXPECT_EQ(q->UpdateFields[1]->Name, "b");
  ASSERT_EQ(q->SubQueries.size(), 1u);
  const TDataQuery& select = *q->SubQueries[0];
  EXPECT_EQ(select.Role, TQueryRole::InsertSelect);
  // Had COMMIT been read as the correlation name of u, this would not be "u".
  EXPECT_EQ(select.SourceTables.at(0)->CorrelationName, "u");
  EXPECT_EQ(q->CommitInterval, 100);
  EXPECT_TRUE(q->CommitFlush);
  ParsedSql parenthesised("INSERT INTO t (SELECT x FROM u) COMMIT FLUSH");
  EXPECT_EQ(parenthesised->UpdateFields.at(0)->Name, "*");
  EXPECT_EQ(parenthesised->SubQueries.size(), 1u);
  ParsedSql merged("INSERT INTO t SELECT x FROM u UNION SELECT y FROM v COMMIT FLUSH");
  // The second part of the UNION hangs under the first SELECT, not beside it in the INSERT's
  // SubQueries.
  EXPECT_EQ(merged->SubQueries.at(0)->MergedQueries.at(0)->SourceTables.at(0)->CorrelationName, "v");
  EXPECT_TRUE(merged->CommitFlush);
}

// The FROM clause names t again, yet only t and u are counted as source tables. Of the two
// parameters, one comes from SET and one from WHERE.
TEST(SqlChangeSyntax, UpdateSetPairsAndFrom) {
  ParsedSql q("UPDATE t SET a = 1, b = ?, t.c = b + 1 FROM t INNER JOIN u ON u.k = t.k WHERE c = ? COMMIT "
              "INTERVAL 100 FLUSH JOINOPTIMIZECOSTS");
  ASSERT_EQ(q->UpdateFields.size(), 3u);
  ASSERT_EQ(q->UpdateValues.size(), 3u);
  EXPECT_EQ(q->UpdateFields[2]->TableName, "t");
  EXPECT_EQ(q->UpdateFields[2]->Name, "c");
  EXPECT_EQ(q->UpdateValues[2]->Text, "b + 1");
  ASSERT_EQ(q->SourceTables.size(), 2u);
  EXPECT_EQ(q->SourceTables[1]->TableNumber, 2);
  EXPECT_EQ(q->JoinConditions.size(), 1u);
  EXPECT_EQ(q.Parameters.size(), 2u);
  EXPECT_EQ(q->CommitInterval, 100);
  EXPECT_TRUE(q->CommitFlush);
  EXPECT_TRUE(q->JoinOptimizeCosts);
  // The correlation name is repeated in another case, x and then X, and still matches.
  ParsedSql aliased("UPDATE t x SET a = 1 FROM t AS X, u");
  EXPECT_EQ(aliased->SourceTables.size(), 2u);
}

// The column is that of the token at which parsing stopped. In UPDATE t a = 1 the a is first taken
// as a correlation name, so the error names the = at column 12. At the end of the text the message
// turns to "Missing", with the column one past the last character: 31 for a text of 30.
TEST(SqlChangeSyntax, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement at line 1, column 8"},
      {"INSERT INTO t VALUES (t.a)", "Invalid expression . found  in INSERT SQL statement at line 1, column 24"},
      {"INSERT INTO t (a b) VALUES (1)", "Expected ) but instead found b in INSERT SQL statement at line 1, column 18"},
      {"INSERT INTO t (a) VALUES 1", "Expected ( but instead found 1 in INSERT SQL statement at line 1, column 26"},
      {"INSERT INTO t (a) TABLE u", "Expected VALUES or SELECT but instead found TABLE in INSERT SQL statement at line "
                                    "1, column 19"},
      {"INSERT INTO t (SELECT a FROM u", "Missing ) in INSERT SQL statement at line 1, column 31"},
      {"INSERT INTO t x u", "Expected VALUES or SELECT but instead found u in INSERT SQL statement at line 1, "
                            "column 17"},
      {"INSERT INTO t (1) VALUES (1)", "Expected column name but instead found 1 in INSERT SQL statement at line 1, "
                                       "column 16"},
      {"UPDATE t a = 1", "Expected SET but instead found = in UPDATE SQL statement at line 1, column 12"},
      {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement at line 1, column 16"},
      {"UPDATE t SET a = 1 FROM u", "Expected UPDATE table name but instead found u in UPDATE SQL statement at line 1, "
                                    "column 25"},
      {"UPDATE t SET a = 1 FROM t x", "Expected UPDATE table correlation name but instead found x in UPDATE SQL "
                                      "statement at line 1, column 27"},
      {"UPDATE t SET a = COUNT(b)", "Invalid expression COUNT found  in UPDATE SQL statement at line 1, column 18"},
      {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement at line 1, column 8"},
      {"DELETE FROM t COMMIT WORK", "Expected INTERVAL and/or FLUSH but instead found WORK in DELETE SQL statement at "
                                    "line 1, column 22"},
      {"DELETE FROM t COMMIT INTERVAL x", "Expected Integer but instead found x in DELETE SQL statement at line 1, "
                                          "column 31"},
  };
  // The prefix is the same for each message, so the table leaves it out; the statement is printed
  // on failure to show which case broke.
  for (const Case& c : cases)
    EXPECT_EQ(ParseError(c.text), std::string("SQL parsing error - ") + c.message) << c.text;
}

}  // namespace
}  // namespace tarn::sql_syntax_change_test
