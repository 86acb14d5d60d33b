#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

// Number text is written for every float default value, canonical text and
// expression literal the engine handles.
static void BM_FloatToStr(benchmark::State& state) {
  double v = 1234.5678901234;
  for (auto _ : state) benchmark::DoNotOptimize(rtl::FloatToStr(v));
}
BENCHMARK(BM_FloatToStr);

static void BM_StrToFloat(benchmark::State& state) {
  std::string text = "1234.5678901234";
  for (auto _ : state) benchmark::DoNotOptimize(rtl::StrToFloat(text));
}
BENCHMARK(BM_StrToFloat);

static void BM_FormatFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rtl::FormatFloat("#,##0.00", 1234567.891));
}
BENCHMARK(BM_FormatFloat);

static void BM_FormatDateTime(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", 38051.5));
}
BENCHMARK(BM_FormatDateTime);

// Sorted string lists hold word lists and name lists of the engine.
static void BM_SortedStringListAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    rtl::TStringList list;
    list.SetSorted(true);
    for (int i = 0; i < n; ++i) list.Add("Word" + std::to_string((i * 7919) % n));
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_SortedStringListAdd)->Range(64, 4096)->Complexity();

// Locate compares search values with field values as variants.
static void BM_VariantCompare(benchmark::State& state) {
  rtl::Variant a("Smith"), b("Smyth");
  for (auto _ : state) benchmark::DoNotOptimize(rtl::VarCompareValue(a, b));
}
BENCHMARK(BM_VariantCompare);
