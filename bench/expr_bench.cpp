// The expression language against SQLite on the same 200,000 rows (id, grp =
// id mod 1000 indexed, qty, name VARCHAR(40)), both in the same temp folder
// with 64 MiB caches, warm: compiling a ten-term filter (parse, verify, fold)
// against sqlite3_prepare_v2 of the same WHERE clause; a filter no index
// answers, added, activated and counted on a table cursor, against SQLite's
// full-scan count(*); and one the grp index answers against SQLite's indexed
// count(*).  Before timing, both sides count the rows each filter accepts and
// must agree.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/field_values.h"
#include "db/expr/exp_columns.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_filter_text.h"
#include "db/expr/expression_filter.h"
#include "db/table/data_cursor.h"
#include "db/table/table_file_factory.h"

namespace {

using namespace tarn;

constexpr int kRows = 200000;
// Several terms are implied by others: grp = 7 already satisfies the IN list, and qty * 2 + 1 > 50
// means qty >= 25, which covers qty > 5 and qty <> 3. They add work for the compiler without
// changing the count.
constexpr const char* kFilter =
    "qty > 5 AND grp = 7 AND name LIKE 'B%' AND id < 150000 AND qty * 2 + 1 > 50 AND grp IN (1, 7, 9) AND "
    "name <> 'x' AND id BETWEEN 10 AND 190000 AND UPPER(name) <> 'ABC' AND qty <> 3";

// The offset comes from the caller and is not worked out from the fields before it, so it must
// match the layout that ExprBenchData writes into its record images.
TFieldDescriptor Field(std::int16_t number, const char* name, std::uint8_t type, std::uint16_t size,
                       std::uint16_t offset) {
  TFieldDescriptor d{};
  d.SetFieldNo(number);
  d.SetName(name);
  d.SetDataType(type);
  d.SetSize(size);
  SetFieldPhysicalSize(d);
  d.SetOffset(offset);
  return d;
}

// The word repeats every 6 rows and the number every 97, which gives 582 different names. Row 100
// is "Jones3": 100 % 6 = 4 and 100 % 97 = 3.
std::string RowName(int id) {
  static const char* const kWords[] = {"Baker", "Brown", "Smith", "Bix", "Jones", "BoXer"};
  return std::string(kWords[id % 6]) + std::to_string(id % 97);
}

// The rows as record images, and the same rows in an SQLite table in a temp dir.
struct ExprBenchData {
  ExprBenchData() {
    // Each integer field takes five bytes, a flag byte and a 4-byte value, so the offsets step by
    // 5 from 25. The name has its flag at 40 and its text from 41.
    fields = {Field(1, "id", 6, 0, 25), Field(2, "grp", 6, 0, 30), Field(3, "qty", 6, 0, 35),
              Field(4, "name", 1, 40, 40)};
    // 40 bytes before the name field, its flag byte, then 40 characters and a terminator: 82 bytes
    // a record.
    record_size = 40 + 1 + 41;
    // The zero fill also ends the names, since only their characters are copied in below.
    records.assign(static_cast<std::size_t>(kRows) * record_size, 0);
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/ferrovane-expr-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    if (sqlite3_open((dir + "/peer.db").c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA cache_size = -65536; PRAGMA case_sensitive_like = ON; PRAGMA journal_mode = OFF;"
         "CREATE TABLE t (id INTEGER, grp INTEGER, qty INTEGER, name VARCHAR(40));"
         "CREATE INDEX t_grp ON t (grp); BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int id = 0; id < kRows; ++id) {
      // The largest product, 199,999 * 7,919 = 1,583,792,081, still fits a 32-bit int. Raising
      // kRows much further would overflow it.
      int grp = id % 1000, qty = (id * 7919) % 10007;
      std::string name = RowName(id);
      std::uint8_t* r = &records[static_cast<std::size_t>(id) * record_size];
      for (auto [offset, value] : {std::pair{25, id}, std::pair{30, grp}, std::pair{35, qty}}) {
        r[offset] = 1;
        std::memcpy(r + offset + 1, &value, 4);
      }
      r[40] = 1;
      std::memcpy(r + 41, name.data(), name.size());
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, grp);
      sqlite3_bind_int(insert, 3, qty);
      // SQLITE_TRANSIENT makes SQLite take its own copy. The binding survives sqlite3_reset,
      // whereas the string ends with this pass of the loop.
      sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT;");
    CreateTable();
  }
  // The rows in a table of the engine, grp indexed, read through a cursor.
  void CreateTable() {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    // 64 << 20 is 67,108,864 bytes, the same 64 MiB as SQLite's cache. The buffer counts are set
    // to the largest value so that the byte size is the limit that applies.
    e.Settings.MaxTableDataBufferSize = 64 << 20;
    e.Settings.MaxTableDataBufferCount = INT32_MAX;
    e.Settings.MaxTableIndexBufferSize = 64 << 20;
    e.Settings.MaxTableIndexBufferCount = INT32_MAX;
    session = std::make_unique<TDataSession>(e);
    TDataDirectory* database = session->OpenDataDir("", dir + "/", {});
    std::vector<TFieldDescriptor> table_fields;
    for (const TFieldDescriptor& f : fields) {
      // Only number, name, type and size are carried over. The offsets in fields belong to the
      // hand-made record images and are not passed to the table.
      TFieldDescriptor d{};
      d.SetFieldNo(f.FieldNo());
      d.SetName(f.Name());
      d.SetDataType(f.DataType());
      d.SetSize(f.Size());
      table_fields.push_back(d);
    }
    std::vector<TIndexDescriptor> indexes(32);
    // Slot 0 is keyed on field 1, id, and slot 1 on field 2, grp, the counterpart of t_grp in
    // SQLite.
    indexes[0].SetFieldNumber(1, 1);
    indexes[1].SetName("ByGrp");
    indexes[1].SetFieldNumber(1, 2);
    TTableCreateOptions options;
    options.IndexPageSize = 4096;
    TDataCursor creator(database);
    creator.SetTableName("t");
    creator.Exclusive = true;
    creator.CreateTable(options, table_fields, 1, indexes);
    cursor = std::make_unique<TDataCursor>(database);
    cursor->SetTableName("t");
    cursor->Exclusive = true;
    cursor->OpenCursor();
    std::vector<std::uint8_t> rec(cursor->GetRecordSize());
    TDataCursor::TAppendOptions append;
    append.PositionOnNew = false;
    for (int id = 0; id < kRows; ++id) {
      const std::uint8_t* r = &records[static_cast<std::size_t>(id) * record_size];
      cursor->ClearRecordBuffer(rec.data());
      // The source address skips the flag byte: field 2 starts at 30, so its value is read from 25
      // + 5 + 1 = 31.
      for (int field = 1; field <= 3; ++field) cursor->SetFieldValue(field, rec.data(), r + 25 + (field - 1) * 5 + 1);
      cursor->SetFieldValue(4, rec.data(), r + 41);
      cursor->AppendRecord(rec.data(), append);
    }
    cursor->FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
  }
  ~ExprBenchData() {
    // The cursor works on a directory opened through the session, so it goes first. Both the
    // engine and SQLite let go of their files before the folder is removed.
    cursor.reset();
    session.reset();
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is copied before it is freed, because SQLite allocated it and the throw leaves
      // no later chance to release it.
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  std::string WhereQuery() const { return std::string("SELECT count(*) FROM t WHERE ") + kFilter; }

  std::vector<TFieldDescriptor> fields;
  std::size_t record_size = 0;
  std::vector<std::uint8_t> records;
  std::string dir;
  sqlite3* db = nullptr;
  std::unique_ptr<TDataSession> session;
  std::unique_ptr<TDataCursor> cursor;
};

// Both tables are built on the first call and shared by the benchmarks in this file. Each
// benchmark runs a check that comes through here before its loop, so loading is not timed. The
// constructor must not call this function, since the static would still be under construction.
ExprBenchData& Data() {
  static ExprBenchData data;
  return data;
}

TExpTree CompileFilter(TFieldListColumns& columns) {
  return PrepareFilterExpression(kFilter, {TARN_INVALIDFILTER, "", "t", "filter expression"}, columns,
                                 {nullptr, &columns, 0}, {});
}

// Evaluates the compiled tree directly on the record images, without the table or the cursor, so
// it tests the expression code by itself.
std::int64_t OurCount(TFieldListColumns& columns) {
  TExpTree tree = CompileFilter(columns);
  ExprBenchData& d = Data();
  std::int64_t count = 0;
  for (int i = 0; i < kRows; ++i) {
    EvaluateExpression(*tree, {&d.records[static_cast<std::size_t>(i) * d.record_size], &columns, 0});
    // The result is read from the root node of the tree as a 16-bit value, and anything but zero
    // accepts the row.
    if (tree->Get<std::uint16_t>() != 0) ++count;
  }
  return count;
}

// The statement is prepared again on each call, so the timed counts include that cost, just as
// CursorCount includes adding its filter.
std::int64_t PeerCount(const std::string& where = kFilter) {
  sqlite3_stmt* s = nullptr;
  const std::string sql = "SELECT count(*) FROM t WHERE " + where;
  sqlite3_prepare_v2(Data().db, sql.c_str(), -1, &s, nullptr);
  sqlite3_step(s);
  std::int64_t n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

void CheckCountsAgree() {
  static bool checked = false;
  if (checked) return;
  TFieldListColumns columns(Data().fields);
  std::int64_t ours = OurCount(columns), peer = PeerCount();
  // Zero is refused as well, because two filters that accept nothing would agree without proving
  // anything.
  if (ours != peer || ours == 0)
    throw std::runtime_error("filter counts differ: " + std::to_string(ours) + " vs " + std::to_string(peer));
  checked = true;
}

void BM_ExprCompileTenTermFilter(benchmark::State& state) {
  CheckCountsAgree();
  TFieldListColumns columns(Data().fields);
  for (auto _ : state) {
    // The tree is released at the end of each pass, so its destruction is timed too, like
    // sqlite3_finalize on the SQLite side.
    TExpTree tree = CompileFilter(columns);
    benchmark::DoNotOptimize(tree.get());
  }
}
BENCHMARK(BM_ExprCompileTenTermFilter);

void BM_SqlitePrepareTenTermWhere(benchmark::State& state) {
  CheckCountsAgree();
  std::string sql = Data().WhereQuery();
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(Data().db, sql.c_str(), -1, &s, nullptr);
    benchmark::DoNotOptimize(s);
    sqlite3_finalize(s);
  }
}
BENCHMARK(BM_SqlitePrepareTenTermWhere);

// Add, activate, count and drop a filter on the table cursor.
std::int64_t CursorCount(const char* filter) {
  TDataCursor& cursor = *Data().cursor;
  TCursorFilter* f = AddExpressionFilter(cursor, filter);
  cursor.ActivateFilter(f);
  const std::int64_t n = cursor.GetRecordCount();
  // The cursor is shared, so the filter has to go before the next call; otherwise filters would
  // pile up and later counts would be narrowed by them.
  cursor.DropFilter(f);
  return n;
}

// Neither term names id or grp, the indexed columns. The first accepts qty from 2500 up, and among
// the row names only those starting with "BoXer" match the pattern.
constexpr const char* kScanFilter = "qty * 2 + 1 > 5000 AND name LIKE 'B%X%'";
// The range covers 100 groups and the list adds 3 outside it. With 200 rows in each group, 20,600
// rows are accepted.
constexpr const char* kIndexFilter = "grp BETWEEN 100 AND 199 OR grp IN (5, 7, 9)";

// SQLite's plan for the grp filter must use its index.
void CheckPeerUsesIndex(const char* filter) {
  sqlite3_stmt* s = nullptr;
  const std::string sql = std::string("EXPLAIN QUERY PLAN SELECT count(*) FROM t WHERE ") + filter;
  sqlite3_prepare_v2(Data().db, sql.c_str(), -1, &s, nullptr);
  std::string plan;
  while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
  sqlite3_finalize(s);
  if (plan.find("t_grp") == std::string::npos) throw std::runtime_error("SQLite plan without its index: " + plan);
}

void CheckFilterCountsAgree(const char* filter) {
  // Besides comparing results, this runs both queries once before the timing starts, so neither
  // side's first run falls inside the loop.
  const std::int64_t ours = CursorCount(filter), peer = PeerCount(filter);
  if (ours != peer || ours == 0)
    throw std::runtime_error(std::string(filter) + ": counts differ: " + std::to_string(ours) + " vs " +
                             std::to_string(peer));
}

void BM_CursorFilterScanCount(benchmark::State& state) {
  CheckFilterCountsAgree(kScanFilter);
  for (auto _ : state) benchmark::DoNotOptimize(CursorCount(kScanFilter));
}
BENCHMARK(BM_CursorFilterScanCount)->Unit(benchmark::kMillisecond);

void BM_SqliteFullScanCount(benchmark::State& state) {
  CheckFilterCountsAgree(kScanFilter);
  for (auto _ : state) benchmark::DoNotOptimize(PeerCount(kScanFilter));
}
BENCHMARK(BM_SqliteFullScanCount)->Unit(benchmark::kMillisecond);

void BM_CursorFilterIndexCount(benchmark::State& state) {
  CheckPeerUsesIndex(kIndexFilter);
  CheckFilterCountsAgree(kIndexFilter);
  for (auto _ : state) benchmark::DoNotOptimize(CursorCount(kIndexFilter));
}
BENCHMARK(BM_CursorFilterIndexCount)->Unit(benchmark::kMillisecond);

void BM_SqliteIndexedCount(benchmark::State& state) {
  CheckFilterCountsAgree(kIndexFilter);
  for (auto _ : state) benchmark::DoNotOptimize(PeerCount(kIndexFilter));
}
BENCHMARK(BM_SqliteIndexedCount)->Unit(benchmark::kMillisecond);

}  // namespace
