// The remote message codec against the bare libraries on the same bytes.
// BM_RemotePackDecode packs one message (a value of N bytes) at the session
// level given, enciphers it or not, then deciphers, inflates and reads the
// value back; BM_RemoteRawZlibBlowfish does the same work with zlib's
// compress2/uncompress and nettle's Blowfish-CBC directly at the level the
// codec picks for that payload.  Arguments: payload bytes, session level,
// cipher on.  Both sides are checked to give back the data before timing.
//
// The client against a peer thread that plays canned replies in place of a
// server, so that only the client's own work (encoding requests, decoding
// replies) and loopback are timed, with PostgreSQL 15 (pg_cluster.h) beside
// it.  These are codec figures, not a peer comparison: the canned peer does
// none of a server's work (no table is read, no query run), while
// PostgreSQL's figures include its server's; each canned run says so in its
// label.
//  - round trip: GETDATETIME against libpq's `SELECT 1`;
//  - 100,000 records (integer, 40 characters, float) decoded from 100 canned
//    1,000-record blocks, each record's fields read, against PQexec of
//    `SELECT *` over the same 100,000 rows with each value converted.
// Both sides' results are compared once before anything is timed.
#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <zlib.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/pg_cluster.h"
#include "bench/settle_allocator.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/codec/digest.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/remote_message.h"
#include "db/engine/remote/remote_server_calls.h"
#include "db/engine/protocol/request_codes.h"
#include "db/table/cursor_factory.h"
#include "db/table/cursor_remote.h"
#include "db/table/data_cursor.h"
#include "db/table/remote_cursor_test_support.h"
#include "db/table/table_file_factory.h"
#include "platform/os/tcp_socket.h"

namespace {

// Rows of a contact table as a server sends them: repeated field layout with
// changing names and numbers.
std::vector<uint8_t> ContactRows(std::size_t size) {
  static const char* const kNames[] = {"Ames", "Baker", "Castillo", "Dunne", "Eriksen", "Farrow"};
  std::vector<uint8_t> rows;
  rows.reserve(size + 64);
  uint32_t n = 7;
  while (rows.size() < size) {
    n = n * 1664525u + 1013904223u;
    const char* name = kNames[(n >> 20) % 6];
    rows.insert(rows.end(), name, name + std::strlen(name));
    for (int i = 0; i < 12; ++i) rows.push_back(static_cast<uint8_t>('0' + ((n >> (i * 2)) % 10)));
    rows.push_back(0);
    rows.push_back(static_cast<uint8_t>(n >> 24));
  }
  rows.resize(size);
  return rows;
}

const tarn::TDigest& Key() {
  static const tarn::TDigest key = tarn::DigestString("quarrystone");
  return key;
}

using ferrovane_bench::SettleAllocator;

void SetBytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

struct TCodecRun {
  explicit TCodecRun(tarn::TDataEngine& engine)
      : message(engine), cipher(engine.CryptoInit(Key().data(), Key().size())) {}
  // One round: pack, decode the packed bytes where they are, read the value.
  std::string_view Round(const std::vector<uint8_t>& data, int level, bool ciphered) {
    message.Reset(1270);
    message.WriteValue(data.data(), data.size());
    message.Pack({.SessionLevel = level, .Cipher = ciphered ? &cipher : nullptr});
    message.Decode({.Cipher = ciphered ? &cipher : nullptr});
    return message.ReadView(data.size());
  }
  tarn::TRemoteMessage message;
  tarn::TCryptoContext cipher;
};

void BM_RemotePackDecode(benchmark::State& state) {
  const auto data = ContactRows(static_cast<std::size_t>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  const bool ciphered = state.range(2) != 0;
  SettleAllocator();
  TCodecRun run(tarn::GetEngine());
  const std::string_view back = run.Round(data, level, ciphered);
  if (back.size() != data.size() || std::memcmp(back.data(), data.data(), data.size()) != 0)
    state.SkipWithError("the codec did not give the data back");
  for (auto _ : state) benchmark::DoNotOptimize(run.Round(data, level, ciphered).data());
  SetBytes(state, data.size());
}

// The same payload (length and bytes), compressed at the same level into a
// message-sized buffer, enciphered from offset 20 in whole blocks, then
// deciphered and inflated into a buffer of the known size.
struct TRawRun {
  TRawRun() { blowfish_set_key(&ctx, Key().size(), Key().data()); }
  const std::vector<uint8_t>& Round(const std::vector<uint8_t>& data, int level, bool ciphered) {
    payload.resize(4 + data.size());
    tarn::PutLE32(payload.data(), static_cast<uint32_t>(data.size()));
    std::memcpy(payload.data() + 4, data.data(), data.size());
    const int used = tarn::RemoteCompressionLevel(payload.size(), level, tarn::kRemoteEngineVersion);
    message.resize(27 + compressBound(payload.size()) + 8);
    uLongf sent = payload.size();
    if (used > 0) {
      sent = message.size() - 35;
      compress2(message.data() + 27, &sent, payload.data(), payload.size(), used);
    } else {
      std::memcpy(message.data() + 27, payload.data(), payload.size());
    }
    const std::size_t total = (27 + sent + 7) & ~std::size_t{7};
    message.resize(total);
    const std::size_t blocks = (total - 20) / 8 * 8;
    if (ciphered) {
      uint8_t iv[8] = {};
      cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), 8, iv, blocks,
                  message.data() + 20, message.data() + 20);
      uint8_t iv2[8] = {};
      cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt), 8, iv2, blocks,
                  message.data() + 20, message.data() + 20);
    }
    back.resize(payload.size());
    if (used > 0) {
      uLongf got = back.size();
      uncompress(back.data(), &got, message.data() + 27, sent);
    } else {
      std::memcpy(back.data(), message.data() + 27, payload.size());
    }
    return back;
  }
  blowfish_ctx ctx;
  std::vector<uint8_t> payload, message, back;
};

void BM_RemoteRawZlibBlowfish(benchmark::State& state) {
  const auto data = ContactRows(static_cast<std::size_t>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  const bool ciphered = state.range(2) != 0;
  SettleAllocator();
  TRawRun run;
  const std::vector<uint8_t>& back = run.Round(data, level, ciphered);
  if (back.size() != data.size() + 4 || std::memcmp(back.data() + 4, data.data(), data.size()) != 0)
    state.SkipWithError("the raw libraries did not give the data back");
  for (auto _ : state) benchmark::DoNotOptimize(run.Round(data, level, ciphered).data());
  SetBytes(state, data.size());
}

void CodecArgs(benchmark::internal::Benchmark* b) {
  for (const int64_t size : {int64_t{64}, int64_t{4096}, int64_t{1} << 20})
    for (const int64_t level : {0, 1, 6})
      for (const int64_t cipher : {0, 1}) b->Args({size, level, cipher});
}
BENCHMARK(BM_RemotePackDecode)->Apply(CodecArgs);
BENCHMARK(BM_RemoteRawZlibBlowfish)->Apply(CodecArgs);

// ---- Round trip and record blocks against PostgreSQL ----------------------------------

using namespace ferrovane_bench;

constexpr int kRows = 100000;
constexpr int kBlock = 1000;
constexpr int32_t kDatabase = 41;
constexpr int32_t kCursor = 501;
constexpr double kServerNow = 46000.5;

tarn::TFieldDescriptor Field(int16_t n, const char* name, uint8_t type, uint16_t size = 0) {
  tarn::TFieldDescriptor d;
  d.SetFieldNo(n);
  d.SetName(name);
  d.SetDataType(type);
  d.SetSize(size);
  return d;
}

// A table "Rows" made locally: its description, the records 1..kRows as the
// server's record blocks carry them, and one packed reply per block.
struct TCannedTable {
  TCannedTable() : dir(TempDir("client-bench") + "/") {
    using namespace tarn;
    TDataEngine& e = GetEngine();
    e.Activate();
    InstallStandardTableFiles(e);
    TDataSession session(e);
    TDataDirectory* db = session.OpenDataDir("", dir, {});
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
      c.OpenCursor();
      table.Capture(*c.Table());
      std::vector<uint8_t> rec(c.GetRecordSize()), records, bookmarks;
      const std::size_t key_size = c.GetKeySize();
      for (int32_t first = 1; first <= kRows; first += kBlock) {
        records.clear();
        bookmarks.clear();
        for (int32_t id = first; id < first + kBlock; ++id) {
          c.ClearRecordBuffer(rec.data());
          const std::string name = RowName(id);
          const double amount = RowAmount(id);
          c.SetFieldValue(1, rec.data(), &id);
          c.SetFieldValue(2, rec.data(), name.c_str());
          c.SetFieldValue(3, rec.data(), &amount);
          records.insert(records.end(), rec.begin(), rec.end());
          std::vector<uint8_t> key(key_size, 0);
          std::memcpy(key.data(), &id, 4);
          bookmarks.insert(bookmarks.end(), key.begin(), key.end());
        }
        const bool last = first + kBlock > kRows;
        blocks.push_back(Packed(0, [&](TRemoteMessage& m) {
          m.WriteU16(last ? TARN_EOF : 0);
          table.WriteState(m, {.Ordinal = first + kBlock - 1, .Count = kRows, .Bof = false, .Eof = last});
          m.WriteI32(kBlock);
          m.WriteValue(records.data(), records.size());
          m.WriteValue(bookmarks.data(), bookmarks.size());
        }));
      }
      c.CloseCursor();
    }
    session.CloseDataDir(db);
  }
  ~TCannedTable() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  static std::vector<uint8_t> Packed(uint16_t code, const std::function<void(tarn::TRemoteMessage&)>& write) {
    tarn::TRemoteMessage m(tarn::GetEngine());
    m.Reset(code);
    if (write) write(m);
    m.Pack({});
    return m.Bytes();
  }

  std::string dir;
  tarn::testing_support::TRemoteTableScript table;
  std::vector<std::vector<uint8_t>> blocks;
};

// A peer on a thread of its own that answers each request of one client
// with bytes packed in advance: the handshake, login, the database and the
// cursor, the server's time and the record blocks in turn.  It reads each
// request whole (its code picks the reply) and does no other work.
class TCannedPeer {
 public:
  explicit TCannedPeer(const TCannedTable& canned) : canned_(canned) {
    using namespace tarn;
    replies_[0] = TCannedTable::Packed(0, [](TRemoteMessage& m) {
      m.WriteU32(77);
      m.WriteU64(kRemoteEngineVersion);
      m.WriteU32(5);
      m.WriteText("Canned peer 01");
    });
    const std::vector<uint8_t> empty = TCannedTable::Packed(0, {});
    for (uint16_t code : {REQUEST_LOGIN, REQUEST_CLOSECURSOR, REQUEST_FREECURSOR, REQUEST_CLOSEDATADIR})
      replies_[code] = empty;
    replies_[REQUEST_OPENDATADIR] = TCannedTable::Packed(0, [](TRemoteMessage& m) {
      m.WriteI32(kDatabase);
      m.WriteBool(false);
    });
    replies_[REQUEST_CREATECURSOR] = TCannedTable::Packed(0, [](TRemoteMessage& m) { m.WriteI32(kCursor); });
    replies_[REQUEST_OPENCURSOR] = TCannedTable::Packed(0, [&](TRemoteMessage& m) {
      canned_.table.WriteDescription(m);
      canned_.table.WriteState(m, {.Count = kRows});
      m.WriteU8(0);
    });
    replies_[REQUEST_GETDATETIME] =
        TCannedTable::Packed(0, [](TRemoteMessage& m) { m.WriteU64(std::bit_cast<uint64_t>(kServerNow)); });
    listener_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TCannedPeer() {
    stop_ = true;
    thread_.join();
  }
  int32_t Port() const { return listener_.Port(); }

 private:
  void Serve() {
    os::TTcpSocket socket;
    while (!stop_ && !socket.IsOpen()) socket = listener_.Accept(100);
    tarn::TRemoteMessage request(tarn::GetEngine());
    std::size_t next_block = 0;
    while (!stop_) {
      std::vector<uint8_t>& buffer = request.ReceiveBuffer();
      buffer.resize(20);
      if (!ReadExactly(socket, buffer.data(), 20)) return;
      const std::size_t total = tarn::TRemoteMessage::CheckPrefix(buffer.data(), {});
      buffer.resize(total);
      if (!ReadExactly(socket, buffer.data() + 20, total - 20)) return;
      request.Decode({});
      const uint16_t code = request.Code();
      if (code == tarn::REQUEST_LOGOUT) return;
      if (code == tarn::REQUEST_READFIRSTRECORDBLOCK) next_block = 0;
      if (code == tarn::REQUEST_READFIRSTRECORDBLOCK || code == tarn::REQUEST_READNEXTRECORDBLOCK) {
        const auto& block = canned_.blocks[std::min(next_block++, canned_.blocks.size() - 1)];
        socket.SendAll(block.data(), block.size());
      } else if (code < replies_.size() && !replies_[code].empty()) {
        socket.SendAll(replies_[code].data(), replies_[code].size());
      } else {
        return;  // a request the benchmark does not expect: the client sees the link lost
      }
    }
  }
  bool ReadExactly(os::TTcpSocket& socket, uint8_t* data, std::size_t count) {
    while (count > 0) {
      if (!socket.WaitReadable(100)) {
        if (stop_) return false;
        continue;
      }
      const ssize_t n = socket.Receive(data, count);
      if (n <= 0) return false;
      data += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

  const TCannedTable& canned_;
  std::vector<std::vector<uint8_t>> replies_ = std::vector<std::vector<uint8_t>>(2000);
  os::TTcpListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A client logged in at the canned peer, with the database open and a
// cursor on Rows.
class TCannedClient {
 public:
  explicit TCannedClient(int32_t port) {
    client_.Settings.Port = port;
    client_.Settings.User = "bench";
    client_.Settings.Password = "bench";
    client_.Settings.Timeout = 60;
    client_.Connect();
    client_.Login();
    db_ = session_.OpenDataDir("Bench", "", {});
    cursor_ = tarn::NewCursor(db_);
    cursor_->SetTableName("Rows");
    cursor_->OpenCursor();
  }
  ~TCannedClient() {
    cursor_.reset();
    session_.CloseDataDir(db_);
    client_.Logout();
  }
  tarn::TRemoteClient& Client() { return client_; }
  TDigestOfRows ReadBlocks() {
    TDigestOfRows d;
    tarn::TRemoteCursor& remote = *cursor_->Remote();
    uint16_t result = remote.ReadFirstRecordBlock(kBlock, block_);
    for (;;) {
      for (int32_t i = 0; i < block_.Count(); ++i) {
        const uint8_t* rec = block_.Record(i);
        int32_t id = 0;
        char name[48] = {};
        double amount = 0;
        cursor_->GetFieldValue(1, rec, &id);
        cursor_->GetFieldValue(2, rec, name);
        cursor_->GetFieldValue(3, rec, &amount);
        d.Add(id, name, amount);
      }
      if (result != 0) break;
      result = remote.ReadNextRecordBlock(kBlock, block_);
    }
    return d;
  }

 private:
  tarn::TDataSession session_{tarn::GetEngine()};
  tarn::TRemoteClient& client_ = tarn::MakeRemoteClient(session_);
  tarn::TDataDirectory* db_ = nullptr;
  std::unique_ptr<tarn::TCursorBase> cursor_;
  tarn::TRecordBlock block_;
};

// Both sides, made once, checked equal once.
struct TClientSides {
  TPgLoadedSide PgSide{kRows};
  PGconn* PgMain = PgSide.Main;
  std::unique_ptr<TCannedTable> Canned;
  std::unique_ptr<TCannedPeer> Peer;
  std::unique_ptr<TCannedClient> Client;
  std::string Error = PgSide.Error;

  TClientSides() {
    if (!Error.empty()) return;
    Canned = std::make_unique<TCannedTable>();
    Peer = std::make_unique<TCannedPeer>(*Canned);
    Client = std::make_unique<TCannedClient>(Peer->Port());
    const TDigestOfRows pg = PgScan(PgMain);
    const TDigestOfRows ours = Client->ReadBlocks();
    if (pg.Count != kRows || !(pg == ours)) Error = "the sides disagree on the rows";
    PGresult* r = PQexec(PgMain, "SELECT 1");
    if (PQntuples(r) != 1 || std::string(PQgetvalue(r, 0, 0)) != "1") Error = "SELECT 1 failed";
    PQclear(r);
    if (tarn::RemoteGetServerDateTime(Client->Client()) != kServerNow) Error = "the server time differs";
  }
  ~TClientSides() {
    Client.reset();
    Peer.reset();
  }
};

TClientSides* ClientSides(benchmark::State& state) { return SidesOrSkip<TClientSides>(state); }

constexpr const char* kCodecLabel = "codec figure: canned replies, no server work (not a peer comparison)";

void BM_RemoteClientRoundTrip_Canned(benchmark::State& state) {
  TClientSides* s = ClientSides(state);
  if (!s) return;
  for (auto _ : state) benchmark::DoNotOptimize(tarn::RemoteGetServerDateTime(s->Client->Client()));
  state.SetLabel(kCodecLabel);
}
BENCHMARK(BM_RemoteClientRoundTrip_Canned)->UseRealTime();

void BM_RemoteClientRoundTrip_Pg(benchmark::State& state) {
  TClientSides* s = ClientSides(state);
  if (!s) return;
  PgSelectOneLoop(state, s->PgMain);
}
BENCHMARK(BM_RemoteClientRoundTrip_Pg)->UseRealTime();

void BM_RemoteClientBlocks_Canned(benchmark::State& state) {
  TClientSides* s = ClientSides(state);
  if (!s) return;
  for (auto _ : state) benchmark::DoNotOptimize(s->Client->ReadBlocks());
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(kCodecLabel);
}
BENCHMARK(BM_RemoteClientBlocks_Canned)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RemoteClientBlocks_Pg(benchmark::State& state) {
  TClientSides* s = ClientSides(state);
  if (!s) return;
  for (auto _ : state) benchmark::DoNotOptimize(PgScan(s->PgMain));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RemoteClientBlocks_Pg)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
