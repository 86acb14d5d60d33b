#include "db/engine/codec/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/codec/digest_lanes.h"

namespace tarn {
namespace {

std::string Hex(const TDigest& d) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

struct Vector {
  const char* text;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(DigestTest, Rfc1321Suite) {
  for (const Vector& v : kRfc1321) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(Hex(DigestString(v.text)), v.digest);
    EXPECT_EQ(Hex(DigestBuffer(v.text, std::strlen(v.text))), v.digest);
  }
}

TEST(DigestTest, UpdatesInPiecesEqualOneBuffer) {
  const std::string text(1000, 'x');
  for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 999u}) {
    SCOPED_TRACE(piece);
    TDigestContext context;
    DigestInit(context);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      DigestUpdate(context, text.data() + at, std::min(piece, text.size() - at));
    }
    TDigest d;
    DigestFinal(d, context);
    EXPECT_EQ(d, DigestString(text));
  }
}

// A buffer digested whole gives what the same bytes give through a context,
// at every length about the block and padding boundaries (a tail that leaves
// room for the length, one that does not, whole blocks).
TEST(DigestTest, OneBufferEqualsTheSameBytesThroughAContext) {
  std::string bytes(300, '\0');
  uint32_t seed = 12345;
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  for (std::size_t count = 0; count <= bytes.size(); ++count) {
    SCOPED_TRACE(count);
    TDigestContext context;
    DigestInit(context);
    DigestUpdate(context, bytes.data(), count);
    TDigest d;
    DigestFinal(d, context);
    EXPECT_EQ(DigestBuffer(bytes.data(), count), d);
  }
}

// A run of messages digested together gives each message's own digest, for
// runs shorter and longer than any number digested at once and lengths about
// the block and padding boundaries.
TEST(DigestTest, ARunOfMessagesGivesEachItsOwnDigest) {
  std::vector<uint8_t> bytes(40 * 200);
  uint32_t seed = 777;
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 71u, 119u, 120u, 128u, 200u}) {
    for (std::size_t count : {0u, 1u, 3u, 8u, 15u, 16u, 17u, 33u, 40u}) {
      SCOPED_TRACE(testing::Message() << length << " bytes, " << count << " messages");
      std::vector<const uint8_t*> messages;
      // Messages overlap and lie at odd addresses, as records in a block do.
      for (std::size_t i = 0; i < count; ++i) messages.push_back(bytes.data() + i * 197 + i % 3);
      std::vector<TDigest> digests(count);
      DigestBuffers(messages.data(), length, count, digests.data());
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(digests[i], DigestBuffer(messages[i], length)) << i;
    }
  }
}

struct LanesCase {
  TDigestLanes lanes;
  const char* name;
};

const LanesCase kLanesCases[] = {
    {TDigestLanes::Scalar, "Scalar"}, {TDigestLanes::Avx2, "Avx2"}, {TDigestLanes::Avx512, "Avx512"}};

class DigestLanesTest : public testing::TestWithParam<LanesCase> {
 protected:
  void SetUp() override {
    if (!DigestLanesSupported(GetParam().lanes)) {
      GTEST_SKIP() << GetParam().name << " is not supported by this processor";
    }
  }
  // The digests of the run through this test's path.
  std::vector<TDigest> Digests(const std::vector<const uint8_t*>& messages, std::size_t length) {
    std::vector<TDigest> digests(messages.size());
    DigestBuffersIn(GetParam().lanes, messages.data(), length, messages.size(), digests.data());
    return digests;
  }
};

// Each path gives every message DigestBuffer's digest: lengths about the block
// and padding boundaries (a tail with room for the length or not, none, one of
// fewer than four bytes), runs shorter than, as long as and longer than a
// group of 8 or 16, messages at odd addresses and overlapping.
TEST_P(DigestLanesTest, EachMessageGetsItsOwnDigest) {
  std::vector<uint8_t> bytes(50 * 131 + 300);
  uint32_t seed = 4242;
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 52u, 55u, 56u, 57u, 60u, 63u, 64u, 65u, 71u, 119u, 120u,
                             127u, 128u, 129u, 200u, 255u}) {
    for (std::size_t count : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 11u, 15u, 16u, 17u, 19u, 24u, 31u, 32u, 33u, 50u}) {
      SCOPED_TRACE(testing::Message() << length << " bytes, " << count << " messages");
      std::vector<const uint8_t*> messages;
      for (std::size_t i = 0; i < count; ++i) messages.push_back(bytes.data() + i * 131 + i % 7);
      const std::vector<TDigest> digests = Digests(messages, length);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(digests[i], DigestBuffer(messages[i], length)) << i;
    }
  }
}

// The test suite of RFC 1321 through each path, a run of 20 copies of each
// text at odd addresses, with a different text in every third message.
TEST_P(DigestLanesTest, Rfc1321Suite) {
  for (const Vector& v : kRfc1321) {
    SCOPED_TRACE(v.text);
    const std::size_t length = std::strlen(v.text);
    std::vector<uint8_t> bytes(20 * (length + 3));
    std::vector<const uint8_t*> messages;
    for (std::size_t i = 0; i < 20; ++i) {
      uint8_t* at = bytes.data() + i * (length + 3) + 1;
      std::memcpy(at, v.text, length);
      if (i % 3 == 2 && length > 0) at[length / 2] ^= 1;
      messages.push_back(at);
    }
    const std::vector<TDigest> digests = Digests(messages, length);
    for (std::size_t i = 0; i < 20; ++i) {
      if (i % 3 == 2 && length > 0) {
        EXPECT_NE(Hex(digests[i]), v.digest) << i;
        EXPECT_EQ(digests[i], DigestBuffer(messages[i], length)) << i;
      } else {
        EXPECT_EQ(Hex(digests[i]), v.digest) << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DigestLanesTest, testing::ValuesIn(kLanesCases),
                         [](const testing::TestParamInfo<LanesCase>& info) { return std::string(info.param.name); });

TEST(DigestTest, ARunTakesTheWidestPathTheProcessorHas) {
  const TDigestLanes best = BestDigestLanes();
  EXPECT_TRUE(DigestLanesSupported(best));
  if (DigestLanesSupported(TDigestLanes::Avx512)) {
    EXPECT_EQ(best, TDigestLanes::Avx512);
  } else if (DigestLanesSupported(TDigestLanes::Avx2)) {
    EXPECT_EQ(best, TDigestLanes::Avx2);
  }
}

TEST(DigestTest, FinalWipesTheContext) {
  TDigestContext context;
  DigestInit(context);
  DigestUpdate(context, "secret", 6);
  TDigest d;
  DigestFinal(d, context);
  TDigestContext zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);
}

TEST(DigestTest, SameDigestComparesAllSixteenBytes) {
  TDigest a = DigestString("abc");
  TDigest b = a;
  EXPECT_TRUE(SameDigest(a.data(), b.data()));
  b[15] ^= 1;
  EXPECT_FALSE(SameDigest(a.data(), b.data()));
  b = a;
  b[0] ^= 0x80;
  EXPECT_FALSE(SameDigest(a.data(), b.data()));
}

TEST(DigestTest, EngineSignatureDigestFollowsTheSignature) {
  TDataEngine engine;
  EXPECT_EQ(engine.EngineSignature(), "MCSCDV_MJP");
  EXPECT_EQ(engine.EngineSignatureDigest(), DigestString("MCSCDV_MJP"));
  engine.SetEngineSignature("Other");
  EXPECT_EQ(engine.EngineSignatureDigest(), DigestString("Other"));
  engine.SetEngineSignature(std::string(300, 's'));
  EXPECT_EQ(engine.EngineSignature(), std::string(255, 's'));
  EXPECT_EQ(engine.EngineSignatureDigest(), DigestString(std::string(255, 's')));
}

}  // namespace
}  // namespace tarn
