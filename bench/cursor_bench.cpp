// The table cursor against SQLite 3 on the same 1M seeded rows
// (cursor_bench_sides.h).  Each pair checks first that both sides give the
// same result.
#include <benchmark/benchmark.h>

#include "bench/cursor_bench_sides.h"

namespace {

using namespace tarn;
using namespace cursor_bench;

// Both sides filled once for the read pairs.  The table cursor reads with
// the table opened exclusively, which spares it the lock of every read;
// SQLite in locking_mode=EXCLUSIVE keeps its file lock from the first read
// on, the same.
struct TFilled {
  TFilled() {
    tarn.Create();
    tarn.InsertAll();
    sqlite.Create();
    sqlite.InsertAll();
    sqlite.Exec("PRAGMA locking_mode=EXCLUSIVE");
    std::mt19937 rng(7);
    for (int i = 0; i < kFinds; ++i) ids.push_back(1 + static_cast<int32_t>(rng() % kRows));
  }
  TTarnSide tarn;
  TSqliteSide sqlite;
  std::vector<int32_t> ids;
};

TFilled& Filled() {
  static TFilled filled;
  return filled;
}

template <typename Side>
void InsertPair(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<Side>();
    side->Create();
    // The seeded rows are made once, outside the timed inserts.
    benchmark::DoNotOptimize(Rows().size());
    state.ResumeTiming();
    side->InsertAll();
    state.PauseTiming();
    if (side->Count() != kRows) state.SkipWithError("row count differs");
    side.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Tarn_Insert1M(benchmark::State& state) { InsertPair<TTarnSide>(state); }
void BM_Sqlite_Insert1M(benchmark::State& state) { InsertPair<TSqliteSide>(state); }
BENCHMARK(BM_Tarn_Insert1M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_Insert1M)->Unit(benchmark::kMillisecond)->Iterations(1);

void CheckSame(benchmark::State& state, bool same) {
  if (!same) state.SkipWithError("results of the two sides differ");
}

void BM_Tarn_FindByID(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.tarn.FindIDs(f.ids) == f.sqlite.FindIDs(f.ids));
  for (auto _ : state) benchmark::DoNotOptimize(f.tarn.FindIDs(f.ids));
  state.SetItemsProcessed(state.iterations() * kFinds);
}
void BM_Sqlite_FindByID(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.tarn.FindIDs(f.ids) == f.sqlite.FindIDs(f.ids));
  for (auto _ : state) benchmark::DoNotOptimize(f.sqlite.FindIDs(f.ids));
  state.SetItemsProcessed(state.iterations() * kFinds);
}
BENCHMARK(BM_Tarn_FindByID)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_FindByID)->Unit(benchmark::kMillisecond);

void BM_Tarn_NameRange(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.sqlite.RangeUsesIndex() && f.tarn.NameRange() == f.sqlite.NameRange());
  for (auto _ : state) benchmark::DoNotOptimize(f.tarn.NameRange());
}
void BM_Sqlite_NameRange(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.sqlite.RangeUsesIndex() && f.tarn.NameRange() == f.sqlite.NameRange());
  for (auto _ : state) benchmark::DoNotOptimize(f.sqlite.NameRange());
}
BENCHMARK(BM_Tarn_NameRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_NameRange)->Unit(benchmark::kMillisecond);

void BM_Tarn_SumAmount(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.tarn.SumAmounts() == f.sqlite.SumAmounts());
  for (auto _ : state) benchmark::DoNotOptimize(f.tarn.SumAmounts());
}
void BM_Sqlite_SumAmount(benchmark::State& state) {
  TFilled& f = Filled();
  CheckSame(state, f.tarn.SumAmounts() == f.sqlite.SumAmounts());
  for (auto _ : state) benchmark::DoNotOptimize(f.sqlite.SumAmounts());
}
BENCHMARK(BM_Tarn_SumAmount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_SumAmount)->Unit(benchmark::kMillisecond);

}  // namespace
