/*
 * Checks the cipher against published vectors, against nettle's own block and CBC functions over
 * the same keyed tables, and against itself, by comparing the run functions with single chaining
 * steps. Hex strings become bytes, a context is keyed from them, and output is compared byte for
 * byte before being deciphered back. The chaining value lives in the context, so a round trip
 * through one context resets it between enciphering and deciphering. Inputs are constants or come
 * from fixed seeds, so a failure repeats exactly.
 */
#include "db/engine/codec/blowfish.h"

#include <gtest/gtest.h>
#include <nettle/cbc.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/exception.h"

namespace tarn {
namespace {

// Two digits make one byte, the high one first: "F0" gives 15 * 16 + 0 = 240. An odd digit at the
// end is dropped.
std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  // Takes digits and capital letters only: 'A' gives 10, but 'a' would give 42, so the tables must
  // stay in upper case.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return out;
}

// One row of the table, each field 16 upper-case hex digits, which is 8 bytes after FromHex.
struct EcbVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The designer's published ECB test data for 8-byte keys.
const EcbVector kEcb[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(BlowfishTest, PublishedEcbVectors) {
  for (const EcbVector& v : kEcb) {
    // Names the row in a failure by its key. Some keys occur in several rows, so the plain text
    // may be needed to tell them apart.
    SCOPED_TRACE(v.key);
    std::vector<uint8_t> key = FromHex(v.key);
    std::vector<uint8_t> plain = FromHex(v.plain);
    std::vector<uint8_t> expected = FromHex(v.cipher);
    TBlowfishContext context;
    // No initialisation vector is given: the single-block functions use only the keyed tables,
    // never the chaining value.
    BlowfishInit(context, key.data(), key.size());
    uint8_t out[8];
    BlowfishEncryptBlock(context, plain.data(), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), expected);
    uint8_t back[8];
    BlowfishDecryptBlock(context, out, back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), plain);
    // In place gives the same bytes.
    uint8_t in_place[8];
    // Input and output may overlap completely because both halves are loaded before either is
    // stored.
    std::memcpy(in_place, plain.data(), 8);
    BlowfishEncryptBlock(context, in_place, in_place);
    EXPECT_EQ(std::memcmp(in_place, out, 8), 0);
  }
}

// The designer's key-length test data: the first n bytes of one 24-byte key,
// one plain block.
TEST(BlowfishTest, PublishedVariableKeyLengthVectors) {
  const std::vector<uint8_t> key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const std::vector<uint8_t> plain = FromHex("FEDCBA9876543210");
  // Entry n - 1 belongs to the key made of the first n bytes, so the list needs as many entries as
  // the key has bytes.
  const char* expected[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (std::size_t n = 1; n <= key.size(); ++n) {
    SCOPED_TRACE(n);
    TBlowfishContext context;
    // The key bytes are taken cyclically: n = 1 keys the cipher with F0 repeated, n = 2 with F0 E1
    // repeated.
    BlowfishInit(context, key.data(), n);
    uint8_t out[8];
    BlowfishEncryptBlock(context, plain.data(), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), FromHex(expected[n - 1]));
  }
}

// The designer's chaining-mode test data (16-byte key, initialisation vector,
// the 29-byte text "7654321 Now is the time for " with its terminator, padded
// with zeros to 32 bytes).
TEST(BlowfishTest, PublishedCbcVector) {
  const std::vector<uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<uint8_t> iv = FromHex("FEDCBA9876543210");
  std::vector<uint8_t> data =
      FromHex("37363534333231204E6F77206973207468652074696D6520666F722000000000");
  // A copy, because the enciphering below overwrites data.
  const std::vector<uint8_t> plain = data;
  const std::vector<uint8_t> expected =
      FromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  TBlowfishContext context;
  BlowfishInit(context, key.data(), key.size(), iv.data());
  // Four single steps, each taking up the chaining value the one before left in the context.
  // Working in place is possible because the step builds its result in a local block first.
  for (std::size_t at = 0; at < data.size(); at += 8) {
    BlowfishEncryptCBC(context, &data[at], &data[at]);
  }
  EXPECT_EQ(data, expected);
  // Enciphering left the last ciphered block in the chain; deciphering must start from the
  // initialisation vector again, or its first block comes out wrong.
  BlowfishReset(context);
  std::vector<uint8_t> separate(data.size());
  for (std::size_t at = 0; at < data.size(); at += 8) {
    BlowfishDecryptCBC(context, &data[at], &separate[at]);
  }
  EXPECT_EQ(separate, plain);
}

// Shows how far a wrong chaining value reaches. Deciphering XORs each block with the ciphered
// block before it, and only the first takes what the context held on entry.
TEST(BlowfishTest, CbcWithoutResetDeciphersTheFirstBlockWrongly) {
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TBlowfishContext context;
  BlowfishInit(context, key, sizeof(key));
  uint8_t plain[24];
  for (int i = 0; i < 24; ++i) plain[i] = static_cast<uint8_t>(i * 7);
  uint8_t cipher[24];
  for (int at = 0; at < 24; at += 8) BlowfishEncryptCBC(context, plain + at, cipher + at);
  // Not reset: the chain still holds the last ciphered block.
  uint8_t wrong[24];
  for (int at = 0; at < 24; at += 8) BlowfishDecryptCBC(context, cipher + at, wrong + at);
  // The first block is off by the XOR of the stale chaining value and the zero initialisation
  // vector.
  EXPECT_NE(std::memcmp(wrong, plain, 8), 0);
  // Blocks two and three are right all the same, since the first step put the true ciphered block
  // into the chain.
  EXPECT_EQ(std::memcmp(wrong + 8, plain + 8, 16), 0);
  // The wrong pass also ended with the last ciphered block in the chain, so the reset is needed
  // here too.
  BlowfishReset(context);
  uint8_t right[24];
  for (int at = 0; at < 24; at += 8) BlowfishDecryptCBC(context, cipher + at, right + at);
  EXPECT_EQ(std::memcmp(right, plain, 24), 0);
}

TEST(BlowfishTest, BlockRunsEqualSingleCbcSteps) {
  const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  // Deciphering takes eight blocks at a time and the rest singly: 63 is seven groups and seven
  // single blocks, 64 is eight groups exactly, 65 leaves one over. A count of 0 must touch neither
  // data nor chain.
  for (std::size_t count : {0u, 1u, 2u, 63u, 64u, 65u, 200u}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> plain(count * 8);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 13 + 1);
    TBlowfishContext one;
    TBlowfishContext run;
    BlowfishInit(one, key, sizeof(key));
    BlowfishInit(run, key, sizeof(key));
    std::vector<uint8_t> expected = plain;
    for (std::size_t at = 0; at < expected.size(); at += 8) {
      BlowfishEncryptCBC(one, &expected[at], &expected[at]);
    }
    std::vector<uint8_t> got = plain;
    BlowfishEncryptCBCBlocks(run, got.data(), count);
    EXPECT_EQ(got, expected);
    // A run must leave the same chaining value as the single steps, or a chain continued by a
    // later call would break.
    EXPECT_EQ(std::memcmp(one.Chain, run.Chain, 8), 0);
    BlowfishReset(run);
    BlowfishDecryptCBCBlocks(run, got.data(), count);
    EXPECT_EQ(got, plain);
    // Still compared with the enciphering context: both directions end with the last ciphered
    // block as chaining value, or with the initial zeros when count is 0.
    EXPECT_EQ(std::memcmp(one.Chain, run.Chain, 8), 0);
  }
}

// The engine's own rounds over the keyed tables give nettle's output, block by
// block and in chains of every length around the four blocks deciphered at once.
TEST(BlowfishTest, RoundsAndChainsGiveNettlesOutput) {
  uint32_t seed = 77;
  // A linear congruential generator modulo 2^32. The byte is taken from bits 23 to 30 because the
  // low bits of such a generator repeat after short periods.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 23);
  };
  for (std::size_t key_length : {1u, 7u, 16u, 56u}) {
    std::vector<uint8_t> key(key_length);
    for (uint8_t& b : key) b = next();
    TBlowfishContext context;
    BlowfishInit(context, key.data(), key.size());
    // For the eight-block groups, 1 to 5 stay below one group, 8 fills it, 9 adds a single block
    // and 33 is four groups and one block.
    for (std::size_t count : {1u, 3u, 4u, 5u, 8u, 9u, 33u}) {
      SCOPED_TRACE(testing::Message() << key_length << "-byte key, " << count << " blocks");
      std::vector<uint8_t> plain(count * 8);
      for (uint8_t& b : plain) b = next();
      std::vector<uint8_t> theirs(plain.size()), back(plain.size());
      // nettle takes the destination before the source. Only the first block of theirs is filled
      // here; the CBC call below overwrites the whole buffer.
      blowfish_encrypt(&context.Tables, 8, theirs.data(), plain.data());
      uint8_t ours[8];
      BlowfishEncryptBlock(context, plain.data(), ours);
      EXPECT_EQ(std::memcmp(ours, theirs.data(), 8), 0);
      BlowfishDecryptBlock(context, theirs.data(), ours);
      EXPECT_EQ(std::memcmp(ours, plain.data(), 8), 0);
      // Zero, to match the context, which was keyed without an initialisation vector.
      uint8_t iv[8] = {};
      // The cast is needed because blowfish_encrypt takes its own context type where the generic
      // cipher function type takes a void pointer.
      cbc_encrypt(&context.Tables, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), 8, iv,
                  plain.size(), theirs.data(), plain.data());
      std::vector<uint8_t> chained = plain;
      BlowfishReset(context);
      BlowfishEncryptCBCBlocks(context, chained.data(), count);
      EXPECT_EQ(chained, theirs);
      // cbc_encrypt advanced iv to the last ciphered block, so it is cleared before nettle
      // deciphers.
      std::memset(iv, 0, 8);
      cbc_decrypt(&context.Tables, reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt), 8, iv,
                  theirs.size(), back.data(), theirs.data());
      // Stops here if nettle's own round trip fails, since its output could then not serve as the
      // reference.
      ASSERT_EQ(back, plain);
      BlowfishReset(context);
      BlowfishDecryptCBCBlocks(context, chained.data(), count);
      EXPECT_EQ(chained, plain);
      BlowfishReset(context);
    }
  }
}

// Two chains enciphered side by side are nettle's CBC chains of each from a
// zero initialisation vector, for every mix of lengths (either one empty,
// shorter or longer than the other), and leave the context's chaining value.
TEST(BlowfishTest, PairedChainsGiveNettlesChains) {
  uint32_t seed = 4242;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 23);
  };
  // Uses only the context's tables and keeps its own iv, so the context's chaining value is not
  // disturbed before the paired call.
  auto nettle_cbc = [](TBlowfishContext& context, const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.size());
    uint8_t iv[8] = {};
    cbc_encrypt(&context.Tables, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), 8, iv,
                plain.size(), out.data(), plain.data());
    return out;
  };
  for (std::size_t key_length : {3u, 16u, 56u}) {
    std::vector<uint8_t> key(key_length);
    for (uint8_t& b : key) b = next();
    TBlowfishContext context;
    BlowfishInit(context, key.data(), key.size());
    for (std::size_t first_count : {0u, 1u, 2u, 9u, 64u}) {
      // With 9 and 64 blocks, nine go side by side and the second chain runs its other 55 alone;
      // with 64 and 64 nothing is left over. An empty chain leaves all the work to the
      // single-chain part.
      for (std::size_t second_count : {0u, 1u, 8u, 64u, 65u}) {
        SCOPED_TRACE(testing::Message() << key_length << "-byte key, " << first_count << " and "
                                        << second_count << " blocks");
        std::vector<uint8_t> first(first_count * 8), second(second_count * 8);
        for (uint8_t& b : first) b = next();
        for (uint8_t& b : second) b = next();
        // Both references are made before the paired call, which overwrites its inputs.
        const std::vector<uint8_t> first_expected = nettle_cbc(context, first);
        const std::vector<uint8_t> second_expected = nettle_cbc(context, second);
        BlowfishEncryptCBCPair(context, first.data(), first_count, second.data(), second_count);
        EXPECT_EQ(first, first_expected);
        EXPECT_EQ(second, second_expected);
        const uint8_t zero[8] = {};
        // The paired call only reads the context, so the chain is still zero and the next round
        // needs no reset.
        EXPECT_EQ(std::memcmp(context.Chain, zero, 8), 0);
      }
    }
  }
}

TEST(BlowfishTest, EmptyKeyIsRefused) {
  TBlowfishContext context;
  // The length alone decides: it is tested before the context is cleared or the key is read.
  EXPECT_THROW(BlowfishInit(context, "", 0), rtl::Exception);
}

// Covers equal bytes, which cancel (0F and 0F give 00), and complementary ones, which fill (AA and
// 55 give FF).
TEST(BlowfishTest, XorBytes) {
  const uint8_t a[4] = {0xFF, 0x0F, 0x00, 0xAA};
  const uint8_t b[4] = {0x0F, 0x0F, 0x55, 0x55};
  uint8_t d[4];
  XorBytes(a, b, d, 4);
  const uint8_t expected[4] = {0xF0, 0x00, 0x55, 0xFF};
  EXPECT_EQ(std::memcmp(d, expected, 4), 0);
}

}  // namespace
}  // namespace tarn
