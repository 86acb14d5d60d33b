// The two sides of the scale benchmarks: the engine through its SQL API
// (TQueryStatement, prepared once, values bound as parameters) and SQLite 3
// through prepared statements, on the same rows made from their numbers
// alone (no table of rows is kept, so a child process can make 4M of them
// without its parent holding them).  Tables: t (id key, grp = id mod 1000
// with an index, qty, name VARCHAR(40), price FLOAT), u (grp key, label;
// 1,000 rows), t2 shaped like t, and l shaped like t for the loads.  Both
// sides have the same cache budget, SQLite's default of 2,000 KiB: SQLite's
// page cache as it comes, and each engine table's record and index caches
// 1,000 KiB apiece (the engine's own defaults, 32 and 64 KiB, would leave
// it a twentieth of SQLite's memory).  Their counts stay at the engine's
// defaults.  Both have the same durability: no OS
// flush, no rollback journal on disk (SQLite journal_mode=MEMORY; the
// engine's session commits without its journal file).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/cursor_bench_sides.h"
#include "bench/sql_rows_check.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "db/engine/storage/file_table.h"
#include "db/table/table_file_factory.h"

namespace scale_bench {

using namespace tarn;

constexpr int32_t kGroups = 1000;

// Row id (1-based) of every table, made from its number.
struct TScaleRow {
  int32_t Id, Grp, Qty;
  char Name[41];
  double Price;
};

inline uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

inline TScaleRow MakeRow(int32_t id) {
  TScaleRow r{};
  uint64_t h = Mix(static_cast<uint64_t>(id));
  r.Id = id;
  r.Grp = id % kGroups;
  r.Qty = static_cast<int32_t>(h % 10000);
  h = Mix(h);
  const int len = 5 + static_cast<int>(h % 20);
  for (int k = 0; k < len; ++k) {
    h = Mix(h + static_cast<uint64_t>(k));
    r.Name[k] = static_cast<char>('a' + h % 26);
  }
  r.Name[len] = 0;
  r.Price = static_cast<double>(Mix(h) % 100000) / 100.0;
  return r;
}

using sql_rows_check::TCheck;
using sql_rows_check::TCol;

// The columns of SELECT * FROM t.
inline const std::vector<TCol>& AllColumns() {
  static const std::vector<TCol> columns = {TCol::Int, TCol::Int, TCol::Int, TCol::Text, TCol::Float};
  return columns;
}

// The statements that make the tables, the same text on both sides.
inline const char* const kShapeOfT = "(id INTEGER, grp INTEGER, qty INTEGER, name VARCHAR(40), price FLOAT, PRIMARY KEY (id))";

// Integer parameters of an engine statement, bound by position.
class TIntParams {
 public:
  explicit TIntParams(int count) {
    for (int i = 0; i < count; ++i) {
      TFieldDescriptor d = cursor_bench::Field(static_cast<int16_t>(i + 1), "p", TEngineDataType::Integer);
      d.SetPhysicalSize(4);
      d.SetOffset(static_cast<uint16_t>(i * 5));
      params_.Descriptors.push_back(d);
    }
    params_.Buffer.assign(static_cast<std::size_t>(count) * 5, 0);
  }
  const TStatementParams& Bind(std::initializer_list<int32_t> values) {
    std::size_t at = 0;
    for (int32_t v : values) {
      params_.Buffer[at] = 1;
      std::memcpy(&params_.Buffer[at + 1], &v, 4);
      at += 5;
    }
    return params_;
  }

 private:
  TStatementParams params_;
};

// The five values of a row of t as parameters of an engine INSERT.
class TRowParams {
 public:
  TRowParams() {
    namespace T = TEngineDataType;
    Add(1, T::Integer, 4);
    Add(2, T::Integer, 4);
    Add(3, T::Integer, 4);
    Add(4, T::String, 41);
    Add(5, T::Float, 8);
    params_.Buffer.assign(at_, 0);
  }
  const TStatementParams& Bind(const TScaleRow& r) {
    uint8_t* b = params_.Buffer.data();
    Put(b, 0, &r.Id, 4);
    Put(b, 1, &r.Grp, 4);
    Put(b, 2, &r.Qty, 4);
    std::memset(b + offsets_[3] + 1, 0, 41);
    Put(b, 3, r.Name, std::strlen(r.Name));
    Put(b, 4, &r.Price, 8);
    return params_;
  }

 private:
  void Add(int16_t n, uint8_t type, uint16_t size) {
    TFieldDescriptor d = cursor_bench::Field(n, "p", type, 0, type == TEngineDataType::String ? size - 1 : 0);
    d.SetPhysicalSize(size);
    d.SetOffset(static_cast<uint16_t>(at_));
    params_.Descriptors.push_back(d);
    offsets_.push_back(at_);
    at_ += 1 + size;
  }
  void Put(uint8_t* b, int i, const void* v, std::size_t n) {
    b[offsets_[static_cast<std::size_t>(i)]] = 1;
    std::memcpy(b + offsets_[static_cast<std::size_t>(i)] + 1, v, n);
  }
  TStatementParams params_;
  std::vector<std::size_t> offsets_;
  std::size_t at_ = 0;
};

// SQLite's default page cache, the budget both sides get.
constexpr int32_t kCacheBudgetKiB = 2000;

// Sets each table's record and index cache to the given sizes, the buffer
// counts and the BLOB cache to the engine's defaults (another benchmark of the
// program may have set them otherwise).
inline void UseCaches(TDataEngine& e, int32_t data_bytes, int32_t index_bytes) {
  const TEngineSettings defaults;
  e.Settings.MaxTableDataBufferSize = data_bytes;
  e.Settings.MaxTableDataBufferCount = defaults.MaxTableDataBufferCount;
  e.Settings.MaxTableIndexBufferSize = index_bytes;
  e.Settings.MaxTableIndexBufferCount = defaults.MaxTableIndexBufferCount;
  e.Settings.MaxTableBlobBufferSize = defaults.MaxTableBlobBufferSize;
  e.Settings.MaxTableBlobBufferCount = defaults.MaxTableBlobBufferCount;
}

// SQLite's budget, split between a table's record and index cache.
inline void UseBudgetCaches(TDataEngine& e) {
  UseCaches(e, kCacheBudgetKiB / 2 * 1024, kCacheBudgetKiB / 2 * 1024);
}

// The engine's own defaults: the memory of one large transaction is measured
// with the settings a user gets.
inline void UseDefaultCaches(TDataEngine& e) {
  const TEngineSettings defaults;
  UseCaches(e, defaults.MaxTableDataBufferSize, defaults.MaxTableIndexBufferSize);
}

class TTarnScaleSide {
 public:
  // The settings a user gets (SQLite's side has them already).
  static void UseDefaultSettings() { UseDefaultCaches(GetEngine()); }
  TTarnScaleSide() : dir_(cursor_bench::TempDir()) {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    UseBudgetCaches(e);
    session_ = std::make_unique<TDataSession>(e);
    session_->SetPrivateDir(dir_);
    session_->JournalCommits = false;
    db_ = session_->OpenDataDir("", dir_, {});
  }
  ~TTarnScaleSide() {
    statements_.clear();
    session_.reset();
    std::filesystem::remove_all(dir_);
  }
  TTarnScaleSide(const TTarnScaleSide&) = delete;
  TTarnScaleSide& operator=(const TTarnScaleSide&) = delete;

  // Runs a statement once, unprepared; its rows changed.
  int32_t Exec(const std::string& sql) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    s.Execute();
    return s.RowsAffected;
  }
  void CreateTable(const char* name, bool with_index) {
    Exec(std::string("CREATE TABLE ") + name + " " + kShapeOfT);
    if (with_index) Exec(std::string("CREATE INDEX ") + name + "_grp ON " + name + " (grp)");
  }
  void CreateTables() {
    CreateTable("t", true);
    CreateTable("t2", true);
    CreateTable("l", true);
    Exec("CREATE TABLE u (grp INTEGER, label VARCHAR(20), PRIMARY KEY (grp))");
    for (int32_t g = 0; g < kGroups; ++g)
      Exec("INSERT INTO u VALUES (" + std::to_string(g) + ", 'label" + std::to_string(g) + "')");
  }
  // Rows first .. first + count - 1 into table by the prepared INSERT, in
  // transactions of at most per_transaction rows.
  void Load(const char* table, int32_t first, int32_t count, int32_t per_transaction) {
    TQueryStatement& insert = Prepared(std::string("INSERT INTO ") + table + " VALUES (?, ?, ?, ?, ?)");
    TQueryStatement& start = Prepared("START TRANSACTION");
    TQueryStatement& commit = Prepared("COMMIT");
    TRowParams params;
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min(per_transaction, count - done);
      start.Execute();
      for (int32_t i = 0; i < n; ++i) insert.Execute(params.Bind(MakeRow(first + done + i)));
      commit.Execute();
      done += n;
    }
  }
  // The statement of the text, prepared at its first use and kept.
  TQueryStatement& Prepared(const std::string& sql) {
    std::unique_ptr<TQueryStatement>& s = statements_[sql];
    if (!s) {
      s = std::make_unique<TQueryStatement>(db_);
      s->Prepare(sql);
    }
    return *s;
  }
  // The records an INSERT ... SELECT into table commits together when it
  // runs in a transaction of its own: twice the record cache's bytes in
  // records, at most the cache's buffer count.
  int32_t CommitInterval(const char* table) {
    TDataTable* t = db_->OpenTable(table, table, {});
    const int32_t size = std::max<int32_t>(1, t->GetRecordSize());
    db_->CloseTable(t, {});
    const TEngineSettings& s = GetEngine().Settings;
    return std::min<int32_t>(2 * s.MaxTableDataBufferSize / size, s.MaxTableDataBufferCount);
  }
  // Drops the kept statement of the text (before its table is dropped).
  void Forget(const std::string& sql) { statements_.erase(sql); }
  // The rows of a SELECT run with the parameters given, every one fetched.
  TCheck Select(TQueryStatement& s, const std::vector<TCol>& columns, const TStatementParams& params = {}) {
    return Fetch(s.Execute(params), columns);
  }
  TCheck Select(const std::string& sql, const std::vector<TCol>& columns) { return Select(Prepared(sql), columns); }
  int32_t Change(const std::string& sql) {
    TQueryStatement& s = Prepared(sql);
    s.Execute();
    return s.RowsAffected;
  }

 private:
  TCheck Fetch(TCursorBase* c, const std::vector<TCol>& columns) {
    return sql_rows_check::FetchRows(c, columns, record_);
  }

  std::string dir_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* db_ = nullptr;
  std::map<std::string, std::unique_ptr<TQueryStatement>> statements_;
  std::vector<uint8_t> record_;
};

class TSqliteScaleSide {
 public:
  static void UseDefaultSettings() {}
  TSqliteScaleSide() : dir_(cursor_bench::TempDir()) {
    sqlite3_open((dir_ + "bench.db").c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
  }
  ~TSqliteScaleSide() {
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  TSqliteScaleSide(const TSqliteScaleSide&) = delete;
  TSqliteScaleSide& operator=(const TSqliteScaleSide&) = delete;

  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  void CreateTable(const char* name, bool with_index) {
    Exec(std::string("CREATE TABLE ") + name + " " + kShapeOfT);
    if (with_index) Exec(std::string("CREATE INDEX ") + name + "_grp ON " + name + " (grp)");
  }
  void CreateTables() {
    CreateTable("t", true);
    CreateTable("t2", true);
    CreateTable("l", true);
    Exec("CREATE TABLE u (grp INTEGER, label VARCHAR(20), PRIMARY KEY (grp))");
    Exec("BEGIN");
    for (int32_t g = 0; g < kGroups; ++g)
      Exec("INSERT INTO u VALUES (" + std::to_string(g) + ", 'label" + std::to_string(g) + "')");
    Exec("COMMIT");
  }
  void Load(const char* table, int32_t first, int32_t count, int32_t per_transaction) {
    sqlite3_stmt* s = Prepared(std::string("INSERT INTO ") + table + " VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* begin = Prepared("BEGIN");
    sqlite3_stmt* commit = Prepared("COMMIT");
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min(per_transaction, count - done);
      Step(begin);
      for (int32_t i = 0; i < n; ++i) {
        const TScaleRow r = MakeRow(first + done + i);
        sqlite3_bind_int(s, 1, r.Id);
        sqlite3_bind_int(s, 2, r.Grp);
        sqlite3_bind_int(s, 3, r.Qty);
        sqlite3_bind_text(s, 4, r.Name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 5, r.Price);
        Step(s);
      }
      Step(commit);
      done += n;
    }
  }
  sqlite3_stmt* Prepared(const std::string& sql) {
    sqlite3_stmt*& s = statements_[sql];
    if (!s) sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    return s;
  }
  TCheck Select(sqlite3_stmt* s, const std::vector<TCol>& columns, std::initializer_list<int32_t> params = {}) {
    int i = 0;
    for (int32_t v : params) sqlite3_bind_int(s, ++i, v);
    return sql_rows_check::FetchRows(s, columns);
  }
  TCheck Select(const std::string& sql, const std::vector<TCol>& columns) { return Select(Prepared(sql), columns); }
  int32_t Change(const std::string& sql) {
    Step(Prepared(sql));
    return sqlite3_changes(db_);
  }
  static void Step(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  }

 private:
  std::string dir_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace scale_bench
