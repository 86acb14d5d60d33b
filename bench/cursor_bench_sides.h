// The two sides of the cursor benchmarks and of the benchmarks built on them:
// the same 1M seeded rows in the table cursor and in SQLite 3, with the same
// schema and settings: ID (autoinc primary key), Name VARCHAR(40) with a
// case-insensitive non-unique index, City VARCHAR(30), Amount INTEGER; both
// in $TMPDIR, warm, without fsync (SQLite synchronous=OFF, a 64 MB cache,
// COLLATE NOCASE, prepared statements; the cursor's table with 32 MB record
// and 32 MB index caches).
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/table_file_factory.h"

namespace cursor_bench {


using namespace tarn;

// Two classes offer the same operations on the same table, one through the engine's cursor and the
// other through SQLite's C API. Both load the rows that Rows() makes once per process, so their
// tables hold equal data. Create has to run before InsertAll, and the read methods expect the
// loaded table. The reads return plain sums and counts, so a caller can compare the two sides and
// see that they did the same work. Each object works in its own temporary directory and deletes it
// in its destructor.
constexpr int kRows = 1000000;
// Length of the ID list for the lookup benchmarks, drawn from 1 to kRows with repeats possible.
constexpr int kFinds = 100000;

// An empty TMPDIR counts as unset. The trailing slash lets callers append a file name directly.
inline std::string TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ferrovane-cursor-bench-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable copy ending in a
  // zero byte.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  return std::string(::mkdtemp(buf.data())) + "/";
}

// The ID is missing here because neither InsertAll sets it; the tables number the rows themselves.
struct TRow {
  std::string Name, City;
  int32_t Amount;
};

// The seeded rows, the same for both sides.
inline const std::vector<TRow>& Rows() {
  // Built on the first call and kept until the program ends, so references and string pointers
  // into it stay valid. Raw generator output with % is used because the standard's distributions
  // may give other values with another library.
  static const std::vector<TRow> rows = [] {
    std::mt19937 rng(20261212u);
    const char* cities[] = {"Berlin", "Paris", "Madrid", "Rome", "Vienna", "Oslo", "Lisbon", "Prague"};
    std::vector<TRow> out(kRows);
    for (TRow& r : out) {
      std::string name;
      // 5 to 14 letters, well within the 40 of the Name column.
      const int len = 5 + static_cast<int>(rng() % 10);
      for (int i = 0; i < len; ++i) {
        const char c = static_cast<char>('a' + rng() % 26);
        // Makes the first letter a capital by its ASCII distance: 'm' is 109, 109 - 32 = 77 is
        // 'M'.
        name.push_back(i == 0 ? static_cast<char>(c - 32) : c);
      }
      r.Name = name;
      r.City = cities[rng() % 8];
      // 0 to 99999. A million of these can add up to nearly 10^11, so the sums are kept in 64
      // bits.
      r.Amount = static_cast<int32_t>(rng() % 100000);
    }
    return out;
  }();
  return rows;
}

inline TFieldDescriptor Field(int16_t n, const char* name, uint8_t type, uint8_t sub = 0, uint16_t size = 0) {
  TFieldDescriptor d;
  d.SetFieldNo(n);
  d.SetName(name);
  d.SetDataType(type);
  d.SetSubType(sub);
  d.SetSize(size);
  return d;
}

class TTarnSide {
 public:
  TTarnSide() : dir_(TempDir()) {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    e.Settings.MaxTableDataBufferSize = 32 << 20;
    // With the counts at their maximum, the 32 MB byte limits are the ones that take effect.
    e.Settings.MaxTableDataBufferCount = INT32_MAX;
    e.Settings.MaxTableIndexBufferSize = 32 << 20;
    e.Settings.MaxTableIndexBufferCount = INT32_MAX;
    session_ = std::make_unique<TDataSession>(e);
    db_ = session_->OpenDataDir("", dir_, {});
  }
  ~TTarnSide() {
    // The cursor works on the session's directory, so it goes first. Both are reset by hand
    // because members are destroyed only after this body, which would delete the directory while
    // the table is still open.
    cursor_.reset();
    session_.reset();
    std::filesystem::remove_all(dir_);
  }
  void Create() {
    TDataCursor c(db_);
    c.SetTableName("Bench");
    c.Exclusive = true;
    std::vector<TFieldDescriptor> fields = {
        Field(1, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc),
        Field(2, "Name", TEngineDataType::String, 0, 40), Field(3, "City", TEngineDataType::String, 0, 30),
        Field(4, "Amount", TEngineDataType::Integer)};
    // The position in this array is the number SelectIndex takes later: 0 for ID, 1 for ByName.
    std::vector<TIndexDescriptor> indexes(32);
    indexes[0].SetFieldNumber(1, 1);
    indexes[1].SetName("ByName");
    indexes[1].SetFieldNumber(1, 2);
    // Matches COLLATE NOCASE on the SQLite side; otherwise the two name ranges could differ.
    indexes[1].Data[TIndexDescriptor::kCaseInsensitive] = 1;
    TTableCreateOptions options;
    options.IndexPageSize = 4096;
    c.CreateTable(options, fields, 1, indexes);
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("Bench");
    cursor_->Exclusive = true;
    cursor_->OpenCursor();
    // The record size is known only once the table is open.
    rec_.assign(cursor_->GetRecordSize(), 0);
  }
  // The exclusive cursor defers every write to eviction and close, as a
  // transaction would, without holding all of them in the cache.
  void InsertAll() {
    TDataCursor::TAppendOptions options;
    options.PositionOnNew = false;
    for (const TRow& r : Rows()) {
      // Clears the previous row's values. Field 1 is left unset so that the autoincrement supplies
      // the ID.
      cursor_->ClearRecordBuffer(rec_.data());
      cursor_->SetFieldValue(2, rec_.data(), r.Name.c_str());
      cursor_->SetFieldValue(3, rec_.data(), r.City.c_str());
      cursor_->SetFieldValue(4, rec_.data(), &r.Amount);
      cursor_->AppendRecord(rec_.data(), options);
    }
    // Writes out the deferred changes before returning, so a caller timing InsertAll measures them
    // too.
    cursor_->FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
  }
  int64_t Count() const { return cursor_->GetTableRecordCount(); }
  // Sum of Amount over the records found for the IDs.
  int64_t FindIDs(const std::vector<int32_t>& ids) {
    cursor_->SelectIndex(0);
    int64_t sum = 0;
    // A whole record buffer in which only the ID is filled. It is separate from rec_, which
    // receives the found record.
    std::vector<uint8_t> key(rec_.size());
    for (int32_t id : ids) {
      cursor_->ClearRecordBuffer(key.data());
      cursor_->SetFieldValue(1, key.data(), &id);
      // A missing ID adds nothing, the same as on the SQLite side.
      if (!cursor_->Find(key.data(), rec_.data(), {})) continue;
      int32_t amount = 0;
      char name[48], city[40];
      cursor_->GetFieldValue(2, rec_.data(), name);
      cursor_->GetFieldValue(3, rec_.data(), city);
      cursor_->GetFieldValue(4, rec_.data(), &amount);
      // The first letters make a wrong name or city show in the result: amount 500, "Kqwer" and
      // "Rome" add 500 + 75 + 82 = 657.
      sum += amount + name[0] + city[0];
    }
    return sum;
  }
  // Rows and Amount sum of the names from "M" to "N" (case ignored).
  std::pair<int64_t, int64_t> NameRange() {
    cursor_->SelectIndex(1);
    std::vector<uint8_t> lo(rec_.size()), hi(rec_.size());
    // "Mabcde" lies between the bounds, while "Nabcde" sorts after "N". With names of at least
    // five letters this selects just those starting with M.
    cursor_->SetFieldValue(2, lo.data(), "M");
    cursor_->SetFieldValue(2, hi.data(), "N");
    cursor_->SetRange({lo.data(), TDataCursor::TKeySource::Record, 1}, {hi.data(), TDataCursor::TKeySource::Record, 1});
    cursor_->SetToBegin();
    int64_t rows = 0, sum = 0;
    while (cursor_->GetNextRecord(rec_.data()) == rrOk) {
      int32_t amount = 0;
      cursor_->GetFieldValue(4, rec_.data(), &amount);
      ++rows;
      sum += amount;
    }
    // The cursor outlives this call, and a range left on it would limit the reads that follow.
    cursor_->ResetRange();
    return {rows, sum};
  }
  int64_t SumAmounts() {
    // A sum does not depend on order, so no index is walked.
    cursor_->SelectIndex(kPhysicalOrder);
    cursor_->SetToBegin();
    int64_t sum = 0;
    while (cursor_->GetNextRecord(rec_.data()) == rrOk) {
      int32_t amount = 0;
      cursor_->GetFieldValue(4, rec_.data(), &amount);
      sum += amount;
    }
    return sum;
  }

 TDataDirectory* Database() const { return db_; }
  TDataCursor& Cursor() { return *cursor_; }
  // Leaves cursor_ null. The reads and Cursor() dereference it, so OpenCursor has to come before
  // their next use.
  void CloseCursor() { cursor_.reset(); }
  void OpenCursor() {
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("Bench");
    cursor_->Exclusive = true;
    cursor_->OpenCursor();
    rec_.assign(cursor_->GetRecordSize(), 0);
  }

 private:
  std::string dir_;
  std::unique_ptr<TDataSession> session_;
  // Obtained from session_ and not freed here.
  TDataDirectory* db_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  // Scratch record shared by the methods; each overwrites what the last one left.
  std::vector<uint8_t> rec_;
};

class TSqliteSide {
 public:
  TSqliteSide() : dir_(TempDir()) {
    sqlite3_open((dir_ + "bench.db").c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    // A negative cache_size is in KiB: 65536 KiB is 64 MB.
    Exec("PRAGMA cache_size=-65536");
  }
  ~TSqliteSide() {
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  void Create() {
    // INTEGER PRIMARY KEY makes id the rowid, so a lookup by ID searches the table's own tree
    // without a second index.
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40) COLLATE NOCASE, "
         "city VARCHAR(30), amount INTEGER)");
    Exec("CREATE INDEX t_name ON t(name COLLATE NOCASE)");
  }
  void InsertAll() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t (name, city, amount) VALUES (?, ?, ?)", -1, &s, nullptr);
    // One transaction for all rows; without it every insert would commit separately.
    Exec("BEGIN");
    for (const TRow& r : Rows()) {
      // SQLITE_STATIC makes SQLite use the string without copying it, which holds because Rows()
      // outlives the statement.
      sqlite3_bind_text(s, 1, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, r.City.c_str(), static_cast<int>(r.City.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 3, r.Amount);
      sqlite3_step(s);
      // A stepped statement must be reset before new values can be bound.
      sqlite3_reset(s);
    }
    Exec("COMMIT");
    sqlite3_finalize(s);
  }
  int64_t Count() {
    return ScalarInt("SELECT COUNT(*) FROM t");
  }
  // First column of the first row, or -1 without a row. SUM over an empty table still yields one
  // row, a NULL that reads as 0.
  int64_t ScalarInt(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
  }
  int64_t FindIDs(const std::vector<int32_t>& ids) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT id, name, city, amount FROM t WHERE id = ?", -1, &s, nullptr);
    int64_t sum = 0;
    for (int32_t id : ids) {
      sqlite3_bind_int(s, 1, id);
      // id is unique, so one step fetches the only possible match.
      if (sqlite3_step(s) == SQLITE_ROW) {
        // These pointers are valid only until the next step or reset, so they are read before the
        // reset below.
        const unsigned char* name = sqlite3_column_text(s, 1);
        const unsigned char* city = sqlite3_column_text(s, 2);
        sum += sqlite3_column_int(s, 3) + static_cast<char>(name[0]) + static_cast<char>(city[0]);
      }
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    return sum;
  }
  // Shared by RangeUsesIndex and NameRange, so the plan that is checked belongs to the query that
  // runs.
  static constexpr const char* kRangeSql =
      "SELECT id, name, city, amount FROM t WHERE name >= 'M' AND name <= 'N' ORDER BY name";
  bool RangeUsesIndex() {
    sqlite3_stmt* s = nullptr;
    const std::string sql = std::string("EXPLAIN QUERY PLAN ") + kRangeSql;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    bool uses = false;
    while (sqlite3_step(s) == SQLITE_ROW)
      if (std::strstr(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "USING INDEX t_name")) uses = true;
    sqlite3_finalize(s);
    return uses;
  }
  std::pair<int64_t, int64_t> NameRange() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, kRangeSql, -1, &s, nullptr);
    int64_t rows = 0, sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      sum += sqlite3_column_int(s, 3);
    }
    sqlite3_finalize(s);
    return {rows, sum};
  }
  int64_t SumAmounts() { return ScalarInt("SELECT SUM(amount) FROM t"); }
  sqlite3* Db() const { return db_; }

 private:
  std::string dir_;
  sqlite3* db_ = nullptr;
};

}  // namespace cursor_bench
