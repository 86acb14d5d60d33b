// The expression language against SQLite on the same 200,000 rows (id, grp =
// id mod 1000, qty, name VARCHAR(40)): compiling a ten-term filter (parse,
// verify, fold) against sqlite3_prepare_v2 of the same WHERE clause.  Before
// timing, both sides count the rows the filter accepts and must agree.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/field_values.h"
#include "db/expr/exp_columns.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_filter_text.h"

namespace {

using namespace tarn;

constexpr int kRows = 200000;
constexpr const char* kFilter =
    "qty > 5 AND grp = 7 AND name LIKE 'B%' AND id < 150000 AND qty * 2 + 1 > 50 AND grp IN (1, 7, 9) AND "
    "name <> 'x' AND id BETWEEN 10 AND 190000 AND UPPER(name) <> 'ABC' AND qty <> 3";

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

std::string RowName(int id) {
  static const char* const kWords[] = {"Baker", "Brown", "Smith", "Bix", "Jones", "Boxer"};
  return std::string(kWords[id % 6]) + std::to_string(id % 97);
}

// The rows as record images, and the same rows in an SQLite table in a temp dir.
struct ExprBenchData {
  ExprBenchData() {
    fields = {Field(1, "id", 6, 0, 25), Field(2, "grp", 6, 0, 30), Field(3, "qty", 6, 0, 35),
              Field(4, "name", 1, 40, 40)};
    record_size = 40 + 1 + 41;
    records.assign(static_cast<std::size_t>(kRows) * record_size, 0);
    char pattern[] = "/tmp/ferrovane-expr-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    if (sqlite3_open((dir + "/peer.db").c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA cache_size = -65536; PRAGMA case_sensitive_like = ON; PRAGMA journal_mode = OFF;"
         "CREATE TABLE t (id INTEGER, grp INTEGER, qty INTEGER, name VARCHAR(40));"
         "CREATE INDEX t_grp ON t (grp); BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int id = 0; id < kRows; ++id) {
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
      sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT;");
  }
  ~ExprBenchData() {
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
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
};

ExprBenchData& Data() {
  static ExprBenchData data;
  return data;
}

TExpTree CompileFilter(TFieldListColumns& columns) {
  return PrepareFilterExpression(kFilter, {TARN_INVALIDFILTER, "", "t", "filter expression"}, columns,
                                 {nullptr, &columns, 0}, {});
}

std::int64_t OurCount(TFieldListColumns& columns) {
  TExpTree tree = CompileFilter(columns);
  ExprBenchData& d = Data();
  std::int64_t count = 0;
  for (int i = 0; i < kRows; ++i) {
    EvaluateExpression(*tree, {&d.records[static_cast<std::size_t>(i) * d.record_size], &columns, 0});
    if (tree->Get<std::uint16_t>() != 0) ++count;
  }
  return count;
}

std::int64_t PeerCount() {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(Data().db, Data().WhereQuery().c_str(), -1, &s, nullptr);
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
  if (ours != peer || ours == 0)
    throw std::runtime_error("filter counts differ: " + std::to_string(ours) + " vs " + std::to_string(peer));
  checked = true;
}

void BM_ExprCompileTenTermFilter(benchmark::State& state) {
  CheckCountsAgree();
  TFieldListColumns columns(Data().fields);
  for (auto _ : state) {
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

}  // namespace
