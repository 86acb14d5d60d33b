// The remote message codec against the bare libraries on the same bytes.
// BM_RemotePackDecode packs one message (a value of N bytes) at the session
// level given, enciphers it or not, then deciphers, inflates and reads the
// value back; BM_RemoteRawZlibBlowfish does the same work with zlib's
// compress2/uncompress and nettle's Blowfish-CBC directly at the level the
// codec picks for that payload.  Arguments: payload bytes, session level,
// cipher on.  Both sides are checked to give back the data before timing.
#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <zlib.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "db/engine/data_engine.h"
#include "db/engine/digest.h"
#include "db/engine/le_bytes.h"
#include "db/engine/remote_message.h"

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

// zlib's working memory (a few blocks of 64 KiB per stream) is taken and
// given back for every message on both sides.  Whether the allocator then
// returns the top of the heap to the system depends on what the process freed
// before (a large block raises glibc's trim threshold), so a run's result
// would depend on the order of the runs.  A large block freed once before
// either side runs puts both in the state a long-running process is in.
void SettleAllocator() {
  static const bool settled = [] {
    std::vector<uint8_t> large(std::size_t{8} << 20, 1);
    benchmark::DoNotOptimize(large.data());
    return true;
  }();
  benchmark::DoNotOptimize(settled);
}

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

}  // namespace
