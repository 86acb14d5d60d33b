// Records of a table's data file against plain memory copies and plain
// positioned reads and writes of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/table/data_file.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/table_file_factory.h"

namespace {

using namespace tarn;

// Times appending and reading 72-byte records through a table's data file, and the same work done
// with memcpy, pread and pwrite. TBenchTable creates a fresh table in a temporary directory and
// then works on its data file directly, one record per block, so no field setter or key insert is
// called in the timed loops. Engine settings are global, so the fixture saves them, may enlarge
// the cache before the session opens, and puts them back when it is destroyed. Table setup stays
// outside the timings.
constexpr uint32_t kRecords = 1u << 20;  // 1M records
constexpr std::size_t kRecordBytes = 72;

std::string TableTempDir() {
  char pattern[] = "/tmp/ferrovane-table-bench-XXXXXX";
  return std::string(::mkdtemp(pattern)) + "/";
}

TFieldDescriptor BenchField(int16_t number, const char* name, uint8_t type, uint16_t size) {
  TFieldDescriptor d;
  d.SetFieldNo(number);
  d.SetName(name);
  d.SetDataType(type);
  d.SetSize(size);
  // Runs last because it is given nothing but the descriptor, so the type and size must already be
  // set.
  SetFieldPhysicalSize(d);
  return d;
}

// One table of INTEGER and VARCHAR(40) fields: 72-byte records.
struct TBenchTable {
  explicit TBenchTable(uint32_t cache_records) : dir(TableTempDir()) {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    // The engine outlives this fixture, so both limits are saved even when they are not changed;
    // the destructor restores them unconditionally.
    saved_size = e.Settings.MaxTableDataBufferSize;
    saved_count = e.Settings.MaxTableDataBufferCount;
    // Zero keeps the engine's own limits. Otherwise the size limit is raised to the largest
    // int32_t, which leaves the record count as the limit that matters.
    if (cache_records) {
      e.Settings.MaxTableDataBufferCount = static_cast<int32_t>(cache_records);
      e.Settings.MaxTableDataBufferSize = INT32_MAX;
    }
    session = std::make_unique<TDataSession>(e);
    TDataDirectory* db = session->OpenDataDir("", dir, {});
    TTableDefinition def;
    def.FieldDefs = {BenchField(1, "ID", TEngineDataType::Integer, 0),
                     BenchField(2, "Name", TEngineDataType::String, 40)};
    // Needs the complete field list, and must run before CreateTable receives the definition.
    ComputeFieldOffsets(def.FieldDefs);
    def.IndexDefs.resize(32);
    def.IndexDefs[0] = MakeDefaultPrimaryIndex().Data;
    def.IndexDefs[31] = MakeTextIndex(nullptr, 0).Data;
    def.IndexPageSize = 4096;
    def.BlobBlockSize = 512;
    table = db->CreateTable("Bench", false, def);
    // table and file are plain pointers to objects owned elsewhere: the data file belongs to the
    // table, which was reached through the session. Neither may be used once session is reset.
    file = static_cast<TDataFile*>(table->DataFile.get());
    record.assign(file->GetRecordSize(), 0);
  }
  ~TBenchTable() {
    // The session goes first, while the directory still exists and before the engine's limits
    // change back.
    session.reset();
    GetEngine().Settings.MaxTableDataBufferSize = saved_size;
    GetEngine().Settings.MaxTableDataBufferCount = saved_count;
    std::filesystem::remove_all(dir);
  }
  void Fill(uint32_t n) {
    std::memset(record.data(), static_cast<int>(n), record.size());
    // The record number overwrites four bytes of the fill. For n = 258 the fill byte is 0x02 and
    // bytes 5 to 8 hold 258 in the machine's byte order.
    std::memcpy(record.data() + 5, &n, 4);
  }
  void Append(uint32_t count) {
    for (uint32_t n = 1; n <= count; ++n) {
      Fill(n);
      TBuffer* b = nullptr;
      // Asks for the block just past the current end, so the file grows by one record per pass;
      // this relies on the block count having risen by the next pass.
      file->GetBuffer(nullptr, 0, file->GetBlockCount() + 1, false, TReadDirection::None, b);
      std::memcpy(b->DataPtr(), record.data(), record.size());
      b->MarkDirty();
      file->ReleaseBuffer(b);
    }
    // Part of the append, so its cost is included in the timing. BM_RawPreadRead also depends on
    // it, since it reads the file by path and not through the cache.
    table->FlushBuffers({.ForceDataHeader = true});
  }

  std::string dir;
  int32_t saved_size = 0, saved_count = 0;
  std::unique_ptr<TDataSession> session;
  TDataTable* table = nullptr;
  TDataFile* file = nullptr;
  std::vector<uint8_t> record;
};

void BM_DataFileAppend(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A new table for each iteration, so that every append starts from an empty file; building and
    // destroying it happen with the timer paused.
    auto t = std::make_unique<TBenchTable>(0);
    state.ResumeTiming();
    t->Append(kRecords);
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DataFileAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawPwriteAppend(benchmark::State& state) {
  const std::size_t r = 72;
  std::vector<uint8_t> record(r);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = TableTempDir();
    int fd = ::open((dir + "raw.dat").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    state.ResumeTiming();
    for (uint32_t n = 1; n <= kRecords; ++n) {
      std::memset(record.data(), static_cast<int>(n), r);
      std::memcpy(record.data() + 5, &n, 4);
      // Records start at byte 512, so record 3 goes to 512 + 2 * 72 = 656. A short write counts as
      // a failure too.
      if (::pwrite(fd, record.data(), r, static_cast<off_t>(512 + (n - 1) * r)) != static_cast<ssize_t>(r))
        state.SkipWithError("pwrite");
    }
    state.PauseTiming();
    ::close(fd);
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RawPwriteAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every record cached; state.range(0) records read in order per iteration.
void BM_DataFileCachedRead(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  // Room for all the records plus 64 spare, so reading in order need not evict a record that the
  // next iteration wants.
  TBenchTable t(count + 64);
  t.Append(count);
  // The same copy as the baseline's: a 72-byte record, a size the compiler knows.
  if (t.record.size() != kRecordBytes) state.SkipWithError("record size is not 72 bytes");
  std::vector<uint8_t> out(kRecordBytes);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t n = 1; n <= count; ++n) {
      TBuffer* b = nullptr;
      t.file->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b);
      std::memcpy(out.data(), b->DataPtr(), kRecordBytes);
      benchmark::ClobberMemory();
      t.file->ReleaseBuffer(b);
      // Using one byte of the copy, and sum after the loop, keeps the reads from being dropped as
      // unused.
      sum += out[5];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * count);
}
// The two sizes are about 288 KB and 72 MB of records, to show the cost both when the data is
// small and when it exceeds many processor caches.
BENCHMARK(BM_DataFileCachedRead)->Arg(4096)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void BM_MemcpyRead(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const std::size_t r = kRecordBytes;
  std::vector<uint8_t> all(static_cast<std::size_t>(count) * r, 1), out(r);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t n = 0; n < count; ++n) {
      std::memcpy(out.data(), all.data() + static_cast<std::size_t>(n) * r, r);
      benchmark::ClobberMemory();
      sum += out[5];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MemcpyRead)->Arg(4096)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void BM_RawPreadRead(benchmark::State& state) {
  TBenchTable t(0);
  t.Append(kRecords);
  const std::size_t r = t.record.size();
  // Taken from the file itself, so that record n is found at header + (n - 1) * r whatever the
  // header's length.
  const int64_t header = t.file->GetHeaderSize();
  int fd = ::open(t.file->FileName.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> out(r);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t n = 1; n <= kRecords; ++n) {
      if (::pread(fd, out.data(), r, static_cast<off_t>(header + (n - 1) * static_cast<int64_t>(r))) !=
          static_cast<ssize_t>(r))
        state.SkipWithError("pread");
      sum += out[5];
    }
  }
  ::close(fd);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RawPreadRead)->Unit(benchmark::kMillisecond);

}  // namespace
