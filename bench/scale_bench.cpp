// The engine's SQL API against SQLite 3 at scale (the sides: scale_bench_sides.h):
//  - PointLookup: 100,000 `SELECT * FROM t WHERE id = ?` over random ids;
//  - RangeQuery: 10,000 `SELECT * FROM t WHERE id BETWEEN ? AND ?` of 100 rows;
//  - ScanUnindexed: `SELECT id, name FROM t WHERE qty < ?` (about 1% of the rows);
//  - OrderByKey: `SELECT id, name FROM t WHERE id >= ? ORDER BY id` (every row),
//    a walk of the whole key index and of the records in its order;
//  - Join: t with u's 1,000 rows, `WHERE t.qty < 1000`;
//  - InsertSelect: all of t into the empty t2 (emptied again untimed);
//  - Update: every row of t (taken back untimed);
//  - LoadWithIndex: the rows by a prepared INSERT into the empty l, which has an
//    index, in one transaction (l made again untimed);
//  - OneTransaction: the same load, each side in a forked child of its own,
//    whose peak resident memory (ru_maxrss) is reported with the memory the
//    child had at its start (what it shares with this process), both at the
//    commit (load_peak) and after the rows are read back (peak), and the
//    seconds of the read-back apart (read_s, read_x); each side with its own
//    default caches, the settings a user gets.
// Default sizes: 10,000 and 100,000 rows for the reads, 200,000 for the
// others; `--scale=large` adds 1M and 4M rows for the reads, 1M for the
// others and 4M for OneTransaction (run those alone, with a filter: e.g.
// --benchmark_filter=Scale_OneTransaction --scale=large).  Each iteration
// runs the engine's side, then SQLite's, timed apart; the time shown is
// both together, the counters engine_s and sqlite_s each side's seconds per
// iteration, and x the ratio engine / SQLite.  Before anything is timed both
// sides must give the same rows (count and checksums of the values fetched)
// and change the same number of rows; a run whose rows differ is an error.
#include "bench/scale_bench.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/scale_bench_sides.h"

namespace scale_bench {
namespace {

constexpr int32_t kLookups = 100000;
constexpr int32_t kRanges = 10000;
constexpr int32_t kRangeRows = 100;
constexpr int32_t kFillTransaction = 50000;
// The lookups checked before the timed runs (the timed runs are checked too).
constexpr int32_t kCheckedLookups = 1000;

const char* const kLookupSql = "SELECT * FROM t WHERE id = ?";
const char* const kRangeSql = "SELECT * FROM t WHERE id BETWEEN ? AND ?";
const char* const kScanSql = "SELECT id, name FROM t WHERE qty < ?";
const char* const kOrderSql = "SELECT id, name FROM t WHERE id >= ? ORDER BY id";
constexpr int32_t kScanBelow = 100;
const char* const kJoinSql = "SELECT t.id, u.label FROM t JOIN u ON u.grp = t.grp WHERE t.qty < 1000";

// Both sides holding t with rows rows, u, and the empty t2 and l.
struct TScaleData {
  explicit TScaleData(int32_t rows) : Rows(rows) {
    tarn.CreateTables();
    sqlite.CreateTables();
    tarn.Load("t", 1, rows, kFillTransaction);
    sqlite.Load("t", 1, rows, kFillTransaction);
  }
  int32_t Rows;
  TTarnScaleSide tarn;
  TSqliteScaleSide sqlite;
};

// The data of one size at a time: the benchmarks of a size run one after
// another, and the data of the size before are dropped first.
std::unique_ptr<TScaleData>& KeptData() {
  // The engine and its file classes are made first, so that they outlive
  // the data at the program's exit.
  GetEngine();
  EngineFiles();
  static std::unique_ptr<TScaleData> data;
  return data;
}

TScaleData& Data(int32_t rows) {
  std::unique_ptr<TScaleData>& data = KeptData();
  if (!data || data->Rows != rows) {
    data.reset();
    data = std::make_unique<TScaleData>(rows);
  }
  UseBudgetCaches(GetEngine());
  return *data;
}

using TClock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& work) {
  const auto start = TClock::now();
  work();
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// Runs engine then sqlite once per iteration, each timed apart, and undo
// (untimed) after each; reports both and their ratio.
void TimePair(benchmark::State& state, const std::function<void()>& engine, const std::function<void()>& sqlite,
              const std::function<void()>& undo = {}) {
  double engine_s = 0, sqlite_s = 0;
  for (auto _ : state) {
    const double e = SecondsOf(engine);
    if (undo) undo();
    const double s = SecondsOf(sqlite);
    if (undo) undo();
    engine_s += e;
    sqlite_s += s;
    state.SetIterationTime(e + s);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_s"] = engine_s / n;
  state.counters["sqlite_s"] = sqlite_s / n;
  state.counters["x"] = sqlite_s > 0 ? engine_s / sqlite_s : 0;
}

bool Same(benchmark::State& state, const TCheck& a, const TCheck& b, int64_t expected_rows = -1) {
  if (a == b && (expected_rows < 0 || a.Rows == expected_rows)) return true;
  state.SkipWithError(("the two sides differ: rows " + std::to_string(a.Rows) + " and " + std::to_string(b.Rows))
                          .c_str());
  return false;
}

int32_t LookupId(int32_t i, int32_t rows) { return 1 + static_cast<int32_t>(Mix(7000000 + i) % rows); }
int32_t RangeStart(int32_t i, int32_t rows) {
  return 1 + static_cast<int32_t>(Mix(9000000 + i) % (rows - kRangeRows + 1));
}

// count queries with the parameters of query i on each side.
template <typename TParamsOf>
void QueryPair(benchmark::State& state, const char* sql, int32_t count, int64_t rows_each, TParamsOf params_of) {
  TScaleData& d = Data(static_cast<int32_t>(state.range(0)));
  TQueryStatement& es = d.tarn.Prepared(sql);
  sqlite3_stmt* ss = d.sqlite.Prepared(sql);
  TIntParams params(2);
  const auto engine = [&](int32_t n) {
    TCheck c;
    for (int32_t i = 0; i < n; ++i) {
      const auto [a, b] = params_of(i, d.Rows);
      c.Add(d.tarn.Select(es, AllColumns(), b < 0 ? params.Bind({a}) : params.Bind({a, b})));
    }
    return c;
  };
  const auto sqlite = [&](int32_t n) {
    TCheck c;
    for (int32_t i = 0; i < n; ++i) {
      const auto [a, b] = params_of(i, d.Rows);
      c.Add(b < 0 ? d.sqlite.Select(ss, AllColumns(), {a}) : d.sqlite.Select(ss, AllColumns(), {a, b}));
    }
    return c;
  };
  const int32_t checked = std::min(count, kCheckedLookups);
  if (!Same(state, engine(checked), sqlite(checked), checked * rows_each)) return;
  TCheck e, s;
  TimePair(state, [&] { e = engine(count); }, [&] { s = sqlite(count); });
  if (Same(state, e, s, count * rows_each)) state.SetItemsProcessed(state.iterations() * count);
}

void PointLookup(benchmark::State& state) {
  QueryPair(state, kLookupSql, kLookups, 1, [](int32_t i, int32_t rows) {
    return std::pair<int32_t, int32_t>{LookupId(i, rows), -1};
  });
}

void RangeQuery(benchmark::State& state) {
  QueryPair(state, kRangeSql, kRanges, kRangeRows, [](int32_t i, int32_t rows) {
    const int32_t first = RangeStart(i, rows);
    return std::pair<int32_t, int32_t>{first, first + kRangeRows - 1};
  });
}

// One statement with one parameter, its id and name columns fetched on each
// side (expected_rows: the rows both must give, -1 any).
void SelectPair(benchmark::State& state, const char* sql, int32_t param, int64_t expected_rows = -1) {
  TScaleData& d = Data(static_cast<int32_t>(state.range(0)));
  TQueryStatement& es = d.tarn.Prepared(sql);
  sqlite3_stmt* ss = d.sqlite.Prepared(sql);
  TIntParams params(1);
  const std::vector<TCol> columns = {TCol::Int, TCol::Text};
  if (!Same(state, d.tarn.Select(es, columns, params.Bind({param})), d.sqlite.Select(ss, columns, {param}),
            expected_rows))
    return;
  TimePair(
      state, [&] { benchmark::DoNotOptimize(d.tarn.Select(es, columns, params.Bind({param}))); },
      [&] { benchmark::DoNotOptimize(d.sqlite.Select(ss, columns, {param})); });
  state.SetItemsProcessed(state.iterations() * d.Rows);
}

void ScanUnindexed(benchmark::State& state) { SelectPair(state, kScanSql, kScanBelow); }

void OrderByKey(benchmark::State& state) { SelectPair(state, kOrderSql, 1, state.range(0)); }

void Join(benchmark::State& state) {
  TScaleData& d = Data(static_cast<int32_t>(state.range(0)));
  const std::vector<TCol> columns = {TCol::Int, TCol::Text};
  if (!Same(state, d.tarn.Select(kJoinSql, columns), d.sqlite.Select(kJoinSql, columns))) return;
  TimePair(
      state, [&] { benchmark::DoNotOptimize(d.tarn.Select(kJoinSql, columns)); },
      [&] { benchmark::DoNotOptimize(d.sqlite.Select(kJoinSql, columns)); });
  state.SetItemsProcessed(state.iterations() * d.Rows);
}

// A change on both sides, checked once (rows changed, and the rows of
// shows after it), then timed with undo between the runs.
void ChangePair(benchmark::State& state, TScaleData& d, const std::string& change, const std::function<void()>& undo,
                const std::string& shows, int64_t expected) {
  const int32_t a = d.tarn.Change(change);
  const int32_t b = d.sqlite.Change(change);
  const bool same = a == b && a == expected && d.tarn.Select(shows, AllColumns()) == d.sqlite.Select(shows, AllColumns());
  undo();
  if (!same) {
    state.SkipWithError(("the two sides differ: rows changed " + std::to_string(a) + " and " + std::to_string(b)).c_str());
    return;
  }
  TimePair(state, [&] { d.tarn.Change(change); }, [&] { d.sqlite.Change(change); }, undo);
  state.SetItemsProcessed(state.iterations() * expected);
}

// The engine's statement commits every CommitInterval records (other
// sessions see whole intervals), SQLite's once.  Beside the pair, SQLite
// also copies the rows in as many commits, one INSERT ... SELECT of an id
// range per interval (sqlite_intervals_s, x_intervals): the same statement
// under the same number of commits.
void InsertSelect(benchmark::State& state) {
  TScaleData& d = Data(static_cast<int32_t>(state.range(0)));
  const auto undo = [&] {
    d.tarn.Change("DELETE FROM t2");
    d.sqlite.Change("DELETE FROM t2");
  };
  ChangePair(state, d, "INSERT INTO t2 SELECT * FROM t", undo, "SELECT * FROM t2", d.Rows);
  if (state.error_occurred()) return;
  const int32_t interval = d.tarn.CommitInterval("t2");
  sqlite3_stmt* part = d.sqlite.Prepared("INSERT INTO t2 SELECT * FROM t WHERE id BETWEEN ? AND ?");
  const auto in_intervals = [&] {
    for (int32_t first = 1; first <= d.Rows; first += interval) {
      sqlite3_bind_int(part, 1, first);
      sqlite3_bind_int(part, 2, first + interval - 1);
      d.sqlite.Step(part);
    }
  };
  in_intervals();
  const bool same = d.sqlite.Select("SELECT * FROM t2", AllColumns()) == d.tarn.Select("SELECT * FROM t", AllColumns());
  undo();
  if (!same) {
    state.SkipWithError("SQLite's copy in intervals differs from the source");
    return;
  }
  double seconds = 0;
  for (int64_t i = 0; i < state.iterations(); ++i) {
    seconds += SecondsOf(in_intervals);
    undo();
  }
  seconds /= static_cast<double>(state.iterations());
  state.counters["sqlite_intervals_s"] = seconds;
  state.counters["x_intervals"] = seconds > 0 ? state.counters["engine_s"] / seconds : 0;
}

void Update(benchmark::State& state) {
  TScaleData& d = Data(static_cast<int32_t>(state.range(0)));
  ChangePair(
      state, d, "UPDATE t SET qty = qty + 1",
      [&] {
        d.tarn.Change("UPDATE t SET qty = qty - 1");
        d.sqlite.Change("UPDATE t SET qty = qty - 1");
      },
      "SELECT * FROM t WHERE grp = 7", d.Rows);
}

// l dropped and made again on both sides, empty.
void RemakeLoadTable(TScaleData& d) {
  d.tarn.Forget("INSERT INTO l VALUES (?, ?, ?, ?, ?)");
  d.tarn.Forget("SELECT * FROM l");
  d.tarn.Exec("DROP TABLE l");
  d.tarn.CreateTable("l", true);
  d.sqlite.Exec("DROP TABLE l");
  d.sqlite.CreateTable("l", true);
}

void LoadWithIndex(benchmark::State& state) {
  TScaleData& d = Data(static_cast<int32_t>(state.range(0)));
  RemakeLoadTable(d);
  d.tarn.Load("l", 1, d.Rows, d.Rows);
  d.sqlite.Load("l", 1, d.Rows, d.Rows);
  const TCheck a = d.tarn.Select("SELECT * FROM l", AllColumns());
  const TCheck b = d.sqlite.Select("SELECT * FROM l", AllColumns());
  RemakeLoadTable(d);
  if (!Same(state, a, b, d.Rows)) return;
  TimePair(
      state, [&] { d.tarn.Load("l", 1, d.Rows, d.Rows); }, [&] { d.sqlite.Load("l", 1, d.Rows, d.Rows); },
      [&] { RemakeLoadTable(d); });
  state.SetItemsProcessed(state.iterations() * d.Rows);
}

// ---- One transaction in a child process ----------------------------------------------

struct TChildReport {
  double Seconds = 0;
  int64_t StartKiB = 0;
  // The child's peak resident memory when the load has committed, before
  // the rows are read back.
  int64_t LoadPeakKiB = 0;
  // The read-back: running the SELECT and fetching every row.
  double ReadSeconds = 0;
  TCheck Check;
};

struct TChildResult {
  TChildReport Report;
  int64_t PeakKiB = 0;
  bool Ok = false;
};

int64_t ResidentKiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs side's load of rows rows in one transaction in a forked child; the
// child reports its time, its memory at the start and the rows it then
// reads back, and ends without running this process's exit handlers.
template <typename TSide>
TChildResult LoadInChild(int32_t rows) {
  TChildResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TChildReport report;
    report.StartKiB = ResidentKiB();
    try {
      TSide side;
      TSide::UseDefaultSettings();
      side.CreateTable("l", true);
      report.Seconds = SecondsOf([&] { side.Load("l", 1, rows, rows); });
      rusage self{};
      if (getrusage(RUSAGE_SELF, &self) == 0) report.LoadPeakKiB = self.ru_maxrss;
      report.ReadSeconds = SecondsOf([&] { report.Check = side.Select("SELECT * FROM l", AllColumns()); });
    } catch (...) {
      _exit(2);
    }
    const bool written = write(fds[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    _exit(written ? 0 : 3);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  const bool read_all = read(fds[0], &result.Report, sizeof result.Report) == static_cast<ssize_t>(sizeof result.Report);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.PeakKiB = usage.ru_maxrss;
  result.Ok = read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

void OneTransaction(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  // The children start with what this process holds: the data of the other
  // benchmarks go first.
  KeptData().reset();
  double engine_s = 0, sqlite_s = 0, engine_read_s = 0, sqlite_read_s = 0;
  int64_t engine_peak = 0, sqlite_peak = 0, engine_start = 0, sqlite_start = 0;
  int64_t engine_load_peak = 0, sqlite_load_peak = 0;
  for (auto _ : state) {
    const TChildResult e = LoadInChild<TTarnScaleSide>(rows);
    const TChildResult s = LoadInChild<TSqliteScaleSide>(rows);
    if (!e.Ok || !s.Ok) {
      state.SkipWithError("a child failed");
      return;
    }
    if (!Same(state, e.Report.Check, s.Report.Check, rows)) return;
    state.SetIterationTime(e.Report.Seconds + s.Report.Seconds);
    engine_s += e.Report.Seconds;
    sqlite_s += s.Report.Seconds;
    engine_read_s += e.Report.ReadSeconds;
    sqlite_read_s += s.Report.ReadSeconds;
    engine_peak = std::max(engine_peak, e.PeakKiB);
    sqlite_peak = std::max(sqlite_peak, s.PeakKiB);
    engine_load_peak = std::max(engine_load_peak, e.Report.LoadPeakKiB);
    sqlite_load_peak = std::max(sqlite_load_peak, s.Report.LoadPeakKiB);
    engine_start = e.Report.StartKiB;
    sqlite_start = s.Report.StartKiB;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_s"] = engine_s / n;
  state.counters["sqlite_s"] = sqlite_s / n;
  state.counters["x"] = sqlite_s > 0 ? engine_s / sqlite_s : 0;
  state.counters["engine_read_s"] = engine_read_s / n;
  state.counters["sqlite_read_s"] = sqlite_read_s / n;
  state.counters["read_x"] = sqlite_read_s > 0 ? engine_read_s / sqlite_read_s : 0;
  state.counters["engine_peak_MB"] = static_cast<double>(engine_peak) / 1024;
  state.counters["sqlite_peak_MB"] = static_cast<double>(sqlite_peak) / 1024;
  state.counters["engine_load_peak_MB"] = static_cast<double>(engine_load_peak) / 1024;
  state.counters["sqlite_load_peak_MB"] = static_cast<double>(sqlite_load_peak) / 1024;
  state.counters["engine_start_MB"] = static_cast<double>(engine_start) / 1024;
  state.counters["sqlite_start_MB"] = static_cast<double>(sqlite_start) / 1024;
  state.SetItemsProcessed(state.iterations() * rows);
}

using TBody = void (*)(benchmark::State&);

void Register(const char* name, TBody body, int32_t rows, int iterations) {
  benchmark::RegisterBenchmark(name, body)
      ->Arg(rows)
      ->UseManualTime()
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
}

// The benchmarks of one size of t, the reads then the changes.
void RegisterSize(int32_t rows, bool reads, bool changes) {
  if (reads) {
    Register("BM_Scale_PointLookup", PointLookup, rows, 1);
    Register("BM_Scale_RangeQuery", RangeQuery, rows, 1);
    Register("BM_Scale_ScanUnindexed", ScanUnindexed, rows, rows >= 1000000 ? 1 : 5);
    Register("BM_Scale_OrderByKey", OrderByKey, rows, rows >= 1000000 ? 1 : 3);
  }
  if (changes) {
    Register("BM_Scale_Join", Join, rows, rows >= 1000000 ? 1 : 3);
    Register("BM_Scale_InsertSelect", InsertSelect, rows, 1);
    Register("BM_Scale_Update", Update, rows, 1);
    Register("BM_Scale_LoadWithIndex", LoadWithIndex, rows, 1);
  }
}

}  // namespace

void ReleaseScaleData() { KeptData().reset(); }

void RegisterScaleBenchmarks(TScaleSizes sizes) {
  RegisterSize(10000, true, false);
  RegisterSize(100000, true, false);
  RegisterSize(200000, false, true);
  Register("BM_Scale_OneTransaction", OneTransaction, 200000, 1);
  if (sizes != TScaleSizes::Large) return;
  RegisterSize(1000000, true, true);
  RegisterSize(4000000, true, false);
  Register("BM_Scale_OneTransaction", OneTransaction, 4000000, 1);
}

}  // namespace scale_bench
