// Table maintenance against SQLite 3 on the rows, schema and settings of the
// cursor benchmarks (cursor_bench_sides.h): optimizing a table with 30% of
// its rows deleted against VACUUM, and verifying a table against PRAGMA
// integrity_check, and adding a column (a full rebuild) against SQLite's
// rebuild of the table and, beside it, SQLite's ALTER TABLE ADD COLUMN.  Each pair checks that both sides hold the same rows
// (count and Amount sum) and find their tables sound.
#include <benchmark/benchmark.h>

#include "bench/cursor_bench_sides.h"
#include "db/engine/data_table.h"
#include "db/table/table_alter.h"

namespace {

using namespace tarn;
using namespace cursor_bench;

// Rows whose position is 3, 6 or 9 modulo 10 go: 30%.
bool Deleted(int64_t position) { return position % 10 == 3 || position % 10 == 6 || position % 10 == 9; }

void DeleteTarn(TTarnSide& side) {
  TDataCursor& c = side.Cursor();
  c.SelectIndex(kPhysicalOrder);
  std::vector<uint8_t> rec(c.GetRecordSize());
  for (int32_t n = 1; n <= kRows; ++n) {
    if (!Deleted(n)) continue;
    c.GoToPhysicalRecord(n);
    if (c.GetCurRecord(rec.data(), false) == rrOk) c.DeleteRecord(rec.data(), false);
  }
  c.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
}

void DeleteSqlite(TSqliteSide& side) {
  side.Exec("DELETE FROM t WHERE id % 10 IN (3, 6, 9)");
}

struct TPair {
  TTarnSide tarn;
  TSqliteSide sqlite;
  TPair() {
    tarn.Create();
    tarn.InsertAll();
    sqlite.Create();
    sqlite.InsertAll();
  }
  bool Same() { return tarn.Count() == sqlite.Count() && tarn.SumAmounts() == sqlite.SumAmounts(); }
};

int32_t OptimizeTarn(TTarnSide& side) {
  side.CloseCursor();
  TDataCursor c(side.Database());
  c.SetTableName("Bench");
  c.Exclusive = true;
  const int32_t n = c.OptimizeTable("", true);
  side.OpenCursor();
  return n;
}

bool VerifyTarn(TTarnSide& side) {
  side.CloseCursor();
  TDataCursor c(side.Database());
  c.SetTableName("Bench");
  c.Exclusive = true;
  const bool sound = c.RepairTable({.VerifyOnly = true});
  side.OpenCursor();
  return sound;
}

bool IntegritySqlite(TSqliteSide& side) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(side.Db(), "PRAGMA integrity_check", -1, &s, nullptr);
  const bool ok = sqlite3_step(s) == SQLITE_ROW &&
                  std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") == 0;
  sqlite3_finalize(s);
  return ok;
}

// One fresh pair per iteration, 30% deleted on both sides; only the optimize
// or VACUUM is timed.  The Tarn side is timed first, then SQLite's.
void BM_Tarn_Optimize30PercentDeleted(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<TPair>();
    DeleteTarn(pair->tarn);
    DeleteSqlite(pair->sqlite);
    if (!pair->Same()) state.SkipWithError("rows differ before optimize");
    state.ResumeTiming();
    benchmark::DoNotOptimize(OptimizeTarn(pair->tarn));
    state.PauseTiming();
    if (!pair->Same()) state.SkipWithError("rows differ after optimize");
    pair.reset();
    state.ResumeTiming();
  }
}
void BM_Sqlite_Vacuum30PercentDeleted(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<TPair>();
    DeleteTarn(pair->tarn);
    DeleteSqlite(pair->sqlite);
    if (!pair->Same()) state.SkipWithError("rows differ before vacuum");
    state.ResumeTiming();
    pair->sqlite.Exec("VACUUM");
    state.PauseTiming();
    if (!pair->Same()) state.SkipWithError("rows differ after vacuum");
    pair.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Tarn_Optimize30PercentDeleted)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_Vacuum30PercentDeleted)->Unit(benchmark::kMillisecond)->Iterations(1);

TPair& Filled() {
  static TPair pair;
  return pair;
}

void BM_Tarn_Verify(benchmark::State& state) {
  TPair& p = Filled();
  if (!p.Same() || !VerifyTarn(p.tarn) || !IntegritySqlite(p.sqlite))
    state.SkipWithError("the two sides differ or find damage");
  for (auto _ : state) benchmark::DoNotOptimize(VerifyTarn(p.tarn));
}
void BM_Sqlite_IntegrityCheck(benchmark::State& state) {
  TPair& p = Filled();
  if (!p.Same() || !VerifyTarn(p.tarn) || !IntegritySqlite(p.sqlite))
    state.SkipWithError("the two sides differ or find damage");
  for (auto _ : state) benchmark::DoNotOptimize(IntegritySqlite(p.sqlite));
}
BENCHMARK(BM_Tarn_Verify)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Sqlite_IntegrityCheck)->Unit(benchmark::kMillisecond)->Iterations(2);

// Adding a column: the table cursor's alter rebuilds the table with its two
// indexes; SQLite's equivalent rebuild is CREATE, INSERT ... SELECT, DROP,
// RENAME and CREATE INDEX in one transaction.  Both end with the same rows
// (count and Amount sum) and five columns.
void AddColumnTarn(TTarnSide& side) {
  side.CloseCursor();
  TDataCursor c(side.Database());
  c.SetTableName("Bench");
  c.Exclusive = true;
  TAlterTableRequest r;
  {
    c.OpenCursor();
    TDataTable& t = *c.Table();
    for (int i = 1; i <= c.GetFieldCount(); ++i) r.Fields.push_back(c.GetFieldDef(i));
    r.SecondaryIndexCount = t.GetIndexCount();
    r.Indexes.resize(32);
    for (int i = 0; i <= r.SecondaryIndexCount; ++i) r.Indexes[i] = t.GetIndexDef(i);
    r.Indexes[31] = t.GetIndexDef(31);
    r.IndexPageSize = t.GetIndexPageSize();
    r.BlobBlockSize = t.GetBlobBlockSize();
    c.CloseCursor();
  }
  r.Fields.push_back(Field(5, "Extra", TEngineDataType::Integer));
  r.NoBackup = true;
  c.AlterTable(r);
  side.OpenCursor();
}

void AddColumnSqlite(TSqliteSide& side) {
  side.Exec("BEGIN");
  side.Exec("CREATE TABLE t_new (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40) COLLATE NOCASE, "
            "city VARCHAR(30), amount INTEGER, extra INTEGER)");
  side.Exec("INSERT INTO t_new (id, name, city, amount) SELECT id, name, city, amount FROM t");
  side.Exec("DROP TABLE t");
  side.Exec("ALTER TABLE t_new RENAME TO t");
  side.Exec("CREATE INDEX t_name ON t(name COLLATE NOCASE)");
  side.Exec("COMMIT");
}

bool FiveColumns(TPair& p) {
  return p.tarn.Cursor().GetFieldCount() == 5 && p.sqlite.ScalarInt("SELECT COUNT(*) FROM pragma_table_info('t')") == 5;
}

void BM_Tarn_AddColumn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<TPair>();
    state.ResumeTiming();
    AddColumnTarn(pair->tarn);
    state.PauseTiming();
    AddColumnSqlite(pair->sqlite);
    if (!pair->Same() || !FiveColumns(*pair)) state.SkipWithError("rows differ after adding a column");
    pair.reset();
    state.ResumeTiming();
  }
}
void BM_Sqlite_AddColumnRebuild(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<TPair>();
    state.ResumeTiming();
    AddColumnSqlite(pair->sqlite);
    state.PauseTiming();
    AddColumnTarn(pair->tarn);
    if (!pair->Same() || !FiveColumns(*pair)) state.SkipWithError("rows differ after adding a column");
    pair.reset();
    state.ResumeTiming();
  }
}
// SQLite's own ALTER TABLE ADD COLUMN changes the schema alone and leaves
// the rows as they are (a row shorter than the schema reads the new column
// as NULL): reported beside the rebuild, the cost SQLite's format avoids.
void AddColumnAlterSqlite(TSqliteSide& side) { side.Exec("ALTER TABLE t ADD COLUMN extra INTEGER"); }

void BM_Sqlite_AddColumnAlter(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<TPair>();
    state.ResumeTiming();
    AddColumnAlterSqlite(pair->sqlite);
    state.PauseTiming();
    AddColumnTarn(pair->tarn);
    if (!pair->Same() || !FiveColumns(*pair)) state.SkipWithError("rows differ after adding a column");
    pair.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Tarn_AddColumn)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_AddColumnRebuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_AddColumnAlter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
