#include "db/engine/protocol/remote_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/codec/assist_thread.h"
#include "db/engine/codec/blowfish.h"
#include "db/engine/core/cipher_chain.h"
#include "db/engine/codec/compression.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/core/test_error_of.h"

namespace tarn {
namespace {

using testing_support::ErrorOf;

std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// A message framed by hand, for replies a well-behaved packer never makes.
std::vector<uint8_t> Frame(uint16_t code, const std::vector<uint8_t>& payload,
                           uint8_t compression = 0, std::optional<int32_t> total = {},
                           std::optional<int32_t> sent = {}) {
  const std::size_t rounded = (27 + payload.size() + 7) & ~std::size_t{7};
  std::vector<uint8_t> m(rounded, 0);
  const TDigest& digest = RemoteDefaultSignatureDigest();
  std::memcpy(m.data(), digest.data(), 16);
  PutLE32(&m[16], static_cast<uint32_t>(total.value_or(static_cast<int32_t>(rounded))));
  m[20] = compression;
  PutLE16(&m[21], code);
  PutLE32(&m[23], static_cast<uint32_t>(sent.value_or(static_cast<int32_t>(payload.size()))));
  std::copy(payload.begin(), payload.end(), m.begin() + 27);
  return m;
}

std::vector<uint8_t> Value(const std::vector<uint8_t>& bytes, std::optional<int32_t> length = {}) {
  std::vector<uint8_t> v(4);
  PutLE32(v.data(), static_cast<uint32_t>(length.value_or(static_cast<int32_t>(bytes.size()))));
  v.insert(v.end(), bytes.begin(), bytes.end());
  return v;
}

void Receive(TRemoteMessage& message, const std::vector<uint8_t>& bytes,
             const TRemoteDecodeOptions& options = {}) {
  message.ReceiveBuffer() = bytes;
  message.Decode(options);
}

// A packed message's bytes deciphered from offset 20 by the caller alone.
std::vector<uint8_t> Deciphered(std::vector<uint8_t> bytes, TCryptoContext& cipher) {
  GetEngine().DecryptBuffer(cipher, bytes.data() + TRemoteMessage::kCipherOffset,
                            bytes.size() - TRemoteMessage::kCipherOffset);
  return bytes;
}

TEST(RemoteMessage, PingFrameIsByteExact) {
  TRemoteMessage m(GetEngine());
  m.Reset(1);
  m.Pack({});
  EXPECT_EQ(m.Bytes(),
            Hex("d26b612784edb6a280f2789f99e6b324 20000000 00 0100 00000000 0000000000"));
}

// The level follows the payload size for peers that know small payloads, and
// the compression byte records level and session level; the receiver inflates
// exactly those payloads and reads the values back.  Payloads of up to 16 bytes
// go as they are, up to 1,024 bytes at level 1; both edges and the first peer
// version that knows small payloads are pinned from each side.
TEST(RemoteMessage, CompressionLevelFollowsPayloadSizeAndPeerVersion) {
  struct Case {
    std::size_t payload;
    uint64_t peer;
    uint8_t byte;
  } cases[] = {{10, 42500, 60},   {15, 42500, 60},   {16, 42500, 60},  {17, 42500, 61},
               {500, 42500, 61},  {1024, 42500, 61}, {1025, 42500, 6}, {5000, 42500, 6},
               {16, 41100, 60},   {17, 41100, 61},   {16, 41099, 6},   {10, 41000, 6},
               {500, 41000, 6},   {5000, 41000, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.payload) + " bytes, peer " + std::to_string(c.peer));
    std::string text(c.payload - 4, 'a');
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    TRemoteMessage out(GetEngine());
    out.Reset(270);
    out.WriteText(text);
    ASSERT_EQ(out.PayloadLength(), c.payload);
    out.Pack({.SessionLevel = 6, .PeerVersion = c.peer});
    const auto& bytes = out.Bytes();
    EXPECT_EQ(bytes[20], c.byte);
    EXPECT_EQ(bytes.size() % 8, 0u);
    EXPECT_EQ(GetLE32(&bytes[16]), bytes.size());
    const uint32_t sent = GetLE32(&bytes[23]);
    EXPECT_EQ(sent == c.payload, c.byte == 60);  // only byte 60 leaves the payload as it is
    TRemoteMessage in(GetEngine());
    Receive(in, bytes);
    EXPECT_EQ(in.Code(), 270);
    EXPECT_EQ(in.DecodedSize(), 27 + c.payload);
    EXPECT_EQ(in.ReadText(c.payload), text);
    EXPECT_TRUE(in.AtEnd());
  }
  EXPECT_EQ(RemoteReplyLevel(60), 6);
  EXPECT_EQ(RemoteReplyLevel(61), 6);
  EXPECT_EQ(RemoteReplyLevel(6), 6);
  EXPECT_FALSE(RemotePayloadCompressed(60));
  EXPECT_TRUE(RemotePayloadCompressed(61));
  EXPECT_FALSE(RemotePayloadCompressed(0));
}

// Five payload bytes make a 32-byte message: one cipher block at 20..27, and
// 28..31 left as they are.
TEST(RemoteMessage, EncryptionCoversWholeBlocksFromOffsetTwenty) {
  const TDigest key = DigestString("quarrystone");
  TCryptoContext cipher = GetEngine().CryptoInit(key.data(), key.size());
  TRemoteMessage plain(GetEngine()), ciphered(GetEngine());
  for (TRemoteMessage* m : {&plain, &ciphered}) {
    m->Reset(80);
    m->WriteU8(0x5a);
  }
  plain.Pack({});
  ciphered.Pack({.Cipher = &cipher});
  const auto& p = plain.Bytes();
  const auto& c = ciphered.Bytes();
  ASSERT_EQ(p.size(), 32u);
  ASSERT_EQ(c.size(), 32u);
  EXPECT_TRUE(std::equal(p.begin(), p.begin() + 20, c.begin()));
  uint8_t block[8];
  BlowfishEncryptBlock(cipher.Blowfish(), &p[20], block);  // zero chaining value
  EXPECT_TRUE(std::equal(block, block + 8, c.begin() + 20));
  EXPECT_TRUE(std::equal(p.begin() + 28, p.end(), c.begin() + 28));

  TRemoteMessage in(GetEngine());
  Receive(in, c, {.Cipher = &cipher});
  EXPECT_EQ(in.Code(), 80);
  EXPECT_EQ(in.ReadU8(), 0x5a);
}

// A reply sent in enciphered pieces is, joined, the message Pack makes with
// the cipher, and a receiver deciphering the pieces as they come (any split
// into whole blocks) reads it; the chain starts afresh for the next message.
TEST(RemoteMessage, PiecesSentEncipheredJoinToThePackedMessage) {
  const TDigest key = DigestString("quarrystone");
  TCryptoContext cipher = GetEngine().CryptoInit(key.data(), key.size());
  struct TCase {
    std::size_t payload, piece;
  } cases[] = {{5, 8}, {100, 8}, {100, 16}, {5000, 64}, {70000, 8192}, {70000, 65536}};
  for (const TCase& c : cases) {
    std::vector<uint8_t> values(c.payload);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 7 + 3);
    TRemoteMessage whole(GetEngine()), pieces(GetEngine());
    for (TRemoteMessage* m : {&whole, &pieces}) {
      m->Reset(81);
      m->WriteValue(values.data(), values.size());
    }
    whole.Pack({.Cipher = &cipher});
    std::vector<uint8_t> sent;
    std::size_t count = 0;
    ASSERT_TRUE(pieces.PackAndSend({.Cipher = &cipher}, c.piece,
                                   [&](const uint8_t* bytes, std::size_t n) {
                                     EXPECT_LE(n, c.piece + TRemoteMessage::kCipherOffset);
                                     sent.insert(sent.end(), bytes, bytes + n);
                                     ++count;
                                     return true;
                                   }));
    EXPECT_EQ(sent, whole.Bytes()) << c.payload << " bytes in pieces of " << c.piece;
    EXPECT_EQ(count, (sent.size() - TRemoteMessage::kCipherOffset + c.piece - 1) / c.piece);

    // Deciphered in uneven runs of whole blocks, then decoded as plain.
    std::vector<uint8_t> in_bytes = sent;
    {
      TCipherChain chain(GetEngine(), cipher, TCipherDirection::Decipher);
      std::size_t at = TRemoteMessage::kCipherOffset, run = 8;
      while (at < in_bytes.size()) {
        const std::size_t n = std::min(run, in_bytes.size() - at);
        chain.Run(in_bytes.data() + at, n);
        at += n;
        run += 16;
      }
    }
    TRemoteMessage in(GetEngine());
    Receive(in, in_bytes);
    std::vector<uint8_t> got(values.size());
    EXPECT_EQ(in.ReadValue(got.data(), got.size()), values.size());
    EXPECT_EQ(got, values);
  }
  // A send that fails stops the rest.
  TRemoteMessage m(GetEngine());
  m.Reset(82);
  std::vector<uint8_t> big(5000, 1);
  m.WriteValue(big.data(), big.size());
  int calls = 0;
  EXPECT_FALSE(m.PackAndSend({.Cipher = &cipher}, 1024, [&](const uint8_t*, std::size_t) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

// A long enciphered, compressed message read with an assist thread (its
// deciphering shared slice by slice, its stream's halves inflated at once)
// reads as the caller alone reads it: deciphered whole or in runs of any
// length, and for messages below the lengths worth sharing.
TEST(RemoteMessage, AnAssistThreadReadsLongMessagesAsTheCallerAlone) {
  const TDigest key = DigestString("quarrystone");
  TCryptoContext cipher = GetEngine().CryptoInit(key.data(), key.size());
  TAssistThread assist;
  uint32_t seed = 41;
  for (const std::size_t size : {3000, 20000, 70000, 300000}) {
    // Records of a counter, a text and an incompressible digest each.
    std::vector<uint8_t> values;
    for (std::size_t n = 0; values.size() < size; ++n) {
      const std::string text = "Customer " + std::to_string(50000 + n) + " of the list....";
      values.insert(values.end(), text.begin(), text.end());
      for (int k = 0; k < 16; ++k) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(static_cast<uint8_t>(seed >> 24));
      }
    }
    values.resize(size);
    TRemoteMessage out(GetEngine());
    out.Reset(81);
    out.WriteValue(values.data(), values.size());
    out.Pack({.SessionLevel = 1, .Cipher = &cipher});
    ASSERT_TRUE(size < 20000 || RemotePayloadCompressed(Deciphered(out.Bytes(), cipher)[20]));
    const std::vector<uint8_t> alone = Deciphered(out.Bytes(), cipher);
    for (const std::size_t run : {std::size_t{0}, std::size_t{16392}, std::size_t{40000}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in runs of " + std::to_string(run));
      std::vector<uint8_t> bytes = out.Bytes();
      {
        TCipherChain chain(GetEngine(), cipher, TCipherDirection::Decipher, &assist);
        for (std::size_t at = TRemoteMessage::kCipherOffset; at < bytes.size();) {
          const std::size_t n = run == 0 ? bytes.size() - at : std::min(run, bytes.size() - at);
          chain.Run(bytes.data() + at, n);
          at += n;
        }
      }
      EXPECT_EQ(bytes, alone);
      TRemoteMessage in(GetEngine());
      Receive(in, bytes, {.Assist = &assist});
      std::vector<uint8_t> got(values.size());
      EXPECT_EQ(in.ReadValue(got.data(), got.size()), values.size());
      EXPECT_EQ(got, values);
    }
  }
}

// Two messages packed as a pair (their chains enciphered side by side) are
// what Pack makes of each: unequal lengths either way round, a payload too
// short to compress, with and without the cipher; a pair decodes as two.
TEST(RemoteMessage, PairPacksAsEachAlone) {
  const TDigest key = DigestString("quarrystone");
  TCryptoContext cipher = GetEngine().CryptoInit(key.data(), key.size());
  struct TCase {
    std::size_t first, second;
    int level;
    bool enciphered;
  } cases[] = {{30000, 30000, 1, true}, {3, 20000, 1, true}, {20000, 3, 1, true},
               {900, 400, 0, true},     {10, 10, 1, true},   {5000, 6000, 1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " and " << c.second << " bytes, level "
                                    << c.level << (c.enciphered ? ", enciphered" : ""));
    const TRemotePackOptions options{.SessionLevel = c.level,
                                     .Cipher = c.enciphered ? &cipher : nullptr};
    auto fill = [](TRemoteMessage& m, std::size_t length, uint16_t code) {
      std::vector<uint8_t> values(length);
      for (std::size_t i = 0; i < length; ++i) values[i] = static_cast<uint8_t>((i / 3) * code);
      m.Reset(code);
      m.WriteValue(values.data(), values.size());
      return values;
    };
    TRemoteMessage first(GetEngine()), second(GetEngine()), first_alone(GetEngine()),
        second_alone(GetEngine());
    const std::vector<uint8_t> first_values = fill(first, c.first, 81);
    const std::vector<uint8_t> second_values = fill(second, c.second, 82);
    fill(first_alone, c.first, 81);
    fill(second_alone, c.second, 82);
    TRemoteMessage::PackPair(first, second, options);
    first_alone.Pack(options);
    second_alone.Pack(options);
    EXPECT_EQ(first.Bytes(), first_alone.Bytes());
    EXPECT_EQ(second.Bytes(), second_alone.Bytes());
    for (auto [sent, values] : {std::pair{&first, &first_values}, std::pair{&second, &second_values}}) {
      TRemoteMessage in(GetEngine());
      Receive(in, sent->Bytes(), {.Cipher = options.Cipher});
      std::vector<uint8_t> got(values->size());
      EXPECT_EQ(in.ReadValue(got.data(), got.size()), values->size());
      EXPECT_EQ(got, *values);
    }
  }
}

TEST(RemoteMessage, OwnAndDefaultSignaturesAreAccepted) {
  const TDigest own = DigestString("ACME_ENGINE");
  TRemoteMessage out(GetEngine()), in(GetEngine());
  out.Reset(0);
  out.Pack({.Signature = &own});
  EXPECT_EQ(ErrorOf([&] { Receive(in, out.Bytes()); }), TARN_UNCOMPRESS);
  EXPECT_EQ(ErrorOf([&] { Receive(in, out.Bytes(), {.Signature = &own}); }), 0);
  EXPECT_EQ(ErrorOf([&] { Receive(in, Frame(0, {}), {.Signature = &own}); }), 0);
}

// Framing the peer got wrong is refused before anything is copied or inflated.
TEST(RemoteMessage, HostileFramesAreRefused) {
  const std::vector<uint8_t> value = Value({1, 2, 3});
  std::vector<uint8_t> foreign = Frame(0, value);
  foreign[3] ^= 1;
  const std::vector<uint8_t> bomb_data(std::size_t{2} << 20, 0);
  const std::vector<uint8_t> bomb = CompressBuffer(bomb_data.data(), bomb_data.size(), 9);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool refused_by_prefix;  // the first 20 bytes already tell
  } cases[] = {
      {"foreign digest", foreign, true},
      {"total below 32", Frame(0, {}, 0, 24), true},
      {"total not a multiple of 8", Frame(0, value, 0, 36), true},
      {"total above the cap", Frame(0, value, 0, (1 << 20) + 8), true},
      {"total differs from what arrived", Frame(0, value, 0, 48), false},
      {"payload past the total", Frame(0, value, 0, {}, 64), false},
      {"negative payload length", Frame(0, value, 0, {}, -4), false},
      {"damaged compressed payload", Frame(0, value, 6), false},
      {"inflates past the cap", Frame(0, bomb, 6), false},
  };
  const TRemoteDecodeOptions options{.MaxMessage = 1 << 20};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRemoteMessage in(GetEngine());
    EXPECT_EQ(ErrorOf([&] { Receive(in, c.bytes, options); }), TARN_UNCOMPRESS);
    EXPECT_EQ(ErrorOf([&] { TRemoteMessage::CheckPrefix(c.bytes.data(), options); }),
              c.refused_by_prefix ? TARN_UNCOMPRESS : 0);
  }
}

// Values are checked against the message and the destination before any copy.
TEST(RemoteMessage, ValueBoundsAreChecked) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    std::size_t capacity;
  } cases[] = {
      {"negative length", Value({1, 2}, -1), 16},
      {"length past the end", Value({1, 2}, 3), 16},
      {"fewer than 4 bytes left", {1, 0}, 16},
      {"longer than the destination", Value({1, 2, 3, 4, 5}), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRemoteMessage in(GetEngine());
    Receive(in, Frame(0, c.payload));
    uint8_t destination[16] = {};
    EXPECT_EQ(ErrorOf([&] { in.ReadValue(destination, c.capacity); }), TARN_UNCOMPRESS);
    EXPECT_EQ(destination[0], 0);
  }
  // Integers: shorter values are zero-extended, longer ones refused.
  std::vector<uint8_t> payload = Value({0x34, 0x12});
  const std::vector<uint8_t> wide = Value({1, 2, 3, 4, 5});
  payload.insert(payload.end(), wide.begin(), wide.end());
  TRemoteMessage in(GetEngine());
  Receive(in, Frame(0, payload));
  EXPECT_EQ(in.ReadU32(), 0x1234u);
  EXPECT_EQ(ErrorOf([&] { in.ReadU32(); }), TARN_UNCOMPRESS);
}

TEST(RemoteMessage, ValuesRoundTripAndBuffersShrinkBack) {
  TRemoteMessage out(GetEngine());
  out.Reset(810);
  out.WriteU8(7);
  out.WriteI16(-2);
  out.WriteI32(-70000);
  out.WriteU64(42500);
  out.WriteText("");
  out.WriteText(std::string(200000, 'x'));
  out.Pack({.SessionLevel = 1});
  TRemoteMessage in(GetEngine());
  Receive(in, out.Bytes());
  EXPECT_EQ(in.ReadU8(), 7);
  EXPECT_EQ(in.ReadI16(), -2);
  EXPECT_EQ(in.ReadI32(), -70000);
  EXPECT_EQ(in.ReadU64(), 42500u);
  EXPECT_EQ(in.ReadText(), "");
  EXPECT_EQ(in.ReadText(200000), std::string(200000, 'x'));
  EXPECT_TRUE(in.AtEnd());
  in.Trim();
  EXPECT_LE(in.ReceiveBuffer().capacity(), kRemoteBufferSize);
}

// Compressed replies of other sizes, one after another with the buffers
// trimmed between them as after every call: each reads exactly its own
// values, whether the inflated payload's kept buffer was larger than it,
// smaller, or let go (a payload past the size kept).
TEST(RemoteMessage, CompressedRepliesAfterTrimReadTheirOwnValues) {
  TRemoteMessage in(GetEngine());
  // The sender is one message too, its deflate buffer kept from the payload
  // before (larger, smaller, or let go by a trim): it sends a new message's
  // bytes.
  TRemoteMessage out(GetEngine());
  char fill = 'a';
  for (const std::size_t size : {70000, 4000, 300000, 120000, 90, 150000}) {
    SCOPED_TRACE(size);
    std::string text(size, fill);
    for (std::size_t i = 0; i < size; i += 7) text[i] = static_cast<char>('0' + i % 10);
    TRemoteMessage fresh(GetEngine());
    for (TRemoteMessage* m : {&out, &fresh}) {
      m->Reset(0);
      m->WriteText(text);
      m->WriteI32(static_cast<int32_t>(size));
      m->Pack({.SessionLevel = 1});
    }
    ASSERT_TRUE(RemotePayloadCompressed(out.Bytes()[20]));
    ASSERT_EQ(out.Bytes(), fresh.Bytes());
    if (size == 300000) out.Trim();
    Receive(in, fresh.Bytes());
    EXPECT_EQ(in.DecodedSize(), kRemoteHeaderSize + 4 + size + 8);
    EXPECT_EQ(in.ReadText(size), text);
    EXPECT_EQ(in.ReadI32(), static_cast<int32_t>(size));
    EXPECT_TRUE(in.AtEnd());
    in.Trim();
    EXPECT_LE(in.ReceiveBuffer().capacity(), kRemoteBufferSize);
    ++fill;
  }
}

// A reply taken over reads on where its first reader stopped, compressed or
// not; the message it came from has nothing left to read and serves the
// next reply as before.
TEST(RemoteMessage, TakenUnreadValuesReadOnInTheTaker) {
  for (const int level : {0, 1}) {
    SCOPED_TRACE(level);
    TRemoteMessage out(GetEngine());
    out.Reset(0);
    out.WriteU16(3);
    out.WriteText(std::string(30000, 'y'));
    out.WriteI32(-5);
    out.Pack({.SessionLevel = level, .PeerVersion = 42500});
    ASSERT_EQ(RemotePayloadCompressed(out.Bytes()[20]), level != 0);
    TRemoteMessage reply(GetEngine()), kept(GetEngine());
    kept.KeepUnread(TRemoteMessage(GetEngine()));
    Receive(reply, out.Bytes());
    EXPECT_EQ(reply.ReadU16(), 3);
    kept.TakeUnread(reply);
    EXPECT_EQ(reply.BytesLeft(), 0u);
    EXPECT_EQ(kept.Code(), 0);
    EXPECT_EQ(kept.ReadText(30000), std::string(30000, 'y'));
    EXPECT_EQ(kept.ReadI32(), -5);
    EXPECT_TRUE(kept.AtEnd());
    Receive(reply, out.Bytes());
    EXPECT_EQ(reply.ReadU16(), 3);
    EXPECT_EQ(reply.ReadText(30000), std::string(30000, 'y'));
  }
}

// A message object is used for one message after another and keeps its
// buffer: whatever it held before (a longer message built, compressed or
// received), the next message has exactly the bytes a fresh object makes:
// its own values, then zero padding, never bytes of the earlier message.
TEST(RemoteMessage, ReusedMessageCarriesNothingOfTheLastOne) {
  const TDigest key = DigestString("quarrystone");
  TCryptoContext cipher = GetEngine().CryptoInit(key.data(), key.size());
  const std::string stale(3000, '\xee');
  auto build_long = [&](TRemoteMessage& m, int level) {
    m.Reset(999);
    for (int i = 0; i < 20; ++i) m.WriteText(stale);
    m.Pack({.SessionLevel = level});
  };
  struct Before {
    const char* name;
    std::function<void(TRemoteMessage&)> use;
  } befores[] = {
      {"a long message built", [&](TRemoteMessage& m) { build_long(m, 0); }},
      {"a long message compressed", [&](TRemoteMessage& m) { build_long(m, 6); }},
      {"a long message compressed at level 1", [&](TRemoteMessage& m) { build_long(m, 1); }},
      {"a long message received",
       [&](TRemoteMessage& m) {
         TRemoteMessage other(GetEngine());
         build_long(other, 0);
         Receive(m, other.Bytes());
         EXPECT_EQ(m.ReadText(stale.size()), stale);
       }},
  };
  auto write_short = [](TRemoteMessage& m) {
    m.Reset(270);
    m.WriteU16(0x1234);
    m.WriteText("abcd");  // 14 payload bytes: 41, padded to 48
  };
  for (const Before& before : befores) {
    for (TCryptoContext* key_cipher : {static_cast<TCryptoContext*>(nullptr), &cipher}) {
      SCOPED_TRACE(std::string(before.name) + (key_cipher ? ", enciphered" : ", plain"));
      TRemoteMessage fresh(GetEngine()), reused(GetEngine());
      before.use(reused);
      for (TRemoteMessage* m : {&fresh, &reused}) {
        write_short(*m);
        EXPECT_EQ(m->PayloadLength(), 14u);
        m->Pack({.Cipher = key_cipher});
      }
      EXPECT_EQ(reused.Bytes(), fresh.Bytes());
      ASSERT_EQ(reused.Bytes().size(), 48u);
      TRemoteMessage in(GetEngine());
      Receive(in, reused.Bytes(), {.Cipher = key_cipher});
      EXPECT_EQ(in.Code(), 270);
      EXPECT_EQ(in.ReadU16(), 0x1234);
      EXPECT_EQ(in.ReadText(), "abcd");
      EXPECT_TRUE(in.AtEnd());
      if (!key_cipher) {
        const auto& bytes = reused.Bytes();
        EXPECT_TRUE(std::all_of(bytes.begin() + 27 + 14, bytes.end(), [](uint8_t b) { return b == 0; }));
      }
    }
  }
}

}  // namespace
}  // namespace tarn
