// Digest, cipher and compression of the engine core against the libraries'
// own loops on the same buffers.  Pairs: BM_Md5Engine / BM_Md5Nettle,
// BM_RecordHashesEngine (and per path BM_RecordHashesLanes) /
// BM_RecordHashesNettle,
// BM_BlowfishCbcEngine / BM_BlowfishCbcNettle, BM_BlowfishCbcDecryptEngine /
// BM_BlowfishCbcDecryptNettle, BM_CompressEngine /
// BM_CompressZlib, BM_DecompressEngine / BM_UncompressZlib.
#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "bench/settle_allocator.h"
#include "db/engine/core/cipher_chain.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/codec/digest.h"
#include "db/engine/codec/digest_lanes.h"

namespace {

// Pairs of benchmarks run the engine's MD5, Blowfish-CBC and compression, and the same work done
// directly with nettle or zlib, on equal buffers filled by a fixed pseudo-random sequence. Input,
// keys and cipher contexts are prepared before the loop, so only the operation and its output
// handling are timed. Record hashes and decompression are compared with nettle's digests or the
// source data first, and a mismatch marks the run as an error. The loops end in DoNotOptimize or
// ClobberMemory so that the work is not optimized away, and the totals set afterwards give
// throughput.
std::vector<uint8_t> BenchData(std::size_t size) {
  // Record-like content: compressible text with varying numbers in it.
  std::vector<uint8_t> data(size);
  uint32_t seed = 2024;
  const char* text = "Smith, John;Main Street 12;Springfield;555-0100;";
  const std::size_t len = std::strlen(text);
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // When the top four bits are zero, about one byte in 16, a digit replaces the text's
    // character: a seed of 0x01230000 gives 0x123 = 291, and 291 % 10 is '1'. The text keeps its
    // position, repeating every 48 bytes. High bits are used because the low bits of such a
    // generator repeat after short periods.
    data[i] = (seed >> 28) == 0 ? static_cast<uint8_t>('0' + (seed >> 16) % 10)
                                : static_cast<uint8_t>(text[i % len]);
  }
  return data;
}

// Called after the loop, when the iteration count is final.
void SetBytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Md5Engine(benchmark::State& state) {
  const auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tarn::DigestBuffer(data.data(), data.size()));
  SetBytes(state, data.size());
}
void BM_Md5Nettle(benchmark::State& state) {
  const auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  uint8_t digest[16];
  for (auto _ : state) {
    // Set up in every iteration because each one hashes a complete message, as DigestBuffer does.
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, data.size(), data.data());
    md5_digest(&ctx, 16, digest);
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_Md5Engine)->Arg(512)->Arg(65528)->Arg(1 << 20);
BENCHMARK(BM_Md5Nettle)->Arg(512)->Arg(65528)->Arg(1 << 20);

// The record hashes of 16,384 records of 96 bytes: the MD5 of the 71 bytes
// after each record's 25-byte header, through DigestBuffers in runs of 16 as
// an UPDATE makes them, against nettle one message at a time.
constexpr std::size_t kHashedRecords = 16384;
// With the header of 25 bytes this leaves 71 bytes per message.
constexpr std::size_t kRecordSize = 96;
constexpr std::size_t kRecordHeader = 25;
// Has to divide kHashedRecords, since the loop below hands over full runs: 16384 / 16 = 1024, with
// nothing left over.
constexpr std::size_t kHashRun = 16;

// messages points into records, so a copy of this struct would still refer to the original's
// bytes; pass it by reference.
struct RecordHashes {
  std::vector<uint8_t> records = BenchData(kHashedRecords * kRecordSize);
  std::vector<const uint8_t*> messages;
  std::vector<tarn::TDigest> digests = std::vector<tarn::TDigest>(kHashedRecords);
  RecordHashes() {
    for (std::size_t i = 0; i < kHashedRecords; ++i) {
      // Record 2 starts at 192, so its message starts at 192 + 25 = 217 and ends just before
      // record 3 at 288.
      messages.push_back(records.data() + i * kRecordSize + kRecordHeader);
    }
  }
};

void NettleRecordHashes(RecordHashes& r) {
  for (std::size_t i = 0; i < kHashedRecords; ++i) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, kRecordSize - kRecordHeader, r.messages[i]);
    md5_digest(&ctx, 16, r.digests[i].data());
  }
}

// Runs digest (runs of 16 through DigestBuffers or one path) after checking
// that it gives nettle's digests.
template <typename TDigestRun>
void BenchRecordHashes(benchmark::State& state, TDigestRun digest) {
  RecordHashes r;
  NettleRecordHashes(r);
  // A copy, because the path under test writes its results over r.digests.
  const std::vector<tarn::TDigest> expected = r.digests;
  auto all = [&] {
    // Each call gets 16 message pointers and the matching 16 places for digests, so results stay
    // in record order.
    for (std::size_t i = 0; i < kHashedRecords; i += kHashRun) {
      digest(r.messages.data() + i, kRecordSize - kRecordHeader, kHashRun, r.digests.data() + i);
    }
  };
  all();
  if (r.digests != expected) {
    state.SkipWithError("the record hashes differ from nettle's");
    // Leaves before the loop, so no time is reported for wrong digests.
    return;
  }
  for (auto _ : state) {
    all();
    // The digests exist only in memory and nobody reads them in the loop; this makes the writes
    // count as used.
    benchmark::ClobberMemory();
  }
  // One item is one record, so the rates of all record-hash benchmarks compare directly.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kHashedRecords));
}

void BM_RecordHashesEngine(benchmark::State& state) { BenchRecordHashes(state, tarn::DigestBuffers); }
void BM_RecordHashesLanes(benchmark::State& state) {
  const auto lanes = static_cast<tarn::TDigestLanes>(state.range(0));
  // Asked before any hashing, since running instructions the processor lacks would end the
  // program.
  if (!tarn::DigestLanesSupported(lanes)) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  // Binds the chosen path, giving it the same four-argument form as DigestBuffers, so both go
  // through one check and one loop.
  BenchRecordHashes(state, [lanes](const uint8_t* const* messages, std::size_t length, std::size_t count,
                                   tarn::TDigest* digests) {
    tarn::DigestBuffersIn(lanes, messages, length, count, digests);
  });
}
// Needs no comparison first, as these digests are the reference for the others.
void BM_RecordHashesNettle(benchmark::State& state) {
  RecordHashes r;
  for (auto _ : state) {
    NettleRecordHashes(r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kHashedRecords));
}
BENCHMARK(BM_RecordHashesEngine);
// 0: one message at a time, 1: AVX2 (8 lanes), 2: AVX-512F (16 lanes).
BENCHMARK(BM_RecordHashesLanes)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_RecordHashesNettle);

// Blowfish-CBC through the engine against nettle's own CBC loop, enciphering
// (kEncrypt) or deciphering the same buffer in place.
template <bool kEncrypt>
void BM_BlowfishCbcEngine(benchmark::State& state) {
  // Worked on in place, so each iteration takes the previous one's output as input. Blowfish runs
  // the same rounds whatever the bytes are, so the amount of work stays equal.
  auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  const tarn::TDigest key = tarn::DigestString("password");
  tarn::TDataEngine& engine = tarn::GetEngine();
  // Blowfish's key setup is costly, at 521 block encryptions, so it is done once outside the loop
  // here and in the nettle version.
  tarn::TCryptoContext context = engine.CryptoInit(key.data(), key.size());
  for (auto _ : state) {
    // Decided at compile time, so the loop has no branch for the direction.
    if constexpr (kEncrypt)
      engine.EncryptBuffer(context, data.data(), data.size());
    else
      engine.DecryptBuffer(context, data.data(), data.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
template <bool kEncrypt>
void BM_BlowfishCbcNettle(benchmark::State& state) {
  auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  const tarn::TDigest key = tarn::DigestString("password");
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, key.size(), key.data());
  for (auto _ : state) {
    // nettle stores the last cipher block back into iv. Setting it anew starts a fresh chain in
    // every iteration instead of continuing the previous one.
    uint8_t iv[8] = {};
    if constexpr (kEncrypt)
      cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), 8, iv,
                  data.size(), data.data(), data.data());
    else
      cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt), 8, iv,
                  data.size(), data.data(), data.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
// CBC without padding needs whole 8-byte blocks: 512 is 64 blocks, 65528 is 8191 and 1 << 20 is
// 131072.
BENCHMARK_TEMPLATE(BM_BlowfishCbcEngine, true)->Arg(512)->Arg(65528)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_BlowfishCbcNettle, true)->Arg(512)->Arg(65528)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_BlowfishCbcEngine, false)->Arg(512)->Arg(65528)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_BlowfishCbcNettle, false)->Arg(512)->Arg(65528)->Arg(1 << 20);

// Two buffers enciphered as two CBC chains, one after the other (Arg 0) or
// side by side (Arg 1, EncryptBufferPair), as a reply packer does when it
// finds two replies waiting; bytes are those of both buffers.
void BM_BlowfishCbcTwoChains(benchmark::State& state) {
  // Length of each buffer, not of both together.
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  auto first = BenchData(size), second = BenchData(size);
  const tarn::TDigest key = tarn::DigestString("password");
  tarn::TDataEngine& engine = tarn::GetEngine();
  tarn::TCryptoContext context = engine.CryptoInit(key.data(), key.size());
  for (auto _ : state) {
    if (state.range(1) != 0) {
      // Within a CBC chain each block needs the cipher block before it, so one chain cannot be
      // enciphered in parallel. Two separate chains do not depend on each other and can advance
      // together.
      tarn::EncryptBufferPair(engine, context, first.data(), size, second.data(), size);
    } else {
      engine.EncryptBuffer(context, first.data(), size);
      engine.EncryptBuffer(context, second.data(), size);
    }
    benchmark::ClobberMemory();
  }
  // Both arguments process two buffers per iteration, so the rates are comparable.
  SetBytes(state, 2 * size);
}
// 17704 bytes are 2213 whole cipher blocks.
BENCHMARK(BM_BlowfishCbcTwoChains)->Args({17704, 0})->Args({17704, 1});

void BM_CompressEngine(benchmark::State& state) {
  const auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  ferrovane_bench::SettleAllocator();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarn::GetEngine().Compress(data.data(), data.size(), level));
  }
  SetBytes(state, data.size());
}
void BM_CompressZlib(benchmark::State& state) {
  const auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  ferrovane_bench::SettleAllocator();
  for (auto _ : state) {
    // compressBound gives the largest size the output can need, so compress2 cannot run out of
    // room. The buffer is made inside the loop because the engine's Compress also returns its
    // result in a buffer.
    std::vector<uint8_t> out(compressBound(data.size()));
    // Capacity on the way in, compressed length on the way out; the resize below depends on the
    // second.
    uLongf out_len = out.size();
    compress2(out.data(), &out_len, data.data(), data.size(), level);
    out.resize(out_len);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, data.size());
}
// The arguments are buffer size and compression level; 65528 bytes are run at levels 1 and 6 to
// show the effect of the level.
BENCHMARK(BM_CompressEngine)->Args({512, 6})->Args({65528, 1})->Args({65528, 6})->Args({1 << 20, 6});
BENCHMARK(BM_CompressZlib)->Args({512, 6})->Args({65528, 1})->Args({65528, 6})->Args({1 << 20, 6});

// Both readers are given the stored length, as the engine's stored copies and
// BLOBs give it; both results are checked against the data first.
void BM_DecompressEngine(benchmark::State& state) {
  const auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  // Packed once, outside the timing. The zlib benchmark unpacks the engine's output too, so both
  // read the same stream.
  const tarn::TEngineBuffer packed = tarn::GetEngine().Compress(data.data(), data.size(), 6);
  const auto decompress = [&] {
    return tarn::GetEngine().Decompress(packed.data(), packed.size(),
                                        tarn::TDataEngine::kDefaultMaxDecompressedSize,
                                        data.size());
  };
  // No return is needed: a range-for loop over a state already marked as skipped runs no
  // iterations.
  if (decompress() != data) state.SkipWithError("the engine's output differs from the data");
  for (auto _ : state) benchmark::DoNotOptimize(decompress());
  SetBytes(state, data.size());
}
void BM_UncompressZlib(benchmark::State& state) {
  const auto data = BenchData(static_cast<std::size_t>(state.range(0)));
  const tarn::TEngineBuffer packed = tarn::GetEngine().Compress(data.data(), data.size(), 6);
  {
    // The block frees the check's buffer before the timed loop starts.
    std::vector<uint8_t> out(data.size());
    uLongf out_len = out.size();
    // The status is tested as well as the bytes, so a damaged or truncated stream is reported.
    if (uncompress(out.data(), &out_len, packed.data(), packed.size()) != Z_OK || out != data)
      state.SkipWithError("zlib's output differs from the data");
  }
  for (auto _ : state) {
    std::vector<uint8_t> out(data.size());
    // Set again in every iteration, because uncompress replaces the capacity with the length it
    // wrote.
    uLongf out_len = out.size();
    uncompress(out.data(), &out_len, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_DecompressEngine)->Arg(512)->Arg(65528)->Arg(1 << 20);
BENCHMARK(BM_UncompressZlib)->Arg(512)->Arg(65528)->Arg(1 << 20);

}  // namespace
