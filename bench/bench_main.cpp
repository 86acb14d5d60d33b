// The benchmark program's entry: Google Benchmark's own flags, plus
// --scale=large, which adds the scale benchmarks at their large sizes (1M
// and 4M rows; minutes each) to those at the default sizes.  The flag is
// taken out before the library reads the rest.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/scale_bench.h"

int main(int argc, char** argv) {
  bool large = false;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--scale=large") == 0) {
      large = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  scale_bench::RegisterScaleBenchmarks(large ? scale_bench::TScaleSizes::Large : scale_bench::TScaleSizes::Default);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  scale_bench::ReleaseScaleData();
  benchmark::Shutdown();
  return 0;
}
