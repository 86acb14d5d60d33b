// zlib's working memory (a few blocks of 64 KiB per stream) is taken and
// given back for every call of the bare library.  Whether the allocator then
// returns the top of the heap to the system depends on what the process freed
// before (a large block raises glibc's trim threshold), so a run's result
// would depend on the order of the runs.  A large block freed once before
// either side of a pair runs puts both in the state a long-running process
// is in.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrovane_bench {

inline void SettleAllocator() {
  static const bool settled = [] {
    std::vector<uint8_t> large(std::size_t{8} << 20, 1);
    benchmark::DoNotOptimize(large.data());
    return true;
  }();
  benchmark::DoNotOptimize(settled);
}

}  // namespace ferrovane_bench
