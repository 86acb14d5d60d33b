// Test support of the SQL tests: a temporary database with tables made from
// short column lists and filled from rows of plain values, SELECT queries
// assembled from their clauses, and result rows read back as texts.  Used
// only by the *_test.cpp programs of this folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/cursor_test_support.h"
#include "db/table/field_layout.h"
#include "platform/rtl/number_text.h"

namespace tarn::testing_support {

// One value of a test row: NULL, an integer, a float or a text.
using TSqlValue = std::variant<std::monostate, int64_t, double, std::string>;
using TSqlRow = std::vector<TSqlValue>;

struct TSqlColumn {
  std::string Name;
  uint8_t Type;
  uint16_t Size = 0;
  uint8_t SubType = 0;
};

class SqlTest : public TableFilesTest {
 public:
  // Creates the table with a primary index on the key fields (the default
  // one when none) and one secondary index per entry of indexes, its texts
  // collated under locale.
  void MakeTable(const std::string& name, const std::vector<TSqlColumn>& columns,
                 const std::vector<TIndexSpec>& indexes = {}, const std::vector<int16_t>& key = {},
                 int32_t locale = 0) {
    std::vector<TFieldDescriptor> fields;
    int16_t n = 1;
    for (const TSqlColumn& c : columns) fields.push_back(MakeField(n++, c.Name, c.Type, c.SubType, c.Size));
    TTableCreateOptions options;
    options.IndexPageSize = 1024;
    options.LocaleID = locale;
    std::vector<TFieldDescriptor> laid = fields;
    ComputeFieldOffsets(laid);
    std::vector<TIndexDescriptor> defs(32);
    for (std::size_t i = 0; i < indexes.size(); ++i) defs[i + 1] = MakeIndex(indexes[i], laid);
    if (!key.empty()) defs[0] = MakeIndex({.Name = "", .Fields = key, .Unique = true}, laid);
    TDataCursor c(db_);
    c.SetTableName(name);
    c.Exclusive = true;
    c.CreateTable(options, fields, static_cast<int>(indexes.size()), defs);
  }

  // The address book the statement tests query: AddressID, Name (indexed
  // ignoring case) and City, with two names equal but for their case.
  void MakeAddressBook() {
    MakeTable("AddressBook",
              {{"AddressID", TEngineDataType::Integer}, {"Name", TEngineDataType::String, 40},
               {"City", TEngineDataType::String, 20}},
              {{.Name = "ByName", .Fields = {2}, .Unique = false, .CaseInsensitive = true, .DescendingFields = {}}});
    Insert("AddressBook", {{int64_t{1}, std::string("Ann Lee"), std::string("Oslo")},
                           {int64_t{2}, std::string("Bob Ray"), std::string("Bergen")},
                           {int64_t{3}, std::string("ann lee"), std::string("Arendal")}});
  }

  void Insert(const std::string& name, const std::vector<TSqlRow>& rows) {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.OpenCursor();
    std::vector<uint8_t> buffer(c.GetRecordSize());
    for (const TSqlRow& row : rows) {
      c.InitNewRecord(buffer.data());
      for (std::size_t i = 0; i < row.size(); ++i) SetValue(c, static_cast<int>(i + 1), buffer.data(), row[i]);
      c.AppendRecord(buffer.data());
    }
    c.CloseCursor();
  }

  // The directory opened again by a fresh session: nothing of its tables is
  // cached, and their files are read anew.
  void Reopen() {
    session_->CloseDataDir(db_);
    sessions_.clear();
    EngineFiles().Clear();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  }

  static void SetValue(TDataCursor& c, int n, uint8_t* buffer, const TSqlValue& v) {
    if (std::holds_alternative<std::monostate>(v)) {
      c.SetFieldValue(n, buffer, nullptr);
      return;
    }
    uint8_t bytes[600] = {};
    const uint8_t type = c.GetFieldDef(n).DataType();
    const int64_t i = std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0;
    const double d = std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(i);
    switch (type) {
      case TEngineDataType::String: {
        const std::string& s = std::get<std::string>(v);
        std::memcpy(bytes, s.data(), std::min<std::size_t>(s.size(), sizeof bytes - 1));
        break;
      }
      case TEngineDataType::SmallInt: { int16_t x = static_cast<int16_t>(i); std::memcpy(bytes, &x, 2); break; }
      case TEngineDataType::Word: { uint16_t x = static_cast<uint16_t>(i); std::memcpy(bytes, &x, 2); break; }
      case TEngineDataType::Boolean: StoreBooleanValue(bytes, i != 0); break;
      case TEngineDataType::Integer:
      case TEngineDataType::Date:
      case TEngineDataType::Time: { int32_t x = static_cast<int32_t>(i); std::memcpy(bytes, &x, 4); break; }
      case TEngineDataType::LargeInt: std::memcpy(bytes, &i, 8); break;
      case TEngineDataType::Float:
      case TEngineDataType::TimeStamp: std::memcpy(bytes, &d, 8); break;
      default: ADD_FAILURE() << "no test value form for type " << int(type);
    }
    c.SetFieldValue(n, buffer, bytes);
  }
};

// Assembles a SELECT the way the statement parser fills its query.
class TSelectBuilder {
 public:
  TSelectBuilder(TQueryStatement& statement, std::string_view text) : q(statement.BeginPrepare(text)) {
    q.StatementType = TSqlStatementType::Select;
  }
  TSelectBuilder& From(const std::string& table, const std::string& alias = {}) {
    auto s = std::make_unique<TSourceTable>(&q);
    if (!alias.empty()) s->SetCorrelationName(alias);
    s->SetTableName(table);
    q.SourceTables.push_back(std::move(s));
    return *this;
  }
  // kind: the join of the last table added to the tables before it.
  TSelectBuilder& Join(TJoinKind kind, const std::string& condition) {
    q.JoinConditions.push_back(
        std::make_unique<TJoinExpression>(&q, q.SourceTables.back().get(), Parse(condition), kind));
    return *this;
  }
  TSelectBuilder& Column(const std::string& text, const std::string& alias = {}) {
    auto c = std::make_unique<TResultField>(&q);
    c->Expression = Parse(text);
    c->Text = text;
    TExpToken& e = *c->Expression;
    const TExpToken* target = &e;
    if (e.Kind == TExpNodeKind::Function && IsAggregateCode(e.Operator)) {
      c->AggregateKind = static_cast<TAggregateKind>(e.Operator - eoSum + 1);
      if (e.Operator == eoCount) c->AggregateKind = TAggregateKind::Count;
      if (e.Operator == eoMin) c->AggregateKind = TAggregateKind::Min;
      if (e.Operator == eoMax) c->AggregateKind = TAggregateKind::Max;
      if (e.Operator == eoAvg) c->AggregateKind = TAggregateKind::Avg;
      if (e.Operator == eoStdDev) c->AggregateKind = TAggregateKind::StdDev;
      target = e.GetArgument(0);
      if (e.Operator == eoAvg) q.HasAvg = true;
      if (e.Operator == eoStdDev) q.HasStdDev = true;
      if (e.Operator == eoRunSum) q.HasRunSum = true;
    }
    if (target != nullptr && target->Kind == TExpNodeKind::Column) {
      c->Name = target->ColumnName;
      c->TableName = target->TableName;
    } else {
      c->Computed = true;
    }
    if (!alias.empty()) {
      c->Alias = alias;
      c->AliasDefault = false;
    }
    q.ResultColumns.push_back(std::move(c));
    return *this;
  }
  TSelectBuilder& Where(const std::string& text) {
    q.Where = Parse(text);
    q.HasWhere = true;
    return *this;
  }
  TSelectBuilder& Having(const std::string& text) {
    q.Having = Parse(text);
    q.HasHaving = q.HavingGiven = true;
    return *this;
  }
  TSelectBuilder& GroupBy(const std::string& name) {
    auto g = std::make_unique<TGroupByField>(&q);
    g->Name = g->Text = name;
    g->Node = Parse(name);
    q.GroupByItems.push_back(std::move(g));
    q.HasGroupBy = true;
    return *this;
  }
  TSelectBuilder& OrderBy(const std::string& name, bool descending = false) {
    auto o = std::make_unique<TOrderByField>(&q);
    o->Name = o->Text = name;
    o->Descending = descending;
    o->Node = Parse(name);
    q.OrderByItems.push_back(std::move(o));
    q.HasOrderBy = true;
    return *this;
  }
  TSelectBuilder& Distinct() {
    q.Distinct = true;
    return *this;
  }
  TSelectBuilder& Top(int32_t n) {
    q.TopCount = n;
    return *this;
  }
  // A later part of a UNION, INTERSECT or EXCEPT built like the first.
  TSelectBuilder Merge(TMergeKind kind) {
    TDataQuery* m = q.AddMergedQuery(q.NewNestedQuery());
    m->Parent = &q;
    m->StatementType = TSqlStatementType::Select;
    m->MergeKind = kind;
    m->LiveRequested = true;
    return TSelectBuilder(*m);
  }

  TExpTree Parse(const std::string& text) {
    TExpressionParser& p = q.Parser();
    TExpQuery* saved = p.Query;
    p.Query = &q;
    p.SetText(text);
    p.NextToken();
    TExpTree t = p.ParseExpression(epAggregates | epStar | epExtended | epParameters | epQualifiedNames);
    p.Query = saved;
    return t;
  }

  TDataQuery& q;

 private:
  explicit TSelectBuilder(TDataQuery& query) : q(query) {}
};

// One shown field of a record as text ("NULL" for NULL).
inline std::string ShownFieldText(const TCursorBase& c, const uint8_t* record, int n) {
  const TFieldDescriptor& f = c.GetFieldDef(n);
  std::vector<uint8_t> v(std::size_t{f.PhysicalSize()} + 9, 0);
  if (c.GetFieldValue(n, record, v.data())) return "NULL";
  auto get = [&](auto x) {
    std::memcpy(&x, v.data(), sizeof x);
    return x;
  };
  switch (f.DataType()) {
    case TEngineDataType::String: return std::string(reinterpret_cast<const char*>(v.data()));
    case TEngineDataType::SmallInt: return std::to_string(get(int16_t{}));
    case TEngineDataType::Integer: return std::to_string(get(int32_t{}));
    case TEngineDataType::LargeInt: return std::to_string(get(int64_t{}));
    case TEngineDataType::Float: return rtl::FloatToStr(get(double{}));
    default: return "?";
  }
}

// The rows of a result cursor as texts in the order of the fields it shows
// ("NULL" for NULL), the system fields of aggregates and set operations
// left out.
inline std::vector<std::vector<std::string>> ResultRows(TCursorBase& c) {
  std::vector<std::vector<std::string>> rows;
  std::vector<uint8_t> record(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == rrOk) {
    std::vector<std::string> row;
    for (int n = 1; n <= c.GetFieldCount(); ++n) {
      if (c.GetFieldDef(n).Name().rfind("Sys__", 0) == 0) continue;
      row.push_back(ShownFieldText(c, record.data(), n));
    }
    rows.push_back(row);
  }
  return rows;
}

// The first two fields (integers) of a table's records walked through its
// index `index`.
inline std::vector<std::pair<int32_t, int32_t>> IntegerPairsInIndexOrder(TDataDirectory* database,
                                                                         const std::string& table, int index) {
  TDataCursor c(database);
  c.SetTableName(table);
  c.OpenCursor();
  c.SelectIndex(static_cast<uint8_t>(index));
  std::vector<std::pair<int32_t, int32_t>> rows;
  std::vector<uint8_t> record(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == rrOk) {
    int32_t first = 0, second = 0;
    c.GetFieldValue(1, record.data(), &first);
    c.GetFieldValue(2, record.data(), &second);
    rows.push_back({first, second});
  }
  c.CloseCursor();
  return rows;
}

// String parameters of up to 40 characters, one after the other; an empty
// text is NULL.
inline TStatementParams TextParams(const std::vector<std::string>& values) {
  TStatementParams p;
  constexpr std::size_t kStride = 48;
  p.Buffer.assign(values.size() * kStride, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    TFieldDescriptor d = MakeField(static_cast<int16_t>(i + 1), "p", TEngineDataType::String, 0, 40);
    d.SetOffset(static_cast<uint16_t>(i * kStride));
    p.Descriptors.push_back(d);
    uint8_t* v = &p.Buffer[i * kStride];
    v[0] = values[i].empty() ? 0 : 1;
    std::memcpy(v + 1, values[i].data(), std::min<std::size_t>(values[i].size(), 40));
  }
  return p;
}

// The rows of a SELECT run on database.
inline std::vector<std::vector<std::string>> QueryRows(TDataDirectory* database, const std::string& sql,
                                                       const TStatementParams& params = {}) {
  TQueryStatement s(database);
  s.Prepare(sql);
  TCursorBase* c = s.Execute(params);
  EXPECT_NE(c, nullptr) << sql;
  return c ? ResultRows(*c) : std::vector<std::vector<std::string>>{};
}

// Prepares and runs a statement whose rows, if any, are not looked at.
inline void RunStatement(TDataDirectory* database, const std::string& sql) {
  TQueryStatement s(database);
  s.Prepare(sql);
  s.Execute();
}

// The RecordIDs of a result's rows, in order.
inline std::vector<int32_t> ResultRecordIDs(TCursorBase& c) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == rrOk) ids.push_back(GetLE32s(record.data() + kRecordIDOffset));
  return ids;
}

// The code and message of the error the statement raises when prepared and
// run on database, "" when it raises none.
inline std::string StatementErrorText(TDataDirectory* database, const std::string& sql) {
  try {
    RunStatement(database, sql);
  } catch (const ETarnEngineError& e) {
    return std::to_string(e.ErrorCode()) + " " + e.what();
  }
  return "";
}

// SqlTest with statements run from their text: the rows of a SELECT, the
// error a statement raises.
class SqlStatementTest : public SqlTest {
 public:
  std::vector<std::vector<std::string>> Query(const std::string& sql, const TStatementParams& params = {}) {
    return QueryRows(db_, sql, params);
  }
  std::string ErrorText(const std::string& sql) { return StatementErrorText(db_, sql); }
};

// One text parameter at offset 0.
inline TStatementParams TextParam(const std::string& value) { return TextParams({value}); }

// One of the engine's settings set for a test, put back after it.
template <typename TValue>
class TEngineSettingFor {
 public:
  TEngineSettingFor(TValue& setting, TValue value) : setting_(setting), was_(setting) { setting_ = value; }
  ~TEngineSettingFor() { setting_ = was_; }
  TEngineSettingFor(const TEngineSettingFor&) = delete;
  TEngineSettingFor& operator=(const TEngineSettingFor&) = delete;

 private:
  TValue& setting_;
  TValue was_;
};

// The bound of a canned result's sort batch (MaxResultSortBatchSize) for a
// test: with one byte every row is a sorted run of its own.
class TSortBatchSize : public TEngineSettingFor<int64_t> {
 public:
  explicit TSortBatchSize(int64_t bytes)
      : TEngineSettingFor<int64_t>(GetEngine().Settings.MaxResultSortBatchSize, bytes) {}
};

}  // namespace tarn::testing_support
