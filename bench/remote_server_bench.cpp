// The database server against PostgreSQL 15 on loopback, in one run on the
// same data: our client and server (the server in this process on a free
// port) against libpq and a cluster the benchmark makes with initdb and
// starts with pg_ctl on a free port (user postgres, max_connections 120,
// stopped and removed at exit); the local engine reading the same table
// file is the floor.
//
//  - round trip: GETDATETIME against `SELECT 1`;
//  - 100,000 rows (integer, 40 characters, float) read in 1,000-record
//    blocks and record by record with a read-ahead of 100, against
//    `SELECT *`, and the local cursor as the floor;
//  - 100 clients each finding rows by key, against a prepared
//    `WHERE id = $1` (throughput, and each client's p99 latency);
//  - the block read with the cipher and compression level 1.
// Before anything is timed every side's rows are read once and checked to
// give the same count and sums; a mismatch stops every benchmark here.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/pg_cluster.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_server_calls.h"
#include "db/server/data_server.h"
#include "db/table/cursor_factory.h"
#include "db/table/cursor_remote.h"
#include "db/table/data_cursor.h"
#include "db/table/table_file_factory.h"
#include "platform/os/tcp_socket.h"

namespace {

using namespace tarn;
using namespace ferrovane_bench;

constexpr int kRows = 100000;
constexpr int kBlock = 1000;
constexpr int kReadAhead = 100;
constexpr int kClients = 100;

// ---- Our side ---------------------------------------------------------------------------

TFieldDescriptor Field(int16_t n, const char* name, uint8_t type, uint16_t size = 0) {
  TFieldDescriptor d;
  d.SetFieldNo(n);
  d.SetName(name);
  d.SetDataType(type);
  d.SetSize(size);
  return d;
}

// The table file made and filled by a local session; the server publishes
// its folder as "Bench".
class TTarnData {
 public:
  TTarnData() : dir_(TempDir("server-bench") + "/") {
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    std::filesystem::create_directories(dir_ + "data");
    TDataSession session(e);
    TDataDirectory* db = session.OpenDataDir("", dir_ + "data/", {});
    {
      TDataCursor c(db);
      c.SetTableName("Rows");
      c.Exclusive = true;
      std::vector<TFieldDescriptor> fields = {Field(1, "ID", TEngineDataType::Integer),
                                              Field(2, "Name", TEngineDataType::String, 40),
                                              Field(3, "Amount", TEngineDataType::Float)};
      std::vector<TIndexDescriptor> indexes(32);
      indexes[0].SetFieldNumber(1, 1);
      TTableCreateOptions options;
      options.IndexPageSize = 4096;
      c.CreateTable(options, fields, 0, indexes);
    }
    {
      TDataCursor c(db);
      c.SetTableName("Rows");
      c.Exclusive = true;
      c.OpenCursor();
      std::vector<uint8_t> rec(c.GetRecordSize());
      TDataCursor::TAppendOptions options;
      options.PositionOnNew = false;
      for (int32_t id = 1; id <= kRows; ++id) {
        c.ClearRecordBuffer(rec.data());
        const std::string name = RowName(id);
        const double amount = RowAmount(id);
        c.SetFieldValue(1, rec.data(), &id);
        c.SetFieldValue(2, rec.data(), name.c_str());
        c.SetFieldValue(3, rec.data(), &amount);
        c.AppendRecord(rec.data(), options);
      }
      c.CloseCursor();
    }
    session.CloseDataDir(db);
  }
  ~TTarnData() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// The server runs only while a benchmark of ours does: the engine serves
// remote clients then, and other benchmarks of the program find it as it was.
class TServing {
 public:
  TServing() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Count()++ == 0) GetEngine().IsServer = true;
  }
  ~TServing() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (--Count() == 0) GetEngine().IsServer = false;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static int& Count() {
    static int n = 0;
    return n;
  }
};

class TTarnServer {
 public:
  explicit TTarnServer(const TTarnData& data) {
    TServing serving;
    TServerSettings s;
    s.ServerName = "Bench";
    s.MainAddress = "127.0.0.1";
    s.MainPort = 0;
    s.AdminAddress = "127.0.0.1";
    s.AdminPort = 0;
    s.ConfigFileName = data.Dir() + "dbsrvr";
    server_ = std::make_unique<TDataServer>(GetEngine(), s);
    TConfiguration& config = server_->Configuration();
    std::vector<std::string> allow, block;
    TConfigSettings settings = config.GetSettings(&allow, &block);
    settings.ConnectionLimit = kClients + 16;
    config.SetSettings(settings, allow, block);
    config.AddUser("bench", "bench", "", false, 1000);
    bool failed = false;
    config.AddDatabase("Bench", "", data.Dir() + "data", failed);
    config.AddDatabaseUser("Bench", "bench", kAllRights);
    server_->StartServer();
  }
  int32_t Port() const { return server_->MainPort(); }

 private:
  std::unique_ptr<TDataServer> server_;
};

// A client of this process logged in, with Bench open and a cursor on Rows.
class TTarnClient {
 public:
  TTarnClient(int32_t port, bool cipher_and_level_1 = false) {
    client_.Settings.Port = port;
    client_.Settings.User = "bench";
    client_.Settings.Password = "bench";
    client_.Settings.Timeout = 60;
    client_.Settings.Encryption = cipher_and_level_1;
    client_.Settings.Compression = cipher_and_level_1 ? 1 : 0;
    client_.Connect();
    client_.Login();
    db_ = session_.OpenDataDir("Bench", "", {});
    cursor_ = NewCursor(db_);
    cursor_->SetTableName("Rows");
    cursor_->OpenCursor();
    rec_.assign(cursor_->GetRecordSize(), 0);
  }
  ~TTarnClient() {
    cursor_.reset();
    session_.CloseDataDir(db_);
    client_.Logout();
  }
  TRemoteClient& Client() { return client_; }
  TDigestOfRows ReadBlocks() {
    TDigestOfRows d;
    TRecordBlock block;
    TRemoteCursor& remote = *cursor_->Remote();
    uint16_t result = remote.ReadFirstRecordBlock(kBlock, block);
    for (;;) {
      for (int32_t i = 0; i < block.Count(); ++i) AddRow(d, block.Record(i));
      if (result != 0) break;
      result = remote.ReadNextRecordBlock(kBlock, block);
    }
    return d;
  }
  TDigestOfRows ReadAhead() {
    TDigestOfRows d;
    cursor_->Remote()->ReadAhead = kReadAhead;
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(rec_.data()) == rrOk) AddRow(d, rec_.data());
    return d;
  }
  bool Find(int32_t id) {
    std::vector<uint8_t> key(rec_.size());
    cursor_->ClearRecordBuffer(key.data());
    cursor_->SetFieldValue(1, key.data(), &id);
    return cursor_->Find(key.data(), rec_.data(), {});
  }

 private:
  void AddRow(TDigestOfRows& d, const uint8_t* rec) const {
    int32_t id = 0;
    char name[48] = {};
    double amount = 0;
    cursor_->GetFieldValue(1, rec, &id);
    cursor_->GetFieldValue(2, rec, name);
    cursor_->GetFieldValue(3, rec, &amount);
    d.Add(id, name, amount);
  }
  TDataSession session_{GetEngine()};
  TRemoteClient& client_ = MakeRemoteClient(session_);
  TDataDirectory* db_ = nullptr;
  std::unique_ptr<TCursorBase> cursor_;
  std::vector<uint8_t> rec_;
};

TDigestOfRows LocalScan(const TTarnData& data) {
  TDigestOfRows d;
  TDataSession session(GetEngine());
  TDataDirectory* db = session.OpenDataDir("", data.Dir() + "data/", {});
  {
    TDataCursor c(db);
    c.SetTableName("Rows");
    c.OpenCursor();
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      char name[48] = {};
      double amount = 0;
      c.GetFieldValue(1, rec.data(), &id);
      c.GetFieldValue(2, rec.data(), name);
      c.GetFieldValue(3, rec.data(), &amount);
      d.Add(id, name, amount);
    }
  }
  session.CloseDataDir(db);
  return d;
}

// Both sides, made once, checked equal once.
struct TSides {
  TPgLoadedSide PgSide{kRows};
  PGconn* PgMain = PgSide.Main;
  std::unique_ptr<TTarnData> Data;
  std::unique_ptr<TTarnServer> Server;
  std::string Error = PgSide.Error;
  TDigestOfRows Expected;  // PostgreSQL's rows, which every side of ours gives

  TSides() {
    if (!Error.empty()) return;
    Data = std::make_unique<TTarnData>();
    Server = std::make_unique<TTarnServer>(*Data);
    TServing serving;
    const TDigestOfRows pg = PgScan(PgMain);
    TTarnClient client(Server->Port());
    const TDigestOfRows blocks = client.ReadBlocks();
    const TDigestOfRows ahead = client.ReadAhead();
    const TDigestOfRows local = LocalScan(*Data);
    if (pg.Count != kRows || !(pg == blocks) || !(pg == ahead) || !(pg == local)) Error = "the sides disagree";
    Expected = pg;
    if (Error.empty())
      for (int32_t id : {1, kRows / 2, kRows})
        if (!client.Find(id)) Error = "a key was not found";
  }
  ~TSides() {
    TServing serving;
    Server.reset();
  }
};

TSides* Sides(benchmark::State& state) { return SidesOrSkip<TSides>(state); }

// ---- Benchmarks -------------------------------------------------------------------------

void BM_ServerRoundTrip_Tarn(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  TServing serving;
  TTarnClient client(s->Server->Port());
  for (auto _ : state) benchmark::DoNotOptimize(RemoteGetServerDateTime(client.Client()));
}
BENCHMARK(BM_ServerRoundTrip_Tarn)->UseRealTime();

void BM_ServerRoundTrip_Pg(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  PgSelectOneLoop(state, s->PgMain);
}
BENCHMARK(BM_ServerRoundTrip_Pg)->UseRealTime();

// Argument: 0 plain, 1 cipher and compression level 1.
void BM_ServerScanBlocks_Tarn(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  TServing serving;
  TTarnClient client(s->Server->Port(), state.range(0) != 0);
  if (!(client.ReadBlocks() == s->Expected)) {
    state.SkipWithError("the blocks read disagree with PostgreSQL's rows");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(client.ReadBlocks());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ServerScanBlocks_Tarn)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServerScanReadAhead_Tarn(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  TServing serving;
  TTarnClient client(s->Server->Port());
  for (auto _ : state) benchmark::DoNotOptimize(client.ReadAhead());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ServerScanReadAhead_Tarn)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServerScan_Pg(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  for (auto _ : state) benchmark::DoNotOptimize(PgScan(s->PgMain));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ServerScan_Pg)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServerScan_LocalFloor(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  for (auto _ : state) benchmark::DoNotOptimize(LocalScan(*s->Data));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ServerScan_LocalFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each thread a client of its own; p99_ms is the mean of the clients' p99.
double P99Ms(std::vector<double>& latencies) {
  if (latencies.empty()) return 0;
  std::sort(latencies.begin(), latencies.end());
  return latencies[latencies.size() * 99 / 100] * 1000.0;
}

// The connections are made by one thread at a time (the server's accept
// and the cluster's fork), outside the timing.
std::mutex& ConnectMutex() {
  static std::mutex m;
  return m;
}

void BM_ServerFind100Clients_Tarn(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  TServing serving;
  std::unique_ptr<TTarnClient> client;
  {
    std::lock_guard<std::mutex> lock(ConnectMutex());
    client = std::make_unique<TTarnClient>(s->Server->Port());
  }
  std::vector<double> latencies;
  uint32_t n = static_cast<uint32_t>(state.thread_index()) * 7919u + 1u;
  for (auto _ : state) {
    n = n * 1664525u + 1013904223u;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(client->Find(static_cast<int32_t>(n % kRows) + 1));
    latencies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p99_ms"] = benchmark::Counter(P99Ms(latencies), benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerFind100Clients_Tarn)->Threads(kClients)->UseRealTime();

void BM_ServerFind100Clients_Pg(benchmark::State& state) {
  TSides* s = Sides(state);
  if (!s) return;
  PGconn* c = nullptr;
  {
    std::lock_guard<std::mutex> lock(ConnectMutex());
    c = s->PgSide.Pg.Connect();
  }
  if (!c) {
    state.SkipWithError("no PostgreSQL connection");
    return;
  }
  PGresult* prepared = PQprepare(c, "find", "SELECT * FROM rows WHERE id = $1", 1, nullptr);
  PQclear(prepared);
  std::vector<double> latencies;
  uint32_t n = static_cast<uint32_t>(state.thread_index()) * 7919u + 1u;
  char id[16];
  for (auto _ : state) {
    n = n * 1664525u + 1013904223u;
    std::snprintf(id, sizeof id, "%u", n % kRows + 1);
    const char* values[] = {id};
    const auto start = std::chrono::steady_clock::now();
    PGresult* r = PQexecPrepared(c, "find", 1, values, nullptr, nullptr, 0);
    benchmark::DoNotOptimize(PQntuples(r));
    PQclear(r);
    latencies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  PQfinish(c);
  state.counters["p99_ms"] = benchmark::Counter(P99Ms(latencies), benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerFind100Clients_Pg)->Threads(kClients)->UseRealTime();

}  // namespace
