/*
 * Checks the SELECT parser through the query it fills and the errors it raises. ParsedSql parses
 * in its constructor, without a database, so these tests open no table. Successful parses are
 * compared field by field through q->, while q.Parameters holds the markers in the order they were
 * met. Failures go through ParseError and mostly compare the full message with its column, so an
 * edit to a statement's text can shift the expected numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/expr/exp_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_syntax_test_support.h"

namespace tarn::sql_syntax_select_test {
namespace {

using test::EngineErrorText;
using test::ParsedSql;

// Constructing the query is the whole test run, since the constructor parses; the result is thrown
// away and the message kept.
std::string ParseError(const std::string& text) {
  return EngineErrorText([&] { ParsedSql q(text); });
}

// Covers the shapes a select item can take in one list, so that a flag set for one item can be
// seen not to leak into its neighbours.
TEST(SqlSelectSyntax, SelectListColumns) {
  ParsedSql q("SELECT DISTINCT t.a, b AS bee, c cee, a + 1, COUNT(*), SUM(x) total, * FROM t");
  EXPECT_TRUE(q->Distinct);
  EXPECT_FALSE(q->AllColumns);
  EXPECT_TRUE(q->HasExpressions);
  // Stops the test on a wrong count, because the loop below indexes the fields by the rows of the
  // table.
  ASSERT_EQ(q->ResultColumns.size(), 7u);
  struct Want {
    const char* name;
    const char* table;
    const char* alias;
    bool alias_default;
    bool computed;
    TAggregateKind aggregate;
    const char* text;
  };
  // A plain column without an alias gets its own name as the default, as t.a gets "a", while * and
  // a + 1 get none. COUNT(*) is an aggregate over a column named "*" and so is not computed.
  // SUM(x) total loses its alias but still reports that it was not the default.
  const Want want[] = {
      {"a", "t", "a", true, false, TAggregateKind::None, "t.a"},
      {"b", "", "bee", false, false, TAggregateKind::None, "b AS bee"},
      {"c", "", "cee", false, false, TAggregateKind::None, "c cee"},
      {"", "", "", true, true, TAggregateKind::None, "a + 1"},
      {"*", "", "", true, false, TAggregateKind::Count, "COUNT(*)"},
      {"x", "", "", false, false, TAggregateKind::Sum, "SUM(x) total"},
      {"*", "", "", true, false, TAggregateKind::None, "*"},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const TResultField& f = *q->ResultColumns[i];
    EXPECT_EQ(f.Name, want[i].name) << i;
    EXPECT_EQ(f.TableName, want[i].table) << i;
    EXPECT_EQ(f.Alias, want[i].alias) << i;
    EXPECT_EQ(f.AliasDefault, want[i].alias_default) << i;
    EXPECT_EQ(f.Computed, want[i].computed) << i;
    EXPECT_EQ(f.AggregateKind, want[i].aggregate) << i;
    EXPECT_EQ(f.Text, want[i].text) << i;
  }
}

// The t.* case fails on its table name, the last case on having two result columns.
TEST(SqlSelectSyntax, OnlyABareStarSelectsAllColumns) {
  EXPECT_TRUE(ParsedSql("SELECT * FROM t")->AllColumns);
  EXPECT_FALSE(ParsedSql("SELECT t.* FROM t")->AllColumns);
  EXPECT_FALSE(ParsedSql("SELECT *, a FROM t")->AllColumns);
}

// The walk goes left before right, so SUM is hidden column 0 and MAX is column 1, although MAX
// sits deeper under the multiplication.
TEST(SqlSelectSyntax, AggregatesInsideExpressionsBecomeHiddenColumns) {
  ParsedSql q("SELECT SUM(a) + MAX(b) * 2 FROM t");
  EXPECT_TRUE(q->HasAggregateExpressions);
  ASSERT_EQ(q->AggregateColumns.size(), 2u);
  EXPECT_EQ(q->AggregateColumns[0]->AggregateKind, TAggregateKind::Sum);
  EXPECT_EQ(q->AggregateColumns[0]->Name, "a");
  EXPECT_TRUE(q->AggregateColumns[0]->IsAggregatePart);
  EXPECT_EQ(q->AggregateColumns[1]->AggregateKind, TAggregateKind::Max);
  EXPECT_TRUE(q->ResultColumns[0]->OverAggregates);
  // Each call inside the expression points at its hidden column's copy.
  const TExpToken* sum_call = q->ResultColumns[0]->Expression->Left.get();
  EXPECT_EQ(sum_call->SourceExpression, q->AggregateColumns[0]->Expression.get());
  EXPECT_TRUE(ParsedSql("SELECT AVG(a), STDDEV(b), RUNSUM(c) FROM t")->HasStdDev);
}

// Puts the clauses and options into a single statement, in the order the parser demands; swapping
// two options in the text would make it fail.
TEST(SqlSelectSyntax, SourceTablesJoinsAndClauses) {
  ParsedSql q(
      "SELECT * FROM (a x LEFT OUTER JOIN b ON x.k = b.k) INNER JOIN c EXCLUSIVE ON c.k = b.k, d AS e "
      "WHERE x.v = ? AND e.w IN (1, 2) GROUP BY x.v, 2 HAVING COUNT(*) > 1 ORDER BY 2 DESC, x.v NOCASE "
      "TOP 10 LOCALE CODE 0 NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
  ASSERT_EQ(q->SourceTables.size(), 4u);
  // b and c have no alias and fall back to their table names; x and e come from the text, with and
  // without AS.
  const char* correlation[] = {"x", "b", "c", "e"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(q->SourceTables[i]->CorrelationName, correlation[i]);
    // Table numbers start at 1 and follow the written order, whether a table came by JOIN or by
    // comma.
    EXPECT_EQ(q->SourceTables[i]->TableNumber, i + 1);
  }
  EXPECT_TRUE(q->SourceTables[2]->Exclusive);
  EXPECT_EQ(q->SourceTables[3]->Line, 1);
  // Column 89 is where the table name d starts, not its alias e.
  EXPECT_EQ(q->SourceTables[3]->Column, 89);
  // Four tables give two conditions: a opens the list, and d came in by a comma.
  ASSERT_EQ(q->JoinConditions.size(), 2u);
  EXPECT_EQ(q->JoinConditions[0]->Kind, TJoinKind::LeftOuter);
  EXPECT_EQ(q->JoinConditions[0]->Table, q->SourceTables[1].get());
  EXPECT_EQ(q->JoinConditions[1]->Kind, TJoinKind::Inner);
  EXPECT_TRUE(q->Joins);
  EXPECT_TRUE(q->HasWhere);
  EXPECT_NE(q->Where, nullptr);
  // The list IN (1, 2) holds constants and no sub-query, so the one marker is that of x.v = ?.
  EXPECT_EQ(q.Parameters.size(), 1u);
  ASSERT_EQ(q->GroupByItems.size(), 2u);
  EXPECT_EQ(q->GroupByItems[0]->TableName, "x");
  EXPECT_EQ(q->GroupByItems[0]->Name, "v");
  EXPECT_EQ(q->GroupByItems[1]->Position, 2);
  EXPECT_TRUE(q->HasHaving && q->HavingGiven);
  ASSERT_EQ(q->OrderByItems.size(), 2u);
  EXPECT_EQ(q->OrderByItems[0]->Position, 2);
  EXPECT_TRUE(q->OrderByItems[0]->Descending);
  EXPECT_EQ(q->OrderByItems[0]->Text, "2 DESC");
  EXPECT_FALSE(q->OrderByItems[1]->Descending);
  EXPECT_TRUE(q->OrderNoCase);
  EXPECT_EQ(q->TopCount, 10);
  EXPECT_TRUE(q->LocaleGiven);
  // Code 0 is a valid locale, so LocaleGiven and not LocaleID tells whether the clause was
  // written.
  EXPECT_EQ(q->LocaleID, 0);
  EXPECT_TRUE(q->NoJoinOptimize && q->JoinOptimizeCosts);
}

// WHERE must not become the alias of t, nor INTO the alias of a. The second statement also shows
// that a target table switches off LiveRequested.
TEST(SqlSelectSyntax, ClauseWordsAreNotCorrelationNames) {
  ParsedSql q("SELECT a FROM t WHERE a = 1");
  EXPECT_EQ(q->SourceTables[0]->CorrelationName, "t");
  ParsedSql into("SELECT a INTO r FROM t");
  EXPECT_EQ(into->TargetTableName, "r");
  EXPECT_FALSE(into->LiveRequested);
}

// Both parts hang directly under the first query. ORDER BY 1 TOP 5 follows the last part in the
// text but must end up on the first query, as it applies to the merged result.
TEST(SqlSelectSyntax, MergedQueriesAndTheirOrdering) {
  ParsedSql q("SELECT a FROM t UNION ALL (SELECT b FROM u) EXCEPT SELECT c FROM v ORDER BY 1 TOP 5");
  ASSERT_EQ(q->MergedQueries.size(), 2u);
  EXPECT_EQ(q->MergedQueries[0]->MergeKind, TMergeKind::UnionAll);
  EXPECT_TRUE(q->MergedQueries[0]->Parenthesised);
  EXPECT_EQ(q->MergedQueries[0]->Parent, q.Query.get());
  EXPECT_TRUE(q->MergedQueries[0]->LiveRequested);
  EXPECT_EQ(q->MergedQueries[1]->MergeKind, TMergeKind::Except);
  EXPECT_FALSE(q->MergedQueries[1]->HasOrderBy);
  EXPECT_TRUE(q->HasOrderBy);
  EXPECT_EQ(q->TopCount, 5);
  // Pins the arithmetic from keyword to TMergeKind: the plain and the DISTINCT spelling give the
  // same kind, and ALL gives the next one.
  const std::pair<const char*, TMergeKind> kinds[] = {
      {"UNION", TMergeKind::Union},         {"UNION DISTINCT", TMergeKind::Union},
      {"INTERSECT", TMergeKind::Intersect}, {"INTERSECT ALL", TMergeKind::IntersectAll},
      {"EXCEPT ALL", TMergeKind::ExceptAll}, {"EXCEPT DISTINCT", TMergeKind::Except},
  };
  for (const auto& [word, kind] : kinds) {
    ParsedSql m(std::string("SELECT a FROM t ") + word + " SELECT a FROM u");
    EXPECT_EQ(m->MergedQueries.at(0)->MergeKind, kind) << word;
  }
}

TEST(SqlSelectSyntax, InSubQueriesAreOrderedByTheirFirstColumn) {
  ParsedSql q("SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) AND d = ?");
  ASSERT_EQ(q->SubQueries.size(), 1u);
  const TDataQuery& sub = *q->SubQueries[0];
  EXPECT_EQ(sub.Role, TQueryRole::InSubQuery);
  // The stored text leaves out the parentheses around the sub-query.
  EXPECT_EQ(sub.Text, "SELECT b FROM u WHERE c = ?");
  EXPECT_TRUE(sub.ImplicitOrderBy);
  ASSERT_EQ(sub.OrderByItems.size(), 1u);
  EXPECT_EQ(sub.OrderByItems[0]->Position, 1);
  EXPECT_EQ(q.Parameters.size(), 2u);
  // Markers are numbered in reading order across both levels, so the one inside the sub-query
  // comes first, and each belongs to the query it stands in.
  EXPECT_EQ(q.Parameters[0]->Query, &sub);
  EXPECT_EQ(q.Parameters[1]->Query, q.Query.get());
  // The sub-query's own context does not outlive it.
  EXPECT_EQ(ParseError("SELECT a FROM t WHERE a IN (SELECT b FROM u) x"),
            "SQL parsing error - Expected end of statement but instead found x in SELECT SQL statement at line 1, "
            "column 46");
}

// The identity form ends right after its keyword, so even a well-formed FROM clause behind it is
// refused.
TEST(SqlSelectSyntax, SelectOfTheLastIdentity) {
  ParsedSql q("SELECT @@IDENTITY");
  EXPECT_TRUE(q->Identity);
  EXPECT_EQ(ParseError("SELECT @@IDENTITY FROM t"),
            "SQL parsing error - Expected end of statement but instead found FROM in SELECT SQL statement at line 1, "
            "column 19");
}

TEST(SqlSelectSyntax, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The column is mostly that of the token where parsing stopped. In "SELECT TOP 10 a" the word
  // TOP is read as a column, and 10 at column 12 stands where FROM should be. When the text has
  // ended, the message says Missing and the column is one past the last character: 18 characters
  // give column 19.
  const Case cases[] = {
      {"SELECT TOP 10 a FROM t", "Expected FROM but instead found 10 in SELECT SQL statement at line 1, column 12"},
      {"SELECT SUM(a) + b FROM t",
       "Invalid use of non-aggregated column in expression in SELECT SQL statement at line 1, column 17"},
      {"SELECT SUM(MAX(a)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement at line 1, "
                                    "column 8"},
      {"SELECT ? FROM t", "Invalid expression ? found  in SELECT SQL statement at line 1, column 8"},
      {"SELECT a FROM t GROUP BY a HAVING a LIKE 'x'",
       "Invalid expression LIKE found  in SELECT SQL statement at line 1, column 37"},
      {"SELECT a FROM (t JOIN u ON t.x = u.x", "Missing ) in SELECT SQL statement at line 1, column 37"},
      {"SELECT a FROM t FULL OUTER JOIN u ON t.x = u.x",
       "Invalid expression FULL found  in SELECT SQL statement at line 1, column 17"},
      {"SELECT a FROM t ORDER BY 'x'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'x' in SELECT SQL "
       "statement at line 1, column 26"},
      {"SELECT a FROM t WHERE a IN (SELECT b INTO r FROM u)",
       "Invalid expression INTO found  in SELECT SQL statement at line 1, column 38"},
      {"SELECT a FROM t LOCALE CODE 77777", "Expected locale code but instead found 77777 in SELECT SQL statement at "
                                           "line 1, column 29"},
      {"SELECT a FROM t LEFT t2 ON a = b", "Expected JOIN but instead found t2 in SELECT SQL statement at line 1, "
                                          "column 22"},
      {"SELECT a FROM t AS", "Missing table correlation name in SELECT SQL statement at line 1, column 19"},
      {"SELECT a b c FROM t", "Expected FROM but instead found c in SELECT SQL statement at line 1, column 12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseError(c.text), std::string("SQL parsing error - ") + c.message) << c.text;
}

TEST(SqlSelectSyntax, EncryptionWithAnEmptyPasswordLeavesTheResultPlain) {
  ParsedSql plain("SELECT a FROM t ENCRYPTED WITH ''");
  EXPECT_TRUE(plain->EncryptionGiven);
  EXPECT_FALSE(plain->Encrypted);
  ParsedSql secret("SELECT a FROM t ENCRYPTED WITH 'pw'");
  EXPECT_TRUE(secret->Encrypted);
  EXPECT_EQ(secret->Password, "pw");
}

TEST(SqlSelectSyntax, MoreThan127GroupByColumnsAreRefused) {
  // Builds n columns named c0 to c(n-1); c0 is already in the opening text, so the loop starts at
  // 1.
  auto group_by = [](int n) {
    std::string text = "SELECT a FROM t GROUP BY c0";
    for (int i = 1; i < n; ++i) text += ", c" + std::to_string(i);
    return text;
  };
  EXPECT_EQ(ParsedSql(group_by(127))->GroupByItems.size(), 127u);
  // The first 73 characters end just before the statement context, which leaves the column out of
  // the comparison.
  EXPECT_EQ(ParseError(group_by(128)).substr(0, 73),
            "SQL parsing error - Maximum number of GROUP BY columns (127) exceeded in ");
}

TEST(SqlSelectSyntax, HostileInputFailsCleanly) {
  // Deep nesting is refused long before the stack runs out; long lists are
  // refused before they use up memory; huge texts are read through.
  const std::string deep = "SELECT a FROM t WHERE " + std::string(100000, '(');
  // 38 characters cover the fixed start of the message, so the test does not depend on the depth
  // at which nesting is refused.
  EXPECT_EQ(ParseError(deep).substr(0, 38), "SQL parsing error - Invalid expression");
  std::string nested = "SELECT a FROM t WHERE a";
  for (int i = 0; i < 200; ++i) nested += " IN (SELECT a FROM t WHERE a";
  EXPECT_EQ(ParseError(nested).substr(0, 38), "SQL parsing error - Invalid expression");
  std::string wide = "SELECT a";
  while (wide.size() < 10 * 1024 * 1024) wide += ", a";
  wide += " FROM t";
  // The first a is at column 8 and each further one 3 columns on, so column 12296 is item (12296 -
  // 8) / 3 + 1 = 4097. A list of 4096 items is thus the longest accepted, and parsing stops there
  // although the text runs to 10 MB.
  EXPECT_EQ(ParseError(wide), "SQL parsing error - Invalid expression a found  in SELECT SQL statement at line 1, "
                              "column 12296");
  const std::string big = "SELECT a FROM t WHERE a = '" + std::string(10 * 1024 * 1024, 'x') + "'";
  ParsedSql q(big);
  EXPECT_EQ(q->Where->Right->TextValue().size(), 10u * 1024 * 1024);
  int code = 0;
  // Cutting the last character removes the closing quote, so the string runs to the end of the
  // text. The error code is compared here, not the message.
  EngineErrorText([&] { ParsedSql bad(big.substr(0, big.size() - 1)); }, &code);
  EXPECT_EQ(code, 11949);
}

}  // namespace
}  // namespace tarn::sql_syntax_select_test
