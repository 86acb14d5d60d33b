// Operating-system wrappers and the engine's small support classes on hot paths:
// a record lock and unlock on a shared descriptor (every record write takes one),
// and record-bitmap scans (filters and ranges walk them record by record).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "db/engine/storage/records_bitmap.h"
#include "platform/os/os_file.h"

namespace {

void BM_LockUnlockRecord(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "ferrovane-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  {
    os::TOSFileHandle file = os::CreateOSFile(folder + "/lock.dat", false, false);
    // Hold some other records, as a busy table would.
    for (int64_t n = 2; n < 64; ++n) {
      os::LockOSRegion(file.get(), 1, std::numeric_limits<int64_t>::max() - n * 7);
    }
    const int64_t record1 = std::numeric_limits<int64_t>::max() - 1;
    for (auto _ : state) {
      benchmark::DoNotOptimize(os::LockOSRegion(file.get(), 1, record1));
      benchmark::DoNotOptimize(os::UnlockOSRegion(file.get(), 1, record1));
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LockUnlockRecord);

// Walks every set record of a bitmap with one bit in eight set.
void BM_RecordsBitmapWalk(benchmark::State& state) {
  tarn::TRecordsBitmap bitmap;
  const int32_t size = static_cast<int32_t>(state.range(0));
  bitmap.SetSize(size);
  for (int32_t n = 1; n <= size; n += 8) bitmap.SetRecord(n);
  for (auto _ : state) {
    int32_t n = 0;
    int32_t found = 0;
    while (bitmap.FindNext(n, 1)) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_RecordsBitmapWalk)->Arg(1 << 16)->Arg(1 << 20);

void BM_RecordsBitmapCount(benchmark::State& state) {
  tarn::TRecordsBitmap bitmap;
  bitmap.SetSize(1 << 20);
  for (int32_t n = 1; n <= (1 << 20); n += 3) bitmap.SetRecord(n);
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.CountSet());
}
BENCHMARK(BM_RecordsBitmapCount);

}  // namespace
