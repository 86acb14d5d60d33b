/*
 * Exercises the query model directly, on queries with empty services and source tables with no
 * query, so no SQL is parsed and no table is opened. The tests cover the state of a new query, the
 * release of a partly filled one, and the naming rules of result columns and source tables. The
 * rest pin down the helpers that the reference and join code builds on: the caseless alias list,
 * the combining of table sets and the two table orderings. Each test builds its own objects, so
 * they can run in any order.
 */
#include "db/sql/sql_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/sql/sql_source_table.h"

namespace tarn {
namespace {

TEST(SqlModel, FreshQueryHasTheDocumentedDefaults) {
  TDataQuery q(TQueryServices{});
  EXPECT_EQ(q.MaxRowCount, -1);
  EXPECT_EQ(q.TopCount, -1);
  EXPECT_EQ(q.IndexPageSize, 4096);
  EXPECT_EQ(q.BlobBlockSize, 512);
  EXPECT_EQ(q.UserMajorVersion, 1);
  EXPECT_EQ(q.UserMinorVersion, 0);
  EXPECT_EQ(q.LastAutoInc, -1);
  EXPECT_EQ(q.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(q.TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(q.DecimalSeparator, '.');
  EXPECT_EQ(q.Role, TQueryRole::Statement);
  EXPECT_EQ(q.Columns, nullptr);
  EXPECT_EQ(q.TransactionTables, nullptr);
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) {
    EXPECT_FALSE(q.SpaceChars.Contains(static_cast<std::uint8_t>(c)));
    EXPECT_FALSE(q.IncludeChars.Contains(static_cast<std::uint8_t>(c)));
  }
}

TEST(SqlModel, NestedQueriesAndParseItemsAreFreedWithTheirOwner) {
  // Run under ASan this shows that a partly filled query frees everything it
  // holds, whichever lists the parse had already reached.
  auto q = std::make_unique<TDataQuery>(TQueryServices{});
  // The add call takes ownership and hands back a plain pointer, which stays usable until the
  // outer query is freed.
  TDataQuery* sub = q->AddSubQuery(q->NewNestedQuery());
  sub->Where = std::make_unique<TExpToken>();
  TDataQuery* merged = q->AddMergedQuery(q->NewNestedQuery());
  merged->ResultColumns.push_back(std::make_unique<TResultField>(merged));
  EXPECT_EQ(q->SubQueries.size(), 1u);
  EXPECT_EQ(q->MergedQueries.size(), 1u);
  auto table = std::make_unique<TSourceTable>(q.get());
  TSourceTable* from = table.get();
  q->SourceTables.push_back(std::move(table));
  auto joined = std::make_unique<TSourceTable>(q.get());
  // The join stores plain pointers to both tables. Taking the joined table's address before its
  // owner moves into the list is sound, as moving a unique_ptr leaves the object where it is.
  from->Joins.push_back(std::make_unique<TJoin>(from, joined.get(), std::make_unique<TExpToken>(), TJoinKind::Inner));
  q->SourceTables.push_back(std::move(joined));
  auto index = std::make_unique<TCreateIndex>(q.get());
  index->Fields.push_back(std::make_unique<TCreateIndexField>(q.get()));
  q->CreateIndexes.push_back(std::move(index));
  auto hidden = std::make_unique<TResultField>(q.get());
  // The plain pointer has to be taken before the move below empties hidden. The column then
  // appears in two lists but has one owner, so it is freed once.
  q->AggregateColumns.push_back(hidden.get());
  q->PendingAggregateColumns.push_back(std::move(hidden));
  EXPECT_EQ(q->FirstSourceTable(), from);
  // From here sub, merged and from dangle. The reset is explicit so that the release is the last
  // step under test.
  q.reset();
}

// The star names no single column, so it leaves the alias empty, and an alias set beforehand
// survives the naming.
TEST(SqlModel, ResultFieldNameBecomesTheAliasUnlessOneIsKnown) {
  TResultField plain(nullptr);
  plain.SetName("amount");
  EXPECT_EQ(plain.Alias, "amount");
  TResultField star(nullptr);
  star.SetName("*");
  EXPECT_EQ(star.Alias, "");
  TResultField aliased(nullptr);
  aliased.Alias = "total";
  aliased.SetName("amount");
  EXPECT_EQ(aliased.Alias, "total");
}

TEST(SqlModel, AliasListFindsWithoutRegardToCaseAndReturnsTheFirstOfEquals) {
  TSourceAliasStringList list;
  list.SetDuplicates(rtl::dupAccept);
  for (const char* s : {"beta", "Alpha", "ALPHA", "gamma", "alpha"}) list.Add(s);
  // The three spellings of alpha compare equal and take positions 0 to 2, which puts beta at 3 and
  // gamma at 4.
  list.Sort();
  int index = -1;
  ASSERT_TRUE(list.Find("ALPHA", index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(list.Find("Gamma", index));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(list.Find("delta", index));
  EXPECT_EQ(index, 4);  // insertion point between beta and gamma
  EXPECT_FALSE(list.Find("zeta", index));
  // A failed search still sets the index; here it equals the entry count, meaning insertion at the
  // end.
  EXPECT_EQ(index, 5);
}

TEST(SqlModel, CombineTableReferences) {
  struct Case {
    const char* a;
    const char* b;
    const char* text;
    bool mixed;
  };
  // When one set contains the other, the larger is the result and nothing is mixed. Names match
  // without regard to case or order, and the first set's spelling is kept. Two different single
  // names are the special case: they return true yet still write "t1;t2", which comparisons rely
  // on.
  const Case cases[] = {
      {"t1;t2", "t2", "t1;t2", false},
      {"t2", "t1;t2", "t1;t2", false},
      {"t1;t2", "t3", "", true},
      {"t1;t2", "T2;t1", "t1;t2", false},
      {"t1;t2", "t1;t3", "", true},
      {"t1", "t2", "t1;t2", true},
      {"t1", "T1", "t1", false},
      {"t1", "", "t1", false},
      {"", "t2", "t2", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(TDataQuery::CombineTableReferences(c.a, c.b, 255, text), c.mixed) << c.a << " + " << c.b;
    // Text is compared for unmixed rows, including the one where both sets are empty, and for
    // mixed rows that expect a text. For the other mixed rows it is unspecified.
    if (!c.mixed || std::string(c.text) != "") {
      EXPECT_EQ(text, c.text) << c.a << " + " << c.b;
    }
  }
}

// Levels and numbers are distinct, so each ordering has one possible outcome even though std::sort
// is not stable.
TEST(SqlModel, SourceTableOrderingsRestoreFromOrder) {
  TSourceTable a(nullptr), b(nullptr), c(nullptr);
  a.TableNumber = 1, a.JoinLevel = 3;
  b.TableNumber = 2, b.JoinLevel = 1;
  c.TableNumber = 3, c.JoinLevel = 2;
  std::vector<TSourceTable*> list{&a, &b, &c};
  std::sort(list.begin(), list.end(), SourceTableJoinLevelLess);
  EXPECT_EQ(list, (std::vector<TSourceTable*>{&b, &c, &a}));
  std::sort(list.begin(), list.end(), SourceTableNumberLess);
  EXPECT_EQ(list, (std::vector<TSourceTable*>{&a, &b, &c}));
}

TEST(SqlModel, SourceTableNamesResolvePathsAndCorrelationNames) {
  struct Case {
    const char* written;
    const char* table;
    const char* database;
  };
  // Both slashes separate the path, a leading one is dropped, and the .dat extension goes in
  // either case. What stands before the last separator becomes the database, with its slashes
  // turned into backslashes.
  const Case cases[] = {
      {"C:/data/Users.dat", "Users", "C:\\data"},
      {"db\\t", "t", "db"},
      {"db/t", "t", "db"},
      {"\\Memory\\Temp", "Temp", "Memory"},
      {"Users.DAT", "Users", ""},
  };
  for (const Case& c : cases) {
    TSourceTable t(nullptr);
    t.SetTableName(c.written);
    EXPECT_EQ(t.TableName, c.table) << c.written;
    EXPECT_EQ(t.DatabaseName, c.database) << c.written;
    EXPECT_EQ(t.CorrelationName, c.table) << c.written;
  }
  TSourceTable u(nullptr);
  // Order matters here: a correlation name given first is kept, while without one the table name
  // fills it.
  u.SetCorrelationName("u");
  u.SetTableName("Users");
  EXPECT_EQ(u.CorrelationName, "u");
}

}  // namespace
}  // namespace tarn
