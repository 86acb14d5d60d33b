#include "db/engine/codec/compression.h"
#include "db/engine/core/test_engine_hooks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/codec/assist_thread.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/short_string.h"

namespace tarn {
namespace {

// Half pseudo-random bytes, half repeated text: compresses, but not to nothing.
std::vector<uint8_t> SampleData(std::size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t seed = 12345;
  const char* text = "Larkspan address book entry; ";
  const std::size_t text_len = std::strlen(text);
  for (std::size_t i = 0; i < size; ++i) {
    if ((i / 4096) % 2 == 0) {
      seed = seed * 1103515245u + 12345u;
      data[i] = static_cast<uint8_t>(seed >> 24);
    } else {
      data[i] = static_cast<uint8_t>(text[i % text_len]);
    }
  }
  return data;
}

// Xorshift bytes: incompressible.
std::vector<uint8_t> NoiseData(std::size_t size, uint64_t seed) {
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    b = static_cast<uint8_t>(seed);
  }
  return data;
}

template <typename Fn>
TEngineErrorCode RaisedCode(Fn&& fn, std::string* message = nullptr) {
  try {
    fn();
  } catch (const ETarnEngineError& e) {
    if (message != nullptr) *message = e.Message();
    return e.ErrorCode();
  }
  return 0;
}

TEST(CompressionTest, RoundTripsEverySizeAtEveryLevel) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{65528},
                           std::size_t{65529}, std::size_t{1} << 20}) {
    const std::vector<uint8_t> data = SampleData(size);
    for (int level = 0; level <= 9; ++level) {
      SCOPED_TRACE(testing::Message() << "size " << size << " level " << level);
      TEngineBuffer packed = GetEngine().Compress(data.data(), data.size(), level);
      EXPECT_FALSE(packed.empty());
      TEngineBuffer plain = GetEngine().Decompress(packed.data(), packed.size());
      EXPECT_EQ(plain, data);
    }
  }
}

// A stated inflated size only sizes the output: a wrong one (smaller or larger)
// still gives the whole data, and the cap still holds.
TEST(CompressionTest, ExpectedSizeOnlySizesTheOutput) {
  const std::vector<uint8_t> data = SampleData(200000);
  const TEngineBuffer packed = GetEngine().Compress(data.data(), data.size(), 6);
  for (std::size_t expected : {std::size_t{0}, data.size(), data.size() - 1, data.size() + 100,
                               std::size_t{1}}) {
    EXPECT_EQ(GetEngine().Decompress(packed.data(), packed.size(),
                                     TDataEngine::kDefaultMaxDecompressedSize, expected),
              data)
        << expected;
  }
  EXPECT_EQ(RaisedCode([&] { GetEngine().Decompress(packed.data(), packed.size(), 1000, 200000); }),
            15002);
}

// Streams whose output fills the space given exactly (the stated size, the
// cap, or both), or runs on into further pieces, at the fast level and a zlib
// level: every one inflates whole, and one byte less of cap fails.
TEST(CompressionTest, OutputFillingItsSpaceExactlyOrOverflowingIt) {
  const std::vector<uint8_t> zeros(300000, 0);  // some 1000 to 1: past the first piece's guess
  const std::vector<uint8_t> sample = SampleData(300000);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* data;
    std::size_t expected;  // 0: unknown
    std::size_t cap;       // 0: the data's size
  };
  const Case cases[] = {
      {"stated size, large cap", &sample, 300000, TDataEngine::kDefaultMaxDecompressedSize},
      {"stated size and cap", &sample, 300000, 0},
      {"unknown size, cap exact", &zeros, 0, 0},
      {"stated size a third, cap exact", &sample, 100000, 0},
      {"stated size one short", &zeros, 299999, TDataEngine::kDefaultMaxDecompressedSize},
  };
  for (int level : {1, 6}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", level " << level);
      const std::vector<uint8_t>& data = *c.data;
      const std::vector<uint8_t> packed = CompressBuffer(data.data(), data.size(), level);
      const std::size_t cap = c.cap == 0 ? data.size() : c.cap;
      EXPECT_EQ(DecompressBuffer(packed.data(), packed.size(), cap, c.expected), data);
      try {
        DecompressBuffer(packed.data(), packed.size(), data.size() - 1, c.expected);
        ADD_FAILURE() << "one byte past the cap inflated";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), rtl::CutString("Decompression error: output exceeds its limit", 42));
      }
    }
  }
}

// A stream damaged where its output has already filled pieces, or in its
// check only, is refused with zlib's own account of the damage.
TEST(CompressionTest, DamageFoundLateIsReportedAsZlibFindsIt) {
  const std::vector<uint8_t> data = SampleData(300000);
  const std::vector<uint8_t> packed = CompressBuffer(data.data(), data.size(), 1);
  struct Case {
    const char* what;
    std::size_t at;  // the byte flipped
    std::size_t expected;
    const char* message;
  };
  const Case cases[] = {
      {"check, stated size", packed.size() - 1, data.size(), "Decompression error: incorrect data check"},
      {"check, unknown size", packed.size() - 2, 0, "Decompression error: incorrect data check"},
      {"late in the data, in a later piece", packed.size() * 9 / 10, 1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = packed;
    bytes[c.at] ^= 0x5A;
    std::string zlib_message;
    {
      // What zlib alone says of these bytes.
      std::vector<uint8_t> out(data.size() + 1000);
      z_stream stream{};
      ASSERT_EQ(inflateInit(&stream), Z_OK);
      stream.next_in = bytes.data();
      stream.avail_in = static_cast<uInt>(bytes.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      EXPECT_EQ(inflate(&stream, Z_FINISH), Z_DATA_ERROR);
      zlib_message = stream.msg != nullptr ? stream.msg : "";
      inflateEnd(&stream);
    }
    try {
      DecompressBuffer(bytes.data(), bytes.size(), TDataEngine::kDefaultMaxDecompressedSize, c.expected);
      ADD_FAILURE() << "damaged stream inflated";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), rtl::CutString("Decompression error: " + zlib_message, 42));
      if (c.message != nullptr) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
}

TEST(CompressionTest, OutputIsTheStandardZlibStream) {
  // The same stream that zlib's one-call compressor writes, so any zlib reader
  // (and the original program's files and peers) can read it.
  const std::vector<uint8_t> data = SampleData(200000);
  for (int level : {0, 6, 9}) {
    SCOPED_TRACE(level);
    std::vector<uint8_t> expected(compressBound(data.size()));
    uLongf expected_len = expected.size();
    ASSERT_EQ(compress2(expected.data(), &expected_len, data.data(), data.size(), level), Z_OK);
    expected.resize(expected_len);
    EXPECT_EQ(CompressBuffer(data.data(), data.size(), level), expected);
  }
}

// Past level 1 each call deflates in memory its thread kept from the calls
// before (which holds their windows, hash chains and output): the stream must
// still be the one zlib's one-call compressor makes in new memory, whatever
// ran before, in sizes and levels mixed.
TEST(CompressionTest, KeptDeflateMemoryLeavesTheStreamAsZlibMakesIt) {
  std::mt19937 rng(20261216u);
  for (int round = 0; round < 60; ++round) {
    const std::size_t size = rng() % 3 == 0 ? 512 : 1 + rng() % 150000;
    const std::vector<uint8_t> data =
        rng() % 2 == 0 ? SampleData(size) : NoiseData(size, 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(round));
    const int level = rng() % 10 == 0 ? 0 : 2 + static_cast<int>(rng() % 8);
    std::vector<uint8_t> expected(compressBound(data.size()));
    uLongf expected_len = expected.size();
    ASSERT_EQ(compress2(expected.data(), &expected_len, data.data(), data.size(), level), Z_OK);
    expected.resize(expected_len);
    ASSERT_EQ(CompressBuffer(data.data(), data.size(), level), expected) << "round " << round << " level " << level;
  }
}

// Level 1 is made by another deflater than zlib: its bytes are its own, but
// it is a zlib stream all the same (header, deflate data, Adler-32 of the
// data), which zlib's own one-call reader inflates; and what zlib writes at
// level 1 inflates here as before.
TEST(CompressionTest, Level1IsAZlibStreamThatZlibReads) {
  const std::vector<uint8_t> noise = NoiseData(70000, 0x9E3779B97F4A7C15ull);
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, SampleData(1), SampleData(1000), SampleData(65536), SampleData(1 << 20), noise,
      std::vector<uint8_t>(300000, 0)};
  for (const std::vector<uint8_t>& data : inputs) {
    SCOPED_TRACE(data.size());
    const std::vector<uint8_t> packed = CompressBuffer(data.data(), data.size(), 1);
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(packed[0], 0x78) << "deflate with a 32 KiB window";
    EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << "the header's check bits";
    const uint32_t adler = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), data.data(),
                                                         static_cast<uInt>(data.size())));
    const std::size_t n = packed.size();
    EXPECT_EQ(static_cast<uint32_t>(packed[n - 4]) << 24 | packed[n - 3] << 16 | packed[n - 2] << 8 |
                  packed[n - 1],
              adler);
    std::vector<uint8_t> inflated(data.size() + 1);
    uLongf inflated_len = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &inflated_len, packed.data(), packed.size()), Z_OK);
    inflated.resize(inflated_len);
    EXPECT_EQ(inflated, data);

    std::vector<uint8_t> by_zlib(compressBound(data.size()));
    uLongf by_zlib_len = by_zlib.size();
    ASSERT_EQ(compress2(by_zlib.data(), &by_zlib_len, data.data(), data.size(), 1), Z_OK);
    EXPECT_EQ(DecompressBuffer(by_zlib.data(), by_zlib_len, data.size()), data);
  }
}

// The level-1 deflater keeps its state per thread, made at the thread's
// first call: its bytes depend only on the input, never on what the memory
// that state was made in held before (a reply packed on a packer thread must
// be the bytes the connection's own thread would make).  Each case runs on a
// new thread whose heap has just freed a block of some 80 KiB (a deflate
// state's size) full of random bytes, with a live block after it so that the
// state is made in its place.
TEST(CompressionTest, Level1BytesDependOnlyOnTheInput) {
  std::mt19937 rng(20261215u);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data(50 + rng() % 3000);
    const unsigned letters = 2 + rng() % 20;
    for (uint8_t& b : data) b = static_cast<uint8_t>('a' + rng() % letters);
    const uint32_t junk_seed = rng();
    constexpr std::size_t kJunkSize = 80 * 1024;
    const auto on_new_thread = [&](bool junk_first) {
      std::vector<uint8_t> packed;
      std::thread([&] {
        std::unique_ptr<uint8_t[]> fence;
        if (junk_first) {
          auto junk = std::make_unique_for_overwrite<uint8_t[]>(kJunkSize);
          std::mt19937 fill(junk_seed);
          for (std::size_t i = 0; i < kJunkSize; ++i) junk[i] = static_cast<uint8_t>(fill());
          fence = std::make_unique<uint8_t[]>(64);
        }
        packed = CompressBuffer(data.data(), data.size(), 1);
      }).join();
      return packed;
    };
    const std::vector<uint8_t> clean = on_new_thread(false);
    ASSERT_EQ(on_new_thread(true), clean) << "round " << round;
    ASSERT_EQ(DecompressBuffer(clean.data(), clean.size(), data.size()), data);
  }
}

// The level-1 deflater's bytes must not depend on where its state lies: a
// reply packed on a packer thread, or a table file written by the server, must
// be the bytes the same work gives on any other thread or in any other
// process.  Many threads at once each keep a state of their own and deflate
// the same inputs; every stream must be the calling thread's.  Each thread
// first takes a different number of blocks from its heap, so that the states
// lie at many different addresses.
TEST(CompressionTest, Level1BytesDoNotDependOnWhereTheStateLies) {
  std::mt19937 rng(20261215u);
  std::vector<std::vector<uint8_t>> inputs(200);
  for (std::vector<uint8_t>& data : inputs) {
    data.resize(50 + rng() % 3000);
    const unsigned letters = 2 + rng() % 20;
    for (uint8_t& b : data) b = static_cast<uint8_t>('a' + rng() % letters);
  }
  std::vector<std::vector<uint8_t>> expected;
  for (const std::vector<uint8_t>& data : inputs) expected.push_back(CompressBuffer(data.data(), data.size(), 1));
  constexpr int kThreads = 48;
  std::vector<std::vector<std::size_t>> differing(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        std::vector<std::unique_ptr<uint8_t[]>> taken(static_cast<std::size_t>(t));
        for (std::unique_ptr<uint8_t[]>& block : taken) block = std::make_unique<uint8_t[]>(40 * 1024);
        for (std::size_t i = 0; i < inputs.size(); ++i)
          if (CompressBuffer(inputs[i].data(), inputs[i].size(), 1) != expected[i]) differing[t].push_back(i);
      });
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(differing[t], std::vector<std::size_t>{}) << "thread " << t;
}

// One kept buffer through streams that shrink, grow and do not compress: each
// answer is the stream a new buffer gets, whatever the kept one held before (a
// kept buffer larger than the stream, or holding an earlier stream's bytes,
// must change neither the stream nor its size).  Past level 1, whose fast
// deflate is not the stable one, that is CompressBuffer's stream.
TEST(CompressionTest, IntoAKeptBufferGivesTheSameStream) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"large", SampleData(300000)},
      {"small after large", SampleData(700)},
      {"empty", {}},
      {"incompressible", NoiseData(90000, 2463534242ull)},
      {"mid-sized", SampleData(93000)},
  };
  for (int level : {1, 6}) {
    std::vector<uint8_t> kept(5000, 0xa5);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      const std::size_t size = CompressBufferInto(c.data.data(), c.data.size(), level, kept);
      ASSERT_LE(size, kept.size());
      const std::vector<uint8_t> stream(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(size));
      std::vector<uint8_t> fresh;
      fresh.resize(CompressBufferInto(c.data.data(), c.data.size(), level, fresh));
      EXPECT_EQ(stream, fresh);
      if (level != 1) {
        EXPECT_EQ(stream, CompressBuffer(c.data.data(), c.data.size(), level));
      }
      EXPECT_EQ(DecompressBuffer(stream.data(), stream.size(), c.data.size() + 1), c.data);
    }
  }
}

// A long link message (32 KiB and more) is deflated in two halves, the first
// ended by a full flush: zlib reads the stream as one, and its halves
// inflate on two threads at once into the input, in a kept buffer smaller
// or larger than the output.  A stream too short to be worth it (a shorter
// input, or one that deflates to little) goes the usual way.
TEST(CompressionTest, LongLinkStreamsInflateInHalvesOnTwoThreads) {
  TAssistThread assist;
  struct TCase {
    const char* name;
    std::vector<uint8_t> data;
    bool halves;
  } cases[] = {
      {"the shortest made in halves", SampleData(32 * 1024), true},
      {"a block of records", SampleData(93000), true},
      {"incompressible", NoiseData(70000, 0x9E3779B97F4A7C15ull), true},
      {"a megabyte", SampleData(1 << 20), true},
      {"one byte short", SampleData(32 * 1024 - 1), false},
      {"zeros", std::vector<uint8_t>(300000, 0), false},
  };
  std::vector<uint8_t> kept(100, 0x5a);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream;
    stream.resize(CompressBufferInto(c.data.data(), c.data.size(), 1, stream));
    std::vector<uint8_t> by_zlib(c.data.size() + 1);
    uLongf by_zlib_len = by_zlib.size();
    ASSERT_EQ(uncompress(by_zlib.data(), &by_zlib_len, stream.data(), stream.size()), Z_OK);
    by_zlib.resize(by_zlib_len);
    EXPECT_EQ(by_zlib, c.data);
    std::size_t produced = 0;
    ASSERT_EQ(DecompressHalvesInto(stream.data(), stream.size(), c.data.size(), kept, assist, produced),
              c.halves);
    if (c.halves) {
      ASSERT_EQ(produced, c.data.size());
      EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), kept.begin()));
    }
    for (TAssistThread* with : {&assist, static_cast<TAssistThread*>(nullptr)}) {
      const std::size_t size = DecompressBufferInto(stream.data(), stream.size(), c.data.size(), kept, with);
      ASSERT_EQ(size, c.data.size());
      EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), kept.begin()));
    }
  }
}

// Streams of other shapes, read with an assist thread: the flush's four
// bytes may be a sync flush after which the data refers back (the halves do
// not stand apart) or a full flush of zlib's own (they do); either inflates
// to its input.  A damaged stream of halves raises as it does without one.
TEST(CompressionTest, OtherStreamsWithTheFlushMarkInflateToTheirInput) {
  TAssistThread assist;
  const std::vector<uint8_t> data = SampleData(100000);
  const auto deflated = [&](int flush) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    std::vector<uint8_t> out(compressBound(data.size()) + 64);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size() / 2);
    EXPECT_EQ(deflate(&z, flush), Z_OK);
    z.avail_in = static_cast<uInt>(data.size() - data.size() / 2);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  std::vector<uint8_t> kept;
  std::size_t produced = 0;
  const std::vector<uint8_t> sync = deflated(Z_SYNC_FLUSH);
  EXPECT_FALSE(DecompressHalvesInto(sync.data(), sync.size(), data.size(), kept, assist, produced));
  kept.resize(DecompressBufferInto(sync.data(), sync.size(), data.size(), kept, &assist));
  EXPECT_EQ(kept, data);
  const std::vector<uint8_t> full = deflated(Z_FULL_FLUSH);
  EXPECT_TRUE(DecompressHalvesInto(full.data(), full.size(), data.size(), kept, assist, produced));
  kept.resize(DecompressBufferInto(full.data(), full.size(), data.size(), kept, &assist));
  EXPECT_EQ(kept, data);

  std::vector<uint8_t> stream;
  stream.resize(CompressBufferInto(data.data(), data.size(), 1, stream));
  for (const std::size_t at : {stream.size() - 2, stream.size() * 3 / 4, stream.size() / 4}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> damaged = stream;
    damaged[at] ^= 0x10;
    EXPECT_FALSE(DecompressHalvesInto(damaged.data(), damaged.size(), data.size(), kept, assist, produced));
    EXPECT_THROW(DecompressBufferInto(damaged.data(), damaged.size(), data.size(), kept, &assist),
                 rtl::Exception);
  }
}

TEST(CompressionTest, IncompressibleDataGrowsTheOutput) {
  const std::vector<uint8_t> data = NoiseData(300000, 88172645463325252ull);
  for (int level : {0, 9}) {
    std::vector<uint8_t> packed = CompressBuffer(data.data(), data.size(), level);
    EXPECT_GT(packed.size(), data.size());
    EXPECT_EQ(DecompressBuffer(packed.data(), packed.size(), data.size()), data);
  }
}

TEST(CompressionTest, DamagedStreamsRaiseUncompress) {
  const std::vector<uint8_t> data = SampleData(50000);
  const TEngineBuffer packed = GetEngine().Compress(data.data(), data.size(), 6);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = packed;
    b[0] ^= 0xFF;
    cases.push_back({"header", b});
  }
  {
    std::vector<uint8_t> b = packed;
    for (std::size_t i = b.size() / 3; i < b.size() / 3 + 16; ++i) b[i] ^= 0x5A;
    cases.push_back({"body", b});
  }
  {
    std::vector<uint8_t> b = packed;
    b[b.size() - 1] ^= 1;
    cases.push_back({"checksum", b});
  }
  cases.push_back({"truncated", std::vector<uint8_t>(packed.begin(), packed.end() - 10)});
  cases.push_back({"header only", std::vector<uint8_t>(packed.begin(), packed.begin() + 2)});
  cases.push_back({"empty", {}});
  cases.push_back({"garbage", std::vector<uint8_t>(1000, 0xAB)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    EXPECT_EQ(RaisedCode([&] { GetEngine().Decompress(c.bytes.data(), c.bytes.size()); },
                         &message),
              TARN_UNCOMPRESS);
    EXPECT_EQ(message, "Tarn Engine Error # 15002 Error uncompressing data");
  }
}

TEST(CompressionTest, BufferRoutinesReportZlibsMessageCut) {
  std::vector<uint8_t> garbage(100, 0xAB);
  try {
    DecompressBuffer(garbage.data(), garbage.size(), 1 << 20);
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message().rfind("Decompression error: ", 0), 0u);
    EXPECT_LE(e.Message().size(), 42u);
  }
  try {
    CompressBuffer(garbage.data(), garbage.size(), 10);
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message().rfind("Compression error: ", 0), 0u);
    EXPECT_LE(e.Message().size(), 40u);
  }
}

TEST(CompressionTest, InvalidLevelRaisesCompress) {
  const std::vector<uint8_t> data = SampleData(10);
  std::string message;
  EXPECT_EQ(RaisedCode([&] { GetEngine().Compress(data.data(), data.size(), 10); }, &message),
            TARN_COMPRESS);
  EXPECT_EQ(message, "Tarn Engine Error # 15001 Error compressing data");
  EXPECT_EQ(RaisedCode([&] { GetEngine().Compress(data.data(), data.size(), -2); }), TARN_COMPRESS);
}

TEST(CompressionTest, DecompressionStopsAtItsOutputCap) {
  const std::vector<uint8_t> zeros(1 << 20, 0);
  const TEngineBuffer packed = GetEngine().Compress(zeros.data(), zeros.size(), 9);
  ASSERT_LT(packed.size(), 5000u);
  EXPECT_EQ(GetEngine().Decompress(packed.data(), packed.size(), zeros.size()).size(),
            zeros.size());
  EXPECT_EQ(RaisedCode([&] { GetEngine().Decompress(packed.data(), packed.size(), 65528); }),
            TARN_UNCOMPRESS);
  EXPECT_EQ(
      RaisedCode([&] { GetEngine().Decompress(packed.data(), packed.size(), zeros.size() - 1); }),
      TARN_UNCOMPRESS);
}

TEST(CompressionTest, BytesAfterTheStreamAreIgnored) {
  const std::vector<uint8_t> data = SampleData(1000);
  TEngineBuffer packed = GetEngine().Compress(data.data(), data.size(), 6);
  packed.insert(packed.end(), 50, 0x77);
  EXPECT_EQ(GetEngine().Decompress(packed.data(), packed.size()), data);
}

// Hooks replace the built-in compressor; whatever they raise surfaces as the
// engine's own error.
void ReverseCompress(void* context, const uint8_t* input, std::size_t length, uint8_t level,
                     TEngineBuffer& output) {
  *static_cast<int*>(context) = level;
  output.assign(input, input + length);
  std::reverse(output.begin(), output.end());
}
void ReverseDecompress(void*, const uint8_t* input, std::size_t length, TEngineBuffer& output) {
  output.assign(input, input + length);
  std::reverse(output.begin(), output.end());
}
void ThrowingCompress(void*, const uint8_t*, std::size_t, uint8_t, TEngineBuffer&) {
  throw std::runtime_error("hook failed");
}
void ThrowingDecompress(void*, const uint8_t*, std::size_t, TEngineBuffer&) {
  throw rtl::Exception("hook failed");
}

TEST(CompressionTest, HooksReplaceZlib) {
  TDataEngine engine;
  int seen_level = -1;
  testing_support::TFunctionHooks hooks(engine);
  hooks.OnCompress = testing_support::Bind(&seen_level, ReverseCompress);
  hooks.OnDecompress = testing_support::Bind(nullptr, ReverseDecompress);
  hooks.Refresh();
  const std::vector<uint8_t> data = {1, 2, 3, 4};
  TEngineBuffer packed = engine.Compress(data.data(), data.size(), 7);
  EXPECT_EQ(packed, (TEngineBuffer{4, 3, 2, 1}));
  EXPECT_EQ(seen_level, 7);
  EXPECT_EQ(engine.Decompress(packed.data(), packed.size()), data);
  // A hook's output is held to the same cap as zlib's.
  EXPECT_EQ(RaisedCode([&] { engine.Decompress(packed.data(), packed.size(), 3); }),
            TARN_UNCOMPRESS);

  hooks.OnCompress = testing_support::Bind(nullptr, ThrowingCompress);
  hooks.OnDecompress = testing_support::Bind(nullptr, ThrowingDecompress);
  hooks.Refresh();
  EXPECT_EQ(RaisedCode([&] { engine.Compress(data.data(), data.size(), 1); }), TARN_COMPRESS);
  EXPECT_EQ(RaisedCode([&] { engine.Decompress(data.data(), data.size()); }), TARN_UNCOMPRESS);

  hooks.OnCompress = nullptr;
  hooks.OnDecompress = nullptr;
  hooks.Refresh();
  packed = engine.Compress(data.data(), data.size(), 1);
  EXPECT_EQ(engine.Decompress(packed.data(), packed.size()), data);
}

}  // namespace
}  // namespace tarn
