// Block cache of the engine's buffered files against plain memory copies and
// plain positioned reads and writes of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/storage/test_block_file.h"

namespace {

using tarn::TBuffer;
using tarn::TReadDirection;
using tarn::TTestBlockFile;
using tarn::TTestCacheHost;

// Times reads and writes of 64-byte blocks through the engine's block cache, then the same access
// patterns with memcpy, pread or pwrite, so the gap between a pair is the cost of the cache.
// TBenchFile builds a file in its own temporary directory and flushes it before a read benchmark
// enters its timed loop. A buffer taken with GetBuffer is filled or copied, marked dirty if
// changed, and handed back with ReleaseBuffer. The cache numbers blocks from 1 while raw offsets
// count from 0, so paired benchmarks differ by one.
constexpr uint32_t kBlockSize = 64;
constexpr uint32_t kBigCount = 1u << 20;  // 1M blocks

// The pattern is a local array because mkdtemp overwrites the X's in place. The added slash lets
// callers append a bare file name.
std::string TempDir() {
  char pattern[] = "/tmp/ferrovane-bench-XXXXXX";
  return std::string(::mkdtemp(pattern)) + "/";
}

// A file of `blocks` blocks behind a cache of `buffers`, every block written.
struct TBenchFile {
  TBenchFile(uint32_t blocks, uint32_t buffers) : dir(TempDir()), file(&host, kBlockSize, buffers) {
    file.FileName = dir + "b.blk";
    file.CreateFile();
    file.InitCache();
    std::vector<uint8_t> block(kBlockSize);
    for (uint32_t n = 1; n <= blocks; ++n) {
      TBuffer* b = nullptr;
      file.GetBuffer(nullptr, 0, n, false, TReadDirection::None, b);
      // memset keeps only the low byte of n, so blocks 1 and 257 are both filled with 0x01.
      std::memset(b->DataPtr(), static_cast<int>(n), kBlockSize);
      b->MarkDirty();
      file.ReleaseBuffer(b);
    }
    // The pread benchmarks open this same file by its path and bypass the cache, so the blocks
    // must have left the cache before the constructor returns.
    file.FlushBuffers(false);
    file.WriteHeader(true);
  }
  // The file is closed before its directory is deleted.
  ~TBenchFile() {
    file.Close();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  // Declared before file, which is constructed with its address; the reverse order of destruction
  // also keeps the host alive until file is gone.
  TTestCacheHost host;
  TTestBlockFile file;
};

// A hit as a record read takes it: the block copied out, no pin.
void BM_CacheHit(benchmark::State& state) {
  // 8192 buffers for 4096 blocks: the whole file fits, so the blocks written by the constructor
  // can stay cached.
  TBenchFile f(4096, 8192);
  std::vector<uint32_t> order(4096);
  std::mt19937 rng(7);
  for (auto& n : order) n = 1 + rng() % 4096;
  uint8_t out[kBlockSize];
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps i around the 4096 entries of order (4096 & 4095 is 0), which works only while
    // that length is a power of two.
    f.file.ReadBlock(nullptr, 0, order[i++ & 4095], TReadDirection::None, out, kBlockSize);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CacheHit);

// A hit through a pinned buffer (what a caller that changes the block takes).
void BM_CacheHitPinned(benchmark::State& state) {
  TBenchFile f(4096, 8192);
  std::vector<uint32_t> order(4096);
  // The same seed as in the unpinned and memcpy benchmarks, so all three visit the blocks in the
  // same random order.
  std::mt19937 rng(7);
  for (auto& n : order) n = 1 + rng() % 4096;
  uint8_t out[kBlockSize];
  std::size_t i = 0;
  for (auto _ : state) {
    TBuffer* b = nullptr;
    f.file.GetBuffer(nullptr, 0, order[i++ & 4095], false, TReadDirection::None, b);
    std::memcpy(out, b->DataPtr(), kBlockSize);  // the baseline's copy
    f.file.ReleaseBuffer(b);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CacheHitPinned);

// The same random block reads from a plain array: the floor for a hit.
void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> blocks(4096 * kBlockSize, 1);
  std::vector<uint32_t> order(4096);
  std::mt19937 rng(7);
  // No 1 is added here because the array counts from 0: where the cache benchmarks ask for block
  // 5, this copies from byte 4 * 64 = 256.
  for (auto& n : order) n = rng() % 4096;
  uint8_t out[kBlockSize];
  std::size_t i = 0;
  for (auto _ : state) {
    std::memcpy(out, blocks.data() + static_cast<std::size_t>(order[i++ & 4095]) * kBlockSize,
                kBlockSize);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyBaseline);

void BM_CacheMiss(benchmark::State& state) {
  // Only 64 of the 4096 blocks fit in the cache, so about one random pick in 64 can find its block
  // still there.
  TBenchFile f(4096, 64);
  std::vector<uint32_t> order(4096);
  std::mt19937 rng(11);
  for (auto& n : order) n = 1 + rng() % 4096;
  std::size_t i = 0;
  for (auto _ : state) {
    TBuffer* b = nullptr;
    f.file.GetBuffer(nullptr, 0, order[i++ & 4095], false, TReadDirection::None, b);
    f.file.ReleaseBuffer(b);
  }
}
BENCHMARK(BM_CacheMiss);

// The same random single-block reads with pread.
void BM_PreadMissBaseline(benchmark::State& state) {
  TBenchFile f(4096, 64);
  int fd = ::open((f.dir + "b.blk").c_str(), O_RDONLY);
  std::vector<uint32_t> order(4096);
  std::mt19937 rng(11);
  for (auto& n : order) n = rng() % 4096;
  uint8_t out[kBlockSize];
  std::size_t i = 0;
  for (auto _ : state) {
    // Cache block n starts at kHeaderSize + (n - 1) * 64, and order already holds n - 1. The file
    // was just written, so the reads are normally served from the system's page cache and the time
    // is mostly the call and the copy.
    benchmark::DoNotOptimize(::pread(fd, out, kBlockSize,
                                     TTestBlockFile::kHeaderSize +
                                         static_cast<off_t>(order[i++ & 4095]) * kBlockSize));
  }
  ::close(fd);
}
BENCHMARK(BM_PreadMissBaseline);

// 1M blocks appended through the cache (written back in runs) ...
void BM_BufferedAppend1M(benchmark::State& state) {
  for (auto _ : state) {
    std::string dir = TempDir();
    {
      // The inner scope destroys the file and its host before the directory is removed. Creating,
      // closing and removing the file are inside the timed loop, as they are in the pwrite
      // version.
      TTestCacheHost host;
      TTestBlockFile file(&host, kBlockSize, 8192);
      file.FileName = dir + "a.blk";
      file.CreateFile();
      file.InitCache();
      for (uint32_t n = 1; n <= kBigCount; ++n) {
        TBuffer* b = nullptr;
        file.GetBuffer(nullptr, 0, n, false, TReadDirection::None, b);
        std::memset(b->DataPtr(), static_cast<int>(n), kBlockSize);
        b->MarkDirty();
        file.ReleaseBuffer(b);
      }
      file.FlushBuffers(false);
      file.Close();
    }
    std::filesystem::remove_all(dir);
  }
  state.SetItemsProcessed(state.iterations() * kBigCount);
}
BENCHMARK(BM_BufferedAppend1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// ... against one pwrite per block.
void BM_RawPwrite1M(benchmark::State& state) {
  for (auto _ : state) {
    std::string dir = TempDir();
    int fd = ::open((dir + "a.raw").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    uint8_t block[kBlockSize];
    for (uint32_t n = 1; n <= kBigCount; ++n) {
      std::memset(block, static_cast<int>(n), kBlockSize);
      benchmark::DoNotOptimize(
          ::pwrite(fd, block, kBlockSize, TTestBlockFile::kHeaderSize + static_cast<off_t>(n - 1) * kBlockSize));
    }
    ::close(fd);
    std::filesystem::remove_all(dir);
  }
  state.SetItemsProcessed(state.iterations() * kBigCount);
}
BENCHMARK(BM_RawPwrite1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1M blocks read in order through the cache with read-ahead ...
void BM_BufferedRead1M(benchmark::State& state) {
  TBenchFile f(kBigCount, 8192);
  // Drops what the constructor left in the cache, so the first pass does not start with blocks
  // already in memory. Later passes gain little: 8192 buffers hold under 1% of the 1M blocks.
  f.file.FreeAllBuffers();
  f.file.SetReadAhead(4096);
  uint8_t out[kBlockSize];
  for (auto _ : state) {
    for (uint32_t n = 1; n <= kBigCount; ++n) {
      TBuffer* b = nullptr;
      f.file.GetBuffer(nullptr, 0, n, true, TReadDirection::Forward, b);
      b->GetData(out);
      f.file.ReleaseBuffer(b);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kBigCount);
}
BENCHMARK(BM_BufferedRead1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// ... against one pread per block.
void BM_RawPread1M(benchmark::State& state) {
  TBenchFile f(kBigCount, 8192);
  int fd = ::open((f.dir + "b.blk").c_str(), O_RDONLY);
  uint8_t out[kBlockSize];
  for (auto _ : state) {
    for (uint32_t n = 1; n <= kBigCount; ++n)
      benchmark::DoNotOptimize(::pread(fd, out, kBlockSize,
                                       TTestBlockFile::kHeaderSize + static_cast<off_t>(n - 1) * kBlockSize));
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kBigCount);
}
BENCHMARK(BM_RawPread1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
