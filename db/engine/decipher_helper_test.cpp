#include "db/engine/decipher_helper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/engine/cipher_chain.h"
#include "db/engine/data_engine.h"

namespace tarn {
namespace {

// A buffer enciphered as one chain comes back as it was when deciphered with
// a helper, in runs of whole blocks (each long run halved, the back half on
// the helper's thread), and the chain goes on right from one run to the next.
TEST(DecipherHelper, HalvedRunsGiveTheBytesOfOneRun) {
  TCryptoContext cipher = GetEngine().CryptoInit("helper key", 10);
  constexpr std::size_t kMin = TCipherChain::kMinSplitBlocks;
  struct TCase {
    std::size_t blocks;
    std::vector<std::size_t> runs;  // blocks per run; the last takes the rest
  } cases[] = {
      {kMin, {}},                      // the least that is halved
      {kMin - 1, {}},                  // deciphered alone
      {kMin + 1, {}},                  // odd: the back half is the longer
      {3 * kMin + 7, {5, kMin}},       // a short run, then halved runs
      {4 * kMin, {2 * kMin, 1}},       // a halved run, then one block, then halved
  };
  TDecipherHelper helper;
  for (const TCase& c : cases) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> plain(c.blocks * kBlowfishBlockSize);
      for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 31 + c.blocks + static_cast<std::size_t>(round));
      std::vector<uint8_t> bytes = plain;
      GetEngine().EncryptBuffer(cipher, bytes.data(), bytes.size());
      ASSERT_NE(bytes, plain);
      {
        TCipherChain chain(GetEngine(), cipher, TCipherDirection::Decipher, &helper);
        std::size_t at = 0;
        for (std::size_t run : c.runs) {
          chain.Run(bytes.data() + at, run * kBlowfishBlockSize);
          at += run * kBlowfishBlockSize;
        }
        chain.Run(bytes.data() + at, bytes.size() - at);
      }
      ASSERT_EQ(bytes, plain) << c.blocks << " blocks, round " << round;
    }
  }
}

}  // namespace
}  // namespace tarn
