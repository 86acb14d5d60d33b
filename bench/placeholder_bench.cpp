#include <benchmark/benchmark.h>

#include "platform/rtl/ansi_case.h"

// Case-insensitive name comparison, used for every table and field name look-up.
static void BM_SameText(benchmark::State& state) {
  std::string a = "AddressBook.Fullname", b = "ADDRESSBOOK.FULLNAME";
  for (auto _ : state) benchmark::DoNotOptimize(rtl::SameText(a, b));
}
BENCHMARK(BM_SameText);
