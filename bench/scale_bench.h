// The scale benchmarks (scale_bench.cpp) are registered by the program's
// entry (bench_main.cpp): at the default sizes always, at the large sizes
// too when asked on the command line.
#pragma once

namespace scale_bench {

enum class TScaleSizes { Default, Large };

void RegisterScaleBenchmarks(TScaleSizes sizes);
// Frees the data the benchmarks made, before the program's exit frees the
// engine.
void ReleaseScaleData();

}  // namespace scale_bench
