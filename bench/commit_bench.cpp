// The commit of a transaction that changes 1, 100 or 10,000 records of a
// 20,000-row table: with the rollback journal against the same commit without
// it (no OS flush), and, with durability on, against SQLite committing the
// same changes with journal_mode=DELETE and synchronous=FULL.  Both sides
// first commit the same values and their sums are checked equal.
//
// Caches: both sides get the same budget, kCacheBytes.  SQLite's default
// (2000 KiB) already holds its whole 0.95 MB file; the engine's default data
// cache (32 KB, about 140 records of this table) would make every commit of
// 10,000 records read them all from the system again, so its data cache gets
// the same budget as SQLite's page cache (no count limit), index and BLOB
// caches keep their defaults.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/cursor_bench_sides.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/table/data_cursor.h"
#include "db/table/table_file_factory.h"

namespace {

using namespace tarn;
using cursor_bench::Field;
using cursor_bench::Rows;
using cursor_bench::TempDir;

constexpr int kTableRows = 20000;
// The cache budget of each side: SQLite's page cache, the engine's data cache.
constexpr int32_t kCacheBytes = 8 << 20;

// The new Amount of the i-th changed record in round v.
int32_t Amount(int64_t v, int i) { return static_cast<int32_t>(v * 7 + i); }

class TTarnCommits {
 public:
  explicit TTarnCommits(bool durable, bool journal) : dir_(TempDir()) {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    e.Settings.MaxTableDataBufferSize = kCacheBytes;
    e.Settings.MaxTableDataBufferCount = INT32_MAX;
    session_ = std::make_unique<TDataSession>(e);
    db_ = session_->OpenDataDir("", dir_, {});
    {
      TDataCursor c(db_);
      c.SetTableName("Bench");
      c.Exclusive = true;
      std::vector<TFieldDescriptor> fields = {
          Field(1, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc),
          Field(2, "Name", TEngineDataType::String, 0, 40),
          Field(3, "City", TEngineDataType::String, 0, 30),
          Field(4, "Amount", TEngineDataType::Integer)};
      std::vector<TIndexDescriptor> indexes(32);
      indexes[0].SetFieldNumber(1, 1);
      indexes[1].SetName("ByName");
      indexes[1].SetFieldNumber(1, 2);
      indexes[1].Data[TIndexDescriptor::kCaseInsensitive] = 1;
      TTableCreateOptions options;
      options.IndexPageSize = 4096;
      c.CreateTable(options, fields, 1, indexes);
    }
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("Bench");
    cursor_->OpenCursor();
    rec_.assign(cursor_->GetRecordSize(), 0);
    db_->StartTransaction(nullptr);
    for (int i = 0; i < kTableRows; ++i) {
      const cursor_bench::TRow& r = Rows()[i];
      cursor_->ClearRecordBuffer(rec_.data());
      cursor_->SetFieldValue(2, rec_.data(), r.Name.c_str());
      cursor_->SetFieldValue(3, rec_.data(), r.City.c_str());
      cursor_->SetFieldValue(4, rec_.data(), &r.Amount);
      cursor_->AppendRecord(rec_.data());
    }
    db_->CommitTransaction(false, true);
    session_->ForceBufferFlush = durable;
    session_->JournalCommits = journal;
    cursor_->SelectIndex(kPhysicalOrder);
  }
  ~TTarnCommits() {
    cursor_.reset();
    session_.reset();
    std::filesystem::remove_all(dir_);
  }
  // One transaction: Amount of the first n records set for round v.
  void Commit(int n, int64_t v) {
    db_->StartTransaction(nullptr);
    cursor_->SetToBegin();
    for (int i = 0; i < n; ++i) {
      if (cursor_->GetNextRecord(rec_.data()) != rrOk) break;
      cursor_->GetCurRecord(rec_.data(), true);
      const int32_t amount = Amount(v, i);
      cursor_->SetFieldValue(4, rec_.data(), &amount);
      cursor_->ModifyRecord(rec_.data());
    }
    db_->CommitTransaction(false, true);
  }
  int64_t SumAmounts() {
    cursor_->SetToBegin();
    int64_t sum = 0;
    while (cursor_->GetNextRecord(rec_.data()) == rrOk) {
      int32_t amount = 0;
      cursor_->GetFieldValue(4, rec_.data(), &amount);
      sum += amount;
    }
    return sum;
  }

 private:
  std::string dir_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* db_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint8_t> rec_;
};

class TSqliteCommits {
 public:
  TSqliteCommits() : dir_(TempDir()) {
    sqlite3_open((dir_ + "bench.db").c_str(), &db_);
    Exec("PRAGMA journal_mode=DELETE");
    Exec("PRAGMA synchronous=FULL");
    Exec(("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024)).c_str());
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40) COLLATE NOCASE, "
         "city VARCHAR(30), amount INTEGER)");
    Exec("CREATE INDEX t_name ON t(name COLLATE NOCASE)");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t (name, city, amount) VALUES (?, ?, ?)", -1, &s, nullptr);
    Exec("BEGIN");
    for (int i = 0; i < kTableRows; ++i) {
      const cursor_bench::TRow& r = Rows()[i];
      sqlite3_bind_text(s, 1, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, r.City.c_str(), static_cast<int>(r.City.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 3, r.Amount);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    Exec("COMMIT");
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db_, "UPDATE t SET amount = ? WHERE id = ?", -1, &update_, nullptr);
  }
  ~TSqliteCommits() {
    sqlite3_finalize(update_);
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  void Commit(int n, int64_t v) {
    Exec("BEGIN");
    for (int i = 0; i < n; ++i) {
      sqlite3_bind_int(update_, 1, Amount(v, i));
      sqlite3_bind_int(update_, 2, i + 1);
      sqlite3_step(update_);
      sqlite3_reset(update_);
    }
    Exec("COMMIT");
  }
  int64_t SumAmounts() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT SUM(amount) FROM t", -1, &s, nullptr);
    const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
  }

 private:
  std::string dir_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
};

// Commits of n records without OS flush; journal 0 or 1.
void BM_CommitTarn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TTarnCommits tarn(false, state.range(1) != 0);
  TTarnCommits other(false, state.range(1) == 0);
  tarn.Commit(n, 1);
  other.Commit(n, 1);
  if (tarn.SumAmounts() != other.SumAmounts()) state.SkipWithError("sums differ");
  int64_t v = 2;
  for (auto _ : state) tarn.Commit(n, v++);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CommitTarn)
    ->ArgsProduct({{1, 100, 10000}, {0, 1}})
    ->ArgNames({"records", "journal"})
    ->Unit(benchmark::kMicrosecond);

// Durable commits: the table with ForceBufferFlush and its journal against
// SQLite with journal_mode=DELETE and synchronous=FULL; side 0 Tarn, 1 SQLite.
void BM_CommitDurable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TTarnCommits tarn(true, true);
  TSqliteCommits sqlite;
  tarn.Commit(n, 1);
  sqlite.Commit(n, 1);
  if (tarn.SumAmounts() != sqlite.SumAmounts()) state.SkipWithError("sums differ");
  int64_t v = 2;
  if (state.range(1) == 0) {
    for (auto _ : state) tarn.Commit(n, v++);
  } else {
    for (auto _ : state) sqlite.Commit(n, v++);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CommitDurable)
    ->ArgsProduct({{1, 100, 10000}, {0, 1}})
    ->ArgNames({"records", "sqlite"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
