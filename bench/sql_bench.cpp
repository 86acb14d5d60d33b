// SQL statements against SQLite 3 on the same seeded data: t with 200,000
// rows (id key, grp = id mod 1000 with an index, qty, name VARCHAR(40), price
// FLOAT), u with 1,000 rows (grp key, label) and t2 shaped like t, all in one
// temporary folder, 64 MiB of cache each (SQLite synchronous=OFF,
// journal_mode=MEMORY).  Both sides commit with the same durability: no OS
// flush, and no rollback journal on disk (SQLite keeps its journal in memory,
// so a death in the middle of a commit can leave its file half-written; Tarn's
// session commits without its journal file, the same).  SQLite's one page cache holds tables and indexes
// alike; Tarn's 64 MiB are split between its record cache (48 MiB) and its
// index page cache (16 MiB) as the data need them: t's 200,000 records with
// their buffer objects take some 34 MB, and the index pages fit the rest.
// Each statement is prepared once.  A SELECT run fetches all result rows;
// each pair first checks that both sides give the same rows (a count and
// checksums of the fetched values).  A change run is timed alone: what makes
// the next run start from the same data (emptying t2, taking the update
// back) runs untimed, and each pair first checks that both sides changed the
// same number of rows and hold the same rows after.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/cursor_bench_sides.h"
#include "bench/sql_rows_check.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "db/table/table_file_factory.h"

namespace {

using namespace tarn;

constexpr int kRows = 200000;
constexpr int kGroups = 1000;

using cursor_bench::Field;
using cursor_bench::TempDir;

struct TRow {
  int32_t Id, Grp, Qty;
  std::string Name;
  double Price;
};

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::mt19937 rng(20261212u);
    std::vector<TRow> out(kRows);
    for (int i = 0; i < kRows; ++i) {
      TRow& r = out[static_cast<std::size_t>(i)];
      r.Id = i + 1;
      r.Grp = r.Id % kGroups;
      r.Qty = static_cast<int32_t>(rng() % 10000);
      const int len = 5 + static_cast<int>(rng() % 20);
      for (int k = 0; k < len; ++k) r.Name.push_back(static_cast<char>('a' + rng() % 26));
      r.Price = static_cast<double>(rng() % 100000) / 100.0;
    }
    return out;
  }();
  return rows;
}

using sql_rows_check::TCheck;
using sql_rows_check::TCol;

struct TQuery {
  const char* Sql;
  std::vector<TCol> Columns;
};

const TQuery kQueries[] = {
    {"SELECT id, name FROM t WHERE grp BETWEEN 100 AND 199", {TCol::Int, TCol::Text}},
    {"SELECT t.id, u.label FROM t JOIN u ON u.grp = t.grp WHERE t.qty < 1000", {TCol::Int, TCol::Text}},
    {"SELECT grp, COUNT(*), SUM(qty), AVG(price) FROM t GROUP BY grp",
     {TCol::Int, TCol::Int, TCol::Int, TCol::Float}},
    {"SELECT id, name FROM t ORDER BY name", {TCol::Int, TCol::Text}},
};

// A change statement, the statement that puts the data back afterwards and
// the SELECT whose rows show the change.
struct TChange {
  const char* Sql;
  const char* Undo;
  TQuery Shows;
};

const TChange kChanges[] = {
    {"INSERT INTO t2 SELECT * FROM t WHERE id <= 100000",
     "DELETE FROM t2",
     {"SELECT id, grp, qty, name, price FROM t2",
      {TCol::Int, TCol::Int, TCol::Int, TCol::Text, TCol::Float}}},
    {"UPDATE t SET qty = qty + 1 WHERE grp < 100",
     "UPDATE t SET qty = qty - 1 WHERE grp < 100",
     {"SELECT id, qty FROM t WHERE grp < 100", {TCol::Int, TCol::Int}}},
};

class TTarnSide {
 public:
  TTarnSide() : dir_(TempDir()) {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    e.Settings.MaxTableDataBufferSize = 48 << 20;
    e.Settings.MaxTableDataBufferCount = INT32_MAX;
    e.Settings.MaxTableIndexBufferSize = 16 << 20;
    e.Settings.MaxTableIndexBufferCount = INT32_MAX;
    session_ = std::make_unique<TDataSession>(e);
    session_->SetPrivateDir(dir_);
    // SQLite's in-memory journal survives no death during a commit: neither
    // does a commit without the journal file.
    session_->JournalCommits = false;
    db_ = session_->OpenDataDir("", dir_, {});
    namespace T = TEngineDataType;
    Create("t",
           {Field(1, "id", T::Integer), Field(2, "grp", T::Integer), Field(3, "qty", T::Integer),
            Field(4, "name", T::String, 0, 40), Field(5, "price", T::Float)},
           1, 2);
    Create("u", {Field(1, "grp", T::Integer), Field(2, "label", T::String, 0, 20)}, 1, 0);
    Create("t2",
           {Field(1, "id", T::Integer), Field(2, "grp", T::Integer), Field(3, "qty", T::Integer),
            Field(4, "name", T::String, 0, 40), Field(5, "price", T::Float)},
           1, 2);
    Fill();
  }
  ~TTarnSide() {
    statements_.clear();
    changes_.clear();
    session_.reset();
    std::filesystem::remove_all(dir_);
  }
  TCheck Run(std::size_t q) { return Fetch(Prepared(statements_, q, kQueries[q].Sql).Execute(), kQueries[q]); }
  // Runs change q (its undo when undo is set) and returns the rows it changed.
  int64_t Change(std::size_t q, bool undo) {
    const std::size_t slot = 2 * q + (undo ? 1 : 0);
    TQueryStatement& s = Prepared(changes_, slot, undo ? kChanges[q].Undo : kChanges[q].Sql);
    s.Execute();
    return s.RowsAffected;
  }
  TCheck Shows(std::size_t q) {
    TQueryStatement s(db_);
    s.Prepare(kChanges[q].Shows.Sql);
    return Fetch(s.Execute(), kChanges[q].Shows);
  }

 private:
  TQueryStatement& Prepared(std::vector<std::unique_ptr<TQueryStatement>>& list, std::size_t slot,
                            const char* sql) {
    if (list.size() <= slot) list.resize(slot + 1);
    if (!list[slot]) {
      list[slot] = std::make_unique<TQueryStatement>(db_);
      list[slot]->Prepare(sql);
    }
    return *list[slot];
  }
  TCheck Fetch(TCursorBase* c, const TQuery& query) { return sql_rows_check::FetchRows(c, query.Columns, record_); }

  void Create(const char* name, std::vector<TFieldDescriptor> fields, int16_t key, int16_t indexed) {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.Exclusive = true;
    std::vector<TIndexDescriptor> indexes(32);
    indexes[0].SetFieldNumber(1, key);
    int secondary = 0;
    if (indexed != 0) {
      indexes[1].SetName("ByGrp");
      indexes[1].SetFieldNumber(1, indexed);
      secondary = 1;
    }
    TTableCreateOptions options;
    options.IndexPageSize = 4096;
    c.CreateTable(options, fields, secondary, indexes);
  }
  void Fill() {
    TDataCursor::TAppendOptions options;
    options.PositionOnNew = false;
    {
      TDataCursor c(db_);
      c.SetTableName("t");
      c.Exclusive = true;
      c.OpenCursor();
      std::vector<uint8_t> rec(c.GetRecordSize());
      for (const TRow& r : Rows()) {
        c.ClearRecordBuffer(rec.data());
        c.SetFieldValue(1, rec.data(), &r.Id);
        c.SetFieldValue(2, rec.data(), &r.Grp);
        c.SetFieldValue(3, rec.data(), &r.Qty);
        c.SetFieldValue(4, rec.data(), r.Name.c_str());
        c.SetFieldValue(5, rec.data(), &r.Price);
        c.AppendRecord(rec.data(), options);
      }
      c.CloseCursor();
    }
    TDataCursor c(db_);
    c.SetTableName("u");
    c.Exclusive = true;
    c.OpenCursor();
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int32_t g = 0; g < kGroups; ++g) {
      const std::string label = "label" + std::to_string(g);
      c.ClearRecordBuffer(rec.data());
      c.SetFieldValue(1, rec.data(), &g);
      c.SetFieldValue(2, rec.data(), label.c_str());
      c.AppendRecord(rec.data(), options);
    }
    c.CloseCursor();
  }

  std::string dir_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* db_ = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> statements_;
  std::vector<std::unique_ptr<TQueryStatement>> changes_;
  std::vector<uint8_t> record_;
};

class TSqliteSide {
 public:
  TSqliteSide() : dir_(TempDir()) {
    sqlite3_open((dir_ + "bench.db").c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec("PRAGMA cache_size=-65536");
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, grp INTEGER, qty INTEGER, name VARCHAR(40), price FLOAT)");
    Exec("CREATE INDEX t_grp ON t(grp)");
    Exec("CREATE TABLE u (grp INTEGER PRIMARY KEY, label VARCHAR(20))");
    Exec("CREATE TABLE t2 (id INTEGER PRIMARY KEY, grp INTEGER, qty INTEGER, name VARCHAR(40), price FLOAT)");
    Exec("CREATE INDEX t2_grp ON t2(grp)");
    sqlite3_stmt* s = nullptr;
    Exec("BEGIN");
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr);
    for (const TRow& r : Rows()) {
      sqlite3_bind_int(s, 1, r.Id);
      sqlite3_bind_int(s, 2, r.Grp);
      sqlite3_bind_int(s, 3, r.Qty);
      sqlite3_bind_text(s, 4, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
      sqlite3_bind_double(s, 5, r.Price);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db_, "INSERT INTO u VALUES (?, ?)", -1, &s, nullptr);
    for (int g = 0; g < kGroups; ++g) {
      const std::string label = "label" + std::to_string(g);
      sqlite3_bind_int(s, 1, g);
      sqlite3_bind_text(s, 2, label.c_str(), static_cast<int>(label.size()), SQLITE_TRANSIENT);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Exec("COMMIT");
    for (const TQuery& q : kQueries) {
      sqlite3_stmt* p = nullptr;
      sqlite3_prepare_v2(db_, q.Sql, -1, &p, nullptr);
      statements_.push_back(p);
    }
    for (const TChange& c : kChanges) {
      for (const char* sql : {c.Sql, c.Undo}) {
        sqlite3_stmt* p = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &p, nullptr);
        changes_.push_back(p);
      }
    }
  }
  ~TSqliteSide() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    for (sqlite3_stmt* s : changes_) sqlite3_finalize(s);
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  TCheck Run(std::size_t q) { return Fetch(statements_[q], kQueries[q]); }
  int64_t Change(std::size_t q, bool undo) {
    sqlite3_stmt* s = changes_[2 * q + (undo ? 1 : 0)];
    sqlite3_step(s);
    sqlite3_reset(s);
    return sqlite3_changes(db_);
  }
  TCheck Shows(std::size_t q) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, kChanges[q].Shows.Sql, -1, &s, nullptr);
    const TCheck check = Fetch(s, kChanges[q].Shows);
    sqlite3_finalize(s);
    return check;
  }

 private:
  static TCheck Fetch(sqlite3_stmt* s, const TQuery& query) { return sql_rows_check::FetchRows(s, query.Columns); }

  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  std::string dir_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  std::vector<sqlite3_stmt*> changes_;
};

struct TSides {
  TTarnSide tarn;
  TSqliteSide sqlite;
};

TSides& Sides() {
  static TSides sides;
  return sides;
}

// Row order is part of the answer only where the statement orders; the
// checksums add values up, so the same rows in another order agree.
template <bool kTarn>
void RunQuery(benchmark::State& state) {
  const std::size_t q = static_cast<std::size_t>(state.range(0));
  TSides& s = Sides();
  const TCheck a = s.tarn.Run(q);
  const TCheck b = s.sqlite.Run(q);
  if (!(a == b)) {
    state.SkipWithError("results of the two sides differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kTarn ? s.tarn.Run(q) : s.sqlite.Run(q));
  state.SetItemsProcessed(state.iterations() * a.Rows);
  state.SetLabel(kQueries[q].Sql);
}

void BM_Tarn_Select(benchmark::State& state) { RunQuery<true>(state); }
void BM_Sqlite_Select(benchmark::State& state) { RunQuery<false>(state); }
BENCHMARK(BM_Tarn_Select)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Select)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Each side runs the change and its undo once, checking the rows changed and
// the rows the change shows, before the timed runs.
template <bool kTarn>
void RunChange(benchmark::State& state) {
  const std::size_t q = static_cast<std::size_t>(state.range(0));
  TSides& s = Sides();
  const int64_t a = s.tarn.Change(q, false);
  const int64_t b = s.sqlite.Change(q, false);
  const bool same = a == b && s.tarn.Shows(q) == s.sqlite.Shows(q);
  s.tarn.Change(q, true);
  s.sqlite.Change(q, true);
  if (!same || a == 0) {
    state.SkipWithError("changes of the two sides differ");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(kTarn ? s.tarn.Change(q, false) : s.sqlite.Change(q, false));
    state.PauseTiming();
    kTarn ? s.tarn.Change(q, true) : s.sqlite.Change(q, true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * a);
  state.SetLabel(kChanges[q].Sql);
}

void BM_Tarn_Change(benchmark::State& state) { RunChange<true>(state); }
void BM_Sqlite_Change(benchmark::State& state) { RunChange<false>(state); }
BENCHMARK(BM_Tarn_Change)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Change)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
