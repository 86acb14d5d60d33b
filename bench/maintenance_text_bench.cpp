// Table maintenance through text against SQLite 3 on the same seeded rows,
// schema and settings as the cursor benchmarks: CSV export of the whole table
// against SELECT * through this bench's own writer (the same quoting and a
// 64 KB buffer), and import of that file into an empty exclusive table
// against this bench's own splitter feeding a prepared INSERT in one
// transaction.  Each pair checks first that both sides give the same result.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cursor_bench_sides.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/expr/table_delimited_text.h"
#include "db/table/data_cursor.h"
#include "db/table/table_file_factory.h"

namespace {

using namespace tarn;

using cursor_bench::Field;
using cursor_bench::kRows;
using cursor_bench::Rows;
using cursor_bench::TempDir;
using cursor_bench::TRow;

// Reads the whole file in binary mode, so "\r\n" line ends arrive unchanged; the byte comparison
// of the exports and the SQLite import depend on that.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Row count and Amount sum of a table's contents.
using TSummary = std::pair<int64_t, int64_t>;

// Owns a scratch folder, a session and an exclusive cursor on table Bench. Create must come before
// the other operations: it opens the cursor they use, and Open sizes the record buffer that
// InsertAll and Summary share.
class TTarnSide {
 public:
  TTarnSide() : dir_(TempDir()) {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    // These settings sit on the engine, not on this object. With both counts at INT32_MAX, the
    // sizes are the limits that bind.
    e.Settings.MaxTableDataBufferSize = 32 << 20;
    e.Settings.MaxTableDataBufferCount = INT32_MAX;
    e.Settings.MaxTableIndexBufferSize = 32 << 20;
    e.Settings.MaxTableIndexBufferCount = INT32_MAX;
    session_ = std::make_unique<TDataSession>(e);
    db_ = session_->OpenDataDir("", dir_, {});
  }
  // The cursor works on db_, which came from the session, so it goes first, then the session; the
  // folder is removed last.
  ~TTarnSide() {
    cursor_.reset();
    session_.reset();
    std::filesystem::remove_all(dir_);
  }
  const std::string& Dir() const { return dir_; }
  void Create() {
    // Releases the exclusive cursor of an earlier call before the table is overwritten.
    cursor_.reset();
    TDataCursor c(db_);
    c.SetTableName("Bench");
    c.Exclusive = true;
    std::vector<TFieldDescriptor> fields = {
        Field(1, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc),
        Field(2, "Name", TEngineDataType::String, 0, 40), Field(3, "City", TEngineDataType::String, 0, 30),
        Field(4, "Amount", TEngineDataType::Integer)};
    // Slot 0 is the key on ID and slot 1 a case-insensitive index on Name, matching SQLite's
    // primary key and NOCASE index, so both sides maintain the same two orders.
    std::vector<TIndexDescriptor> indexes(32);
    indexes[0].SetFieldNumber(1, 1);
    indexes[1].SetName("ByName");
    indexes[1].SetFieldNumber(1, 2);
    indexes[1].Data[TIndexDescriptor::kCaseInsensitive] = 1;
    TTableCreateOptions options;
    options.IndexPageSize = 4096;
    options.Overwrite = true;
    c.CreateTable(options, fields, 1, indexes);
    Open();
  }
  void Open() {
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("Bench");
    cursor_->Exclusive = true;
    cursor_->OpenCursor();
    rec_.assign(cursor_->GetRecordSize(), 0);
  }
  // ID is left unset for the autoincrement field to supply, as on the SQLite side. Clearing the
  // buffer for each row keeps the previous row's values out.
  void InsertAll() {
    TDataCursor::TAppendOptions options;
    options.PositionOnNew = false;
    for (const TRow& r : Rows()) {
      cursor_->ClearRecordBuffer(rec_.data());
      cursor_->SetFieldValue(2, rec_.data(), r.Name.c_str());
      cursor_->SetFieldValue(3, rec_.data(), r.City.c_str());
      cursor_->SetFieldValue(4, rec_.data(), &r.Amount);
      cursor_->AppendRecord(rec_.data(), options);
    }
    cursor_->FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
  }
  // Export and import share these options, so they agree on the format. The field list comes from
  // the open cursor and includes ID.
  TDelimitedTextOptions Text(const std::string& file) const {
    TDelimitedTextOptions o;
    o.FileName = file;
    o.Fields = AllFieldDefs(*cursor_);
    return o;
  }
  int32_t Export(const std::string& file) {
    // Summary leaves the cursor in physical order, so the ID order is selected here. SQLite's
    // export walks its table by id, and the files must list rows in the same order to compare
    // equal.
    cursor_->SelectIndex(0);
    return ExportTable(*cursor_, Text(file));
  }
  int32_t Import(const std::string& file) { return ImportTable(*cursor_, Text(file)); }
  TSummary Summary() {
    cursor_->SelectIndex(kPhysicalOrder);
    cursor_->SetToBegin();
    TSummary s{0, 0};
    while (cursor_->GetNextRecord(rec_.data()) == rrOk) {
      int32_t amount = 0;
      cursor_->GetFieldValue(4, rec_.data(), &amount);
      ++s.first;
      s.second += amount;
    }
    return s;
  }

 private:
  std::string dir_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* db_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint8_t> rec_;
};

// Collects text and writes it in 64 KB blocks.
class TBufferedWriter {
 public:
  explicit TBufferedWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
  // The last partly filled block is written here, so an export file is complete once Export has
  // returned and its writer is gone.
  ~TBufferedWriter() {
    Flush();
    std::fclose(file_);
  }
  // Flushes first when the new bytes do not fit: with 65,520 bytes held, 10 more would make
  // 65,530, over the 65,528 available, so the buffer is written and the 10 go to its start. A
  // single piece must not be larger than the buffer.
  void Put(const char* p, std::size_t n) {
    if (used_ + n > sizeof buffer_) Flush();
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
  }
  void Flush() {
    std::fwrite(buffer_, 1, used_, file_);
    used_ = 0;
  }

 private:
  std::FILE* file_;
  char buffer_[65528];
  std::size_t used_ = 0;
};

class TSqliteSide {
 public:
  TSqliteSide() : dir_(TempDir()) {
    // The name is appended without a separator, so dir_ has to end with one.
    sqlite3_open((dir_ + "bench.db").c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    // A negative cache_size counts KiB: 65,536 KiB is 64 MiB, the sum of the other side's two 32
    // << 20 limits taken as bytes.
    Exec("PRAGMA cache_size=-65536");
  }
  // Each method finalizes its own statement, which sqlite3_close needs in order to close the
  // connection.
  ~TSqliteSide() {
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  const std::string& Dir() const { return dir_; }
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // Dropping the table also drops its index and its AUTOINCREMENT counter, so ids start at 1
  // again.
  void Create() {
    Exec("DROP TABLE IF EXISTS t");
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40) COLLATE NOCASE, "
         "city VARCHAR(30), amount INTEGER)");
    Exec("CREATE INDEX t_name ON t(name COLLATE NOCASE)");
  }
  void InsertAll() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t (name, city, amount) VALUES (?, ?, ?)", -1, &s, nullptr);
    Exec("BEGIN");
    for (const TRow& r : Rows()) {
      // SQLITE_STATIC makes SQLite use the row's own characters without a copy; they stay valid
      // until the step has run.
      sqlite3_bind_text(s, 1, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, r.City.c_str(), static_cast<int>(r.City.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 3, r.Amount);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    Exec("COMMIT");
    sqlite3_finalize(s);
  }
  // Doubles each quote inside the value: a"b becomes "a""b". The text must not be null and ends at
  // its first zero byte.
  static void PutQuoted(TBufferedWriter& out, const unsigned char* text) {
    out.Put("\"", 1);
    for (const unsigned char* p = text; *p; ++p) {
      if (*p == '"') out.Put("\"", 1);
      out.Put(reinterpret_cast<const char*>(p), 1);
    }
    out.Put("\"", 1);
  }
  // Writes no header; numbers go bare and text is quoted even when it needs no quotes, as in
  // 7,"Ann","Rome",120. A change to this format breaks the byte comparison with the other side's
  // file.
  int32_t Export(const std::string& file) {
    TBufferedWriter out(file);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT * FROM t", -1, &s, nullptr);
    int32_t rows = 0;
    char number[24];
    while (sqlite3_step(s) == SQLITE_ROW) {
      // The argument is formatted into number before Put's body copies from it. The longest 64-bit
      // value takes 20 characters, so 24 bytes are enough.
      out.Put(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%lld",
                                                             static_cast<long long>(sqlite3_column_int64(s, 0)))));
      out.Put(",", 1);
      PutQuoted(out, sqlite3_column_text(s, 1));
      out.Put(",", 1);
      PutQuoted(out, sqlite3_column_text(s, 2));
      out.Put(",", 1);
      out.Put(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%lld",
                                                             static_cast<long long>(sqlite3_column_int64(s, 3)))));
      out.Put("\r\n", 2);
      ++rows;
    }
    sqlite3_finalize(s);
    return rows;
  }
  // Splits each line of the file at its delimiters (quoted values undoubled)
  // and inserts it with one prepared statement inside one transaction.
  int32_t Import(const std::string& file) {
    const std::string text = FileText(file);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t (id, name, city, amount) VALUES (?, ?, ?, ?)", -1, &s, nullptr);
    Exec("BEGIN");
    int32_t rows = 0;
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at < text.size()) {
      values.clear();
      std::string value;
      bool quoted = false;
      // Consumes one line and leaves at on the start of the next. Commas and line breaks inside
      // quotes are kept as text.
      for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
          // A quote followed by another stands for one quote and both are consumed; a lone one
          // ends the quoted part. So "a""b" gives a"b.
          if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') value += '"', ++at;
          else if (c == '"') quoted = false;
          else value += c;
        } else if (c == '"') {
          quoted = true;
        } else if (c == ',') {
          values.push_back(std::move(value));
          // A moved-from string has no specified content, so it is emptied before the next value.
          value.clear();
        } else if (c == '\r') {
          // Steps over "\r\n" as a pair; the break skips the loop's own increment.
          at += 2;
          break;
        } else {
          value += c;
        }
      }
      // The last value of a line has no comma after it, so it is stored here, also when the file
      // ends without a line break.
      values.push_back(std::move(value));
      // A line without exactly four values is passed over and not counted; an empty line, for
      // example, gives one empty value.
      if (values.size() != 4) continue;
      sqlite3_bind_int64(s, 1, std::stoll(values[0]));
      // SQLITE_TRANSIENT has SQLite copy the text, so the binding does not depend on values, which
      // is cleared for the next line.
      sqlite3_bind_text(s, 2, values[1].c_str(), static_cast<int>(values[1].size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 3, values[2].c_str(), static_cast<int>(values[2].size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 4, std::stoll(values[3]));
      sqlite3_step(s);
      sqlite3_reset(s);
      ++rows;
    }
    Exec("COMMIT");
    sqlite3_finalize(s);
    return rows;
  }
  // An empty table gives {0, 0}, because SUM is then NULL and reads as 0, the same as the other
  // side's loop. If the query yields no row, -1 remains, which no real count equals.
  TSummary Summary() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT COUNT(*), SUM(amount) FROM t", -1, &s, nullptr);
    TSummary v{-1, -1};
    if (sqlite3_step(s) == SQLITE_ROW) v = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)};
    sqlite3_finalize(s);
    return v;
  }

 private:
  std::string dir_;
  sqlite3* db_ = nullptr;
};

// Fills both sides and exports each once, outside any timing. The import benchmarks read the
// SQLite file made here, and same_export records whether the two files are equal byte for byte.
struct TFilled {
  TFilled() {
    tarn.Create();
    tarn.InsertAll();
    sqlite.Create();
    sqlite.InsertAll();
    tarn_file = tarn.Dir() + "export.csv";
    sqlite_file = sqlite.Dir() + "export.csv";
    tarn.Export(tarn_file);
    sqlite.Export(sqlite_file);
    same_export = FileText(tarn_file) == FileText(sqlite_file);
  }
  TTarnSide tarn;
  TSqliteSide sqlite;
  std::string tarn_file, sqlite_file;
  bool same_export = false;
};

// Built on the first call and shared by all four benchmarks, so each must call it ahead of its
// timed loop.
TFilled& Filled() {
  static TFilled filled;
  return filled;
}

// An error set before the loop starts makes the loop run no iterations.
void CheckSame(benchmark::State& state, bool same) {
  if (!same) state.SkipWithError("results of the two sides differ");
}

void BM_Tarn_ExportCsv(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.same_export);
  for (auto _ : state) benchmark::DoNotOptimize(f.tarn.Export(f.tarn_file));
  state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_Sqlite_ExportCsv(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.same_export);
  for (auto _ : state) benchmark::DoNotOptimize(f.sqlite.Export(f.sqlite_file));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Tarn_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

// Imports the shared export into an empty table of a fresh side.
template <typename Side>
void ImportPair(benchmark::State& state) {
  TFilled& f = Filled();
  // Both sides import the same SQLite file, so one summary of the filled SQLite table serves as
  // the expected result for either.
  const TSummary expected = f.sqlite.Summary();
  for (auto _ : state) {
    // Making the side and its empty table stays out of the measured time, as do the check and the
    // teardown below; Import alone is timed.
    state.PauseTiming();
    auto side = std::make_unique<Side>();
    side->Create();
    state.ResumeTiming();
    side->Import(f.sqlite_file);
    state.PauseTiming();
    CheckSame(state, f.same_export && side->Summary() == expected);
    side.reset();
    // The timer has to run again here, since the loop stops a running timer when it ends.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_Tarn_ImportCsv(benchmark::State& state) { ImportPair<TTarnSide>(state); }
void BM_Sqlite_ImportCsv(benchmark::State& state) { ImportPair<TSqliteSide>(state); }
BENCHMARK(BM_Tarn_ImportCsv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_ImportCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
