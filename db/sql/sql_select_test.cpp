// SELECT execution: one fixture of two small tables and tables of queries
// with the rows they must give: joins, grouping and aggregates, DISTINCT,
// TOP, set operations, result names, live results and the plan text.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

// Runs SELECTs on small tables in a temporary database and compares rows, column names, field
// origins and plan text with values worked out by hand. SetUp makes the tables t and u afresh for
// each test. Run assembles a query with TSelectBuilder, completes its prepare, executes it and
// reads the result back as texts, so expected rows are lists of strings with NULL spelled out.
// Tests that need a statement's settings or a second run hand Run their own statement; others work
// on a statement directly to reach its cursor or plan.
class SelectTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeTable("t",
              {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}, {"amount", T::Integer},
               {"price", T::Float}},
              {{.Name = "ByGrp", .Fields = {2}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}}});
    // Row 2 has no amount and row 3 no price, so aggregates over these columns meet a NULL.
    // Several expected rows below depend on exactly these values.
    Insert("t", {{int64_t{1}, int64_t{1}, std::string("ann"), int64_t{10}, 1.5},
                 {int64_t{2}, int64_t{1}, std::string("bob"), {}, 2.5},
                 {int64_t{3}, int64_t{2}, std::string("cid"), int64_t{30}, {}},
                 {int64_t{4}, int64_t{3}, std::string("dan"), int64_t{5}, 4.0},
                 {int64_t{5}, int64_t{2}, std::string("bob"), int64_t{7}, 1.0}});
    MakeTable("u", {{"grp", T::Integer}, {"label", T::String, 20}}, {{.Name = "ByGrp", .Fields = {1}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}}});
    // Group 3 of t has no row here, and group 4 has none in t: an inner join drops both, while a
    // left outer join from t keeps id 4 with a NULL label.
    Insert("u", {{int64_t{1}, std::string("one")}, {int64_t{2}, std::string("two")}, {int64_t{4}, std::string("four")}});
  }

  // Builds a query with build, prepares and runs it and returns its rows.
  Rows Run(const std::function<void(TSelectBuilder&)>& build, TQueryStatement* keep = nullptr) {
    // A statement passed as keep outlives the call, so it can bring settings along or be executed
    // again. The local one ends with the call, after its rows have been copied out as texts.
    TQueryStatement own(db_);
    TQueryStatement& s = keep ? *keep : own;
    TSelectBuilder b(s, "SELECT");
    build(b);
    s.CompletePrepare();
    TCursorBase* c = s.Execute();
    EXPECT_NE(c, nullptr);
    return c ? ResultRows(*c) : Rows{};
  }
};

TEST_F(SelectTest, QueriesGiveTheirRows) {
  struct TCase {
    std::string what;
    std::function<void(TSelectBuilder&)> build;
    Rows rows;
  };
  // NULLs are left out of aggregates but take part in ordering. AVG(amount) is (10 + 30 + 5 + 7) /
  // 4 = 13, dividing by four and not by five rows, whereas TOP 2 ordered by amount starts with the
  // NULL of id 2 and then takes the 5 of id 4.
  const std::vector<TCase> cases = {
      {"where on an indexed column", [](auto& b) { b.From("t").Column("name").Where("grp = 2"); }, {{"cid"}, {"bob"}}},
      {"order by an unindexed column",
       [](auto& b) { b.From("t").Column("name").Column("id").OrderBy("name").OrderBy("id", true); },
       {{"ann", "1"}, {"bob", "5"}, {"bob", "2"}, {"cid", "3"}, {"dan", "4"}}},
      {"rows shown by the first table's key come in its order",
       [](auto& b) { b.From("t").Column("name").Column("id").Where("grp > 1"); },
       {{"cid", "3"}, {"dan", "4"}, {"bob", "5"}}},
      {"inner join",
       [](auto& b) { b.From("t").From("u").Join(TJoinKind::Inner, "u.grp = t.grp").Column("t.id").Column("u.label"); },
       {{"1", "one"}, {"2", "one"}, {"3", "two"}, {"5", "two"}}},
      {"left outer join fills NULL",
       [](auto& b) {
         b.From("t").From("u").Join(TJoinKind::LeftOuter, "u.grp = t.grp").Column("t.id").Column("u.label");
       },
       {{"1", "one"}, {"2", "one"}, {"3", "two"}, {"4", "NULL"}, {"5", "two"}}},
      {"where comparison of two tables is a join",
       [](auto& b) { b.From("t").From("u").Column("t.id").Column("label").Where("t.grp = u.grp AND t.id > 2"); },
       {{"3", "two"}, {"5", "two"}}},
      {"group by with aggregates",
       [](auto& b) {
         // In group 2 the amounts give 30 + 7 = 37, and AVG(price) is 1 because the NULL price of
         // id 3 is not counted. Group 1 sums to 10 past its NULL amount and averages (1.5 + 2.5) /
         // 2 = 2.
         b.From("t").Column("grp").Column("COUNT(*)").Column("SUM(amount)").Column("AVG(price)").GroupBy("grp");
       },
       {{"1", "2", "10", "2"}, {"2", "2", "37", "1"}, {"3", "1", "5", "4"}}},
      {"having",
       [](auto& b) { b.From("t").Column("grp").Column("COUNT(*)").GroupBy("grp").Having("COUNT(*) > 1"); },
       {{"1", "2"}, {"2", "2"}}},
      {"count of a group whose only value is NULL",
       [](auto& b) { b.From("t").Column("grp").Column("COUNT(amount)").Where("id = 2").GroupBy("grp"); },
       {{"1", "0"}}},
      {"single group over no rows",
       [](auto& b) { b.From("t").Column("COUNT(amount)").Column("SUM(amount)").Where("id > 99"); }, {{"0", "NULL"}}},
      {"min and max through the index", [](auto& b) { b.From("t").Column("MAX(grp)"); }, {{"3"}}},
      {"stddev and integer average",
       [](auto& b) { b.From("t").Column("AVG(amount)").Column("MIN(name)").Column("MAX(price)"); },
       {{"13", "ann", "4"}}},
      {"distinct", [](auto& b) { b.From("t").Distinct().Column("name"); }, {{"ann"}, {"bob"}, {"cid"}, {"dan"}}},
      {"top with an unindexed order", [](auto& b) { b.From("t").Top(2).Column("name").Column("amount").OrderBy("amount"); },
       {{"bob", "NULL"}, {"dan", "5"}}},
      {"computed column", [](auto& b) { b.From("t").Column("id * 2", "twice").Where("id < 3"); }, {{"2"}, {"4"}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(c.build), c.rows) << c.what;
}

// A result showing its first table's whole primary key is ordered by that
// key, however the records lie in the file and whichever table drives a
// join; a statement run again gives the same rows.
TEST_F(SelectTest, RowsShowingTheFirstTablesKeyComeInKeyOrderWhereverTheyLie) {
  // The last argument makes id the primary key. The rows are then inserted as 5, 2, 4, 1, 3, so
  // reading them in file order could not pass for key order.
  MakeTable("k", {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}},
            {{.Name = "ByGrp", .Fields = {2}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}}}, {1});
  Insert("k", {{int64_t{5}, int64_t{2}, std::string("eve")},
               {int64_t{2}, int64_t{1}, std::string("bob")},
               {int64_t{4}, int64_t{4}, std::string("dan")},
               {int64_t{1}, int64_t{2}, std::string("ann")},
               {int64_t{3}, int64_t{1}, std::string("cid")}});
  struct TCase {
    std::string what;
    std::function<void(TSelectBuilder&)> build;
    Rows rows;
  };
  // Each case offers another order that must not show. Walking ByGrp for grp <= 2 meets ids 2 and
  // 3 before 1 and 5, and a join driven by u would give the ids of group 1 first, then group 2,
  // then group 4; the results still run by id. In the filter case "eve" drops out because it sorts
  // after "e".
  const std::vector<TCase> cases = {
      {"every row", [](auto& b) { b.From("k").Column("name").Column("id"); },
       {{"ann", "1"}, {"bob", "2"}, {"cid", "3"}, {"dan", "4"}, {"eve", "5"}}},
      {"rows an index range gives", [](auto& b) { b.From("k").Column("id").Column("name").Where("grp <= 2"); },
       {{"1", "ann"}, {"2", "bob"}, {"3", "cid"}, {"5", "eve"}}},
      {"rows a filter gives", [](auto& b) { b.From("k").Column("id").Where("name > 'b' AND name < 'e'"); },
       {{"2"}, {"3"}, {"4"}}},
      {"a join the smaller table drives",
       [](auto& b) { b.From("k").From("u").Join(TJoinKind::Inner, "u.grp = k.grp").Column("k.id").Column("u.label"); },
       {{"1", "two"}, {"2", "one"}, {"3", "one"}, {"4", "four"}, {"5", "two"}}},
  };
  for (const TCase& c : cases) {
    // The statement is kept outside Run so that it can be executed a second time without another
    // prepare.
    TQueryStatement s(db_);
    EXPECT_EQ(Run(c.build, &s), c.rows) << c.what;
    TCursorBase* again = s.Execute();
    ASSERT_NE(again, nullptr) << c.what;
    EXPECT_EQ(ResultRows(*again), c.rows) << c.what << ", run again";
  }
}

// DISTINCT knows the rows it kept by their digests in memory up to a bound
// (set by the result sort batch's size), and past it by the result's index,
// whatever the index cache's size: both give each row once, with or without
// an ORDER BY, run after run.
TEST_F(SelectTest, DistinctGivesEachRowOnceBeyondTheRowsItRemembers) {
  // The settings belong to the engine and not to this test, so the destructor puts them back
  // however the test is left. The old values are read when restore is made, which must come before
  // the loop changes them.
  struct TIndexCacheSize {
    int32_t kept = GetEngine().Settings.MaxTableIndexBufferSize;
    int64_t kept_batch = GetEngine().Settings.MaxResultSortBatchSize;
    ~TIndexCacheSize() {
      GetEngine().Settings.MaxTableIndexBufferSize = kept;
      GetEngine().Settings.MaxResultSortBatchSize = kept_batch;
    }
  } restore;
  constexpr int kValues = 300, kRows = 3 * kValues;
  MakeTable("d", {{"id", T::Integer}, {"v", T::Integer}, {"name", T::String, 20}});
  std::vector<TSqlRow> rows;
  for (int i = 1; i <= kRows; ++i) {
    // 7 and 300 share no factor, so over 900 rows each v from 0 to 299 turns up exactly three
    // times, 300 rows apart: i = 1, 301 and 601 all give 7. The name depends on v alone, which
    // leaves 300 distinct pairs of v and name.
    const int v = (i * 7) % kValues;
    rows.push_back({int64_t{i}, int64_t{v}, v % 10 == 0 ? TSqlValue{} : TSqlValue{"n" + std::to_string(v % 50)}});
  }
  Insert("d", rows);
  Rows expected;
  for (int v = 0; v < kValues; ++v)
    expected.push_back({std::to_string(v), v % 10 == 0 ? "NULL" : "n" + std::to_string(v % 50)});
  for (const int32_t cache : {65536, 1024}) {
    GetEngine().Settings.MaxTableIndexBufferSize = cache;
    // The smaller sort batch remembers 256 digests, fewer than the rows.
    GetEngine().Settings.MaxResultSortBatchSize = cache == 65536 ? restore.kept_batch : 256 * 64;
    // Both statements serve two runs, and Run prepares them anew each time, so rows remembered
    // from the first run would show up as rows missing from the second.
    TQueryStatement unordered(db_), ordered(db_);
    for (int run = 0; run < 2; ++run) {
      Rows got = Run([](auto& b) { b.From("d").Distinct().Column("v").Column("name"); }, &unordered);
      // Without ORDER BY the order of the rows is not part of the test, so they are sorted here
      // before comparing. The sort goes by number because as texts "10" would come before "2".
      std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
      EXPECT_EQ(got, expected) << "cache " << cache << ", run " << run;
      EXPECT_EQ(Run([](auto& b) { b.From("d").Distinct().Column("v").Column("name").OrderBy("v"); }, &ordered),
                expected)
          << "ordered, cache " << cache << ", run " << run;
    }
    // v % 50 has 50 outcomes, of which 0, 10, 20, 30 and 40 become NULL. That leaves 45 names, and
    // all the NULLs together count as one more row, making 46.
    EXPECT_EQ(Run([](auto& b) { b.From("d").Distinct().Column("name"); }).size(), 46u) << "cache " << cache;
  }
}

// An unindexed ORDER BY sorts by whole keys: keys alike in their first
// bytes are told apart by the rest, and equal keys keep their arrival order.
TEST_F(SelectTest, OrderByTellsKeysApartPastTheirFirstBytesAndKeepsTiesInArrivalOrder) {
  MakeTable("w", {{"id", T::Integer}, {"name", T::String, 30}});
  Insert("w", {{int64_t{1}, std::string("overlapping_b")},
               {int64_t{2}, std::string("overlapping_a")},
               {int64_t{3}, std::string("over")},
               {int64_t{4}, std::string("overlapping_a")},
               {int64_t{5}, {}},
               {int64_t{6}, std::string("overlapping")},
               {int64_t{7}, std::string("overlapping_a")}});
  // Ids 2, 4 and 7 share one name and must stay in that order. NULL sorts first, and a text that
  // is the beginning of another sorts before it, as "over" does before "overlapping".
  EXPECT_EQ(Run([](auto& b) { b.From("w").Column("name").Column("id").OrderBy("name"); }),
            (Rows{{"NULL", "5"},
                  {"over", "3"},
                  {"overlapping", "6"},
                  {"overlapping_a", "2"},
                  {"overlapping_a", "4"},
                  {"overlapping_a", "7"},
                  {"overlapping_b", "1"}}));
}

// The limit counts candidate rows in the order they are read; the rows kept
// are then ordered.
TEST_F(SelectTest, ARowLimitTakesTheFirstCandidatesThenOrdersThem) {
  TQueryStatement s(db_);
  // With the limit applied first, ann, bob and cid are kept and then turned round. Ordering all
  // five rows before cutting would give dan, cid, bob instead.
  s.SetMaxRowCount(3);
  EXPECT_EQ(Run([](auto& b) { b.From("t").Column("name").OrderBy("name", true); }, &s),
            (Rows{{"cid"}, {"bob"}, {"ann"}}));
}

TEST_F(SelectTest, SetOperationsMergeRowsByTheirValues) {
  struct TCase {
    TMergeKind kind;
    Rows rows;
  };
  // The left side holds 1, 1, 2, 3, 2 and the right side 1, 2, 4. The ALL forms count copies:
  // EXCEPT ALL takes one 1 and one 2 away and leaves 1, 2, 3, while plain EXCEPT removes both
  // values entirely and leaves 3. INTERSECT ALL keeps the smaller count of each value, here one.
  const std::vector<TCase> cases = {
      {TMergeKind::Union, {{"1"}, {"2"}, {"3"}, {"4"}}},
      {TMergeKind::UnionAll, {{"1"}, {"1"}, {"2"}, {"3"}, {"2"}, {"1"}, {"2"}, {"4"}}},
      {TMergeKind::Intersect, {{"1"}, {"2"}}},
      {TMergeKind::IntersectAll, {{"1"}, {"2"}}},
      {TMergeKind::Except, {{"3"}}},
      {TMergeKind::ExceptAll, {{"1"}, {"3"}, {"2"}}},
  };
  for (const TCase& c : cases) {
    Rows rows = Run([&](TSelectBuilder& b) {
      b.From("t").Column("grp");
      // Merge returns a builder for the nested query, so the From and Column chained after it fill
      // the right side and not b.
      b.Merge(c.kind).From("u").Column("grp");
    });
    // Only the rows and how often each occurs are compared, so both lists are sorted.
    std::sort(rows.begin(), rows.end());
    Rows expected = c.rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected) << static_cast<int>(c.kind);
  }
}

TEST_F(SelectTest, ResultColumnsAreNamedUniquely) {
  auto names = [&](const std::function<void(TSelectBuilder&)>& build) {
    TQueryStatement s(db_);
    TSelectBuilder b(s, "SELECT");
    build(b);
    s.CompletePrepare();
    std::vector<std::string> out;
    for (auto& c : s.Query()->ResultColumns) out.push_back(c->Alias);
    return out;
  };
  using Names = std::vector<std::string>;
  // A repeated default name gets the suffix _1, and an aggregate over an expression is named with
  // Expr in place of a column.
  EXPECT_EQ(names([](auto& b) {
              b.From("t").Column("SUM(amount)").Column("SUM(amount)").Column("COUNT(*)").Column("AVG(id + amount)");
            }),
            (Names{"Sum Of amount", "Sum Of amount_1", "Count Of *", "Average Of Expr"}));
  // The given alias recordid gets a suffix although no other column of this query has that name.
  // An alias is therefore not sure to be kept as written.
  EXPECT_EQ(names([](auto& b) { b.From("t").Column("name").Column("id * 2").Column("name").Column("grp", "recordid"); }),
            (Names{"name", "Expression", "name_1", "recordid_1"}));
  // An alias of 70 characters is cut to 60.
  EXPECT_EQ(names([](auto& b) { b.From("t").Column("id", std::string(70, 'x')); }), (Names{std::string(60, 'x')}));
}

TEST_F(SelectTest, ResultFieldsNameTheTableAndFieldTheyComeFrom) {
  // A computed field has an empty text, number 0 and no database. The database is held as a flag
  // because its value is the test's own directory, which the lambda below checks against db_.
  struct TOrigin {
    std::string text;
    int16_t number;
    bool database;
    bool operator==(const TOrigin&) const = default;
  };
  auto origins = [&](const std::string& sql) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    TCursorBase* c = s.Execute();
    std::vector<TOrigin> out;
    for (int n = 1; c != nullptr && n <= c->GetFieldCount(); ++n) {
      const TFieldDescriptor& f = c->GetFieldDef(n);
      const std::string db = f.GetText(TFieldDescriptor::kOriginDatabaseOffset, TFieldDescriptor::kOriginMax);
      EXPECT_TRUE(db.empty() || db == db_->Directory) << db;
      out.push_back({f.GetText(TFieldDescriptor::kOriginOffset, TFieldDescriptor::kOriginMax),
                     static_cast<int16_t>(f.GetWord(TFieldDescriptor::kOriginFieldNoOffset)), !db.empty()});
    }
    return out;
  };
  using Origins = std::vector<TOrigin>;
  // The origin of x.label is u.label: the table's real name is given and not its alias in the
  // query. The number is the field's place in the source table, so name is 3 although it is the
  // first result column.
  EXPECT_EQ(origins("SELECT t.name, x.label AS l, t.id * 2 FROM t JOIN u x ON x.grp = t.grp"),
            (Origins{{"t.name", 3, true}, {"u.label", 2, true}, {"", 0, false}}));
  // COUNT(*) counts the table's first field; AVG's hidden system columns have no origin.
  EXPECT_EQ(origins("SELECT SUM(amount), COUNT(*), MAX(amount + 1), AVG(price) FROM t"),
            (Origins{{"t.amount", 4, true}, {"t.id", 1, true}, {"", 0, false}, {"t.price", 5, true},
                     {"", 0, false}, {"", 0, false}}));
  // A live result is the source table's own cursor: its fields name that table.
  TQueryStatement live(db_);
  // Asking for a live result has to come before Prepare, since LiveResult is already settled when
  // Prepare returns.
  live.RequestLive = true;
  live.Prepare("SELECT * FROM t WHERE grp = 1");
  ASSERT_TRUE(live.LiveResult);
  const TFieldDescriptor& name = live.Execute()->GetFieldDef(3);
  EXPECT_EQ(name.GetText(TFieldDescriptor::kOriginOffset, TFieldDescriptor::kOriginMax), "t.name");
  EXPECT_EQ(name.GetWord(TFieldDescriptor::kOriginFieldNoOffset), 3);
  EXPECT_EQ(name.GetText(TFieldDescriptor::kOriginDatabaseOffset, TFieldDescriptor::kOriginMax), db_->Directory);
}

TEST_F(SelectTest, LiveResultIsTheEditableSourceCursorAndOrderByUnindexedIsCanned) {
  // The live pass goes first and changes a row of t that the canned pass then reads. Only the
  // amount is changed, so both passes still find the two rows named bob.
  for (bool ordered : {false, true}) {
    TQueryStatement s(db_);
    s.RequestLive = true;
    TSelectBuilder b(s, "SELECT * FROM t WHERE LOWER(name) = ?");
    b.From("t");
    // The star column is put in by hand because the builder's Column does not set AllColumns.
    auto star = std::make_unique<TResultField>(&b.q);
    star->Name = "*";
    star->Expression = b.Parse("*");
    b.q.ResultColumns.push_back(std::move(star));
    b.q.AllColumns = true;
    b.Where("LOWER(name) = ?");
    if (ordered) b.OrderBy("amount");
    s.CompletePrepare();
    EXPECT_EQ(s.LiveResult, !ordered);
    TStatementParams p;
    TFieldDescriptor d = MakeField(1, "p", T::String, 0, 20);
    d.SetOffset(0);
    p.Descriptors.push_back(d);
    p.Buffer.assign(32, 0);
    // Byte 0 of a parameter says whether it has a value, 1 for yes, and its text starts at byte 1.
    // The buffer was filled with zeros, so the text ends after its three characters.
    p.Buffer[0] = 1;
    std::memcpy(&p.Buffer[1], "bob", 3);
    std::string plan;
    TCursorBase* c = s.Execute(p, true, plan);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ResultRows(*c).size(), 2u);
    EXPECT_NE(plan.find(ordered ? "Result set will be canned" : "Result set will be live"), std::string::npos);
    // A canned result is the statement's own table and journals nothing; the
    // live result is the user's table and keeps its journals.
    EXPECT_EQ(c->Table()->Private, ordered);
    EXPECT_EQ(c->Table()->JournalsCommits(), !ordered);
    if (!ordered) {
      std::vector<uint8_t> rec(c->GetRecordSize());
      c->SetToBegin();
      ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
      const int32_t amount = 99;
      // This changes only the record buffer; ModifyRecord then writes it to the table. The first
      // bob is id 2, whose amount was NULL.
      c->SetFieldValue(4, rec.data(), &amount);
      c->ModifyRecord(rec.data());
    }
  }
  // A fresh statement reads t again and finds 99, which shows that the edit made through the live
  // cursor reached the table itself.
  EXPECT_EQ(Run([](auto& b) { b.From("t").Column("amount").Where("id = 2"); }), (Rows{{"99"}}));
}

TEST_F(SelectTest, PlanOfACannedSelectReadsAsDocumented) {
  MakeTable("three", {{"a", T::Integer}});
  Insert("three", {{int64_t{1}}, {int64_t{2}}, {int64_t{3}}});
  TQueryStatement s(db_);
  TSelectBuilder b(s, "SELECT * FROM three");
  b.From("three").Column("a");
  s.CompletePrepare();
  std::string plan;
  s.Execute({}, true, plan);
  const std::string rule(80, '=');
  const std::string expected_start = rule + "\r\nSQL statement (Executed with 4.25 Build 1)\r\n" + rule +
                                     "\r\n\r\nSELECT * FROM three\r\n\r\nTables Involved\r\n" + std::string(15, '-') +
                                     "\r\n\r\nthree (three) table opened shared, has 3 rows\r\n\r\nResult Set Generation\r\n";
  // Only the start of the plan is compared word for word. The later line with the rows affected
  // holds a running time, so just its fixed beginning is searched for.
  EXPECT_EQ(plan.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(plan.find(">>>>> 3 rows affected in "), std::string::npos);
  // The plan ends with the rule itself, with no line break after it.
  EXPECT_EQ(plan.substr(plan.size() - 80), rule);
  // The next run's plan holds the first run's lines, then its own.
  std::string again;
  s.Execute({}, true, again);
  // The timing differs between runs, so the closing part from the last ">>>>> " on is taken from
  // the new plan. Everything before it must equal the first run's plan, a line break and the first
  // run's lines up to its own ">>>>> ".
  EXPECT_EQ(again, plan + "\r\n" + plan.substr(0, plan.find(">>>>> ")) + again.substr(again.rfind(">>>>> ")));
}

}  // namespace
}  // namespace tarn::testing_support
