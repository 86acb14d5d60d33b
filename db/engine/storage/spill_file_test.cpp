#include "db/engine/storage/spill_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

constexpr uint32_t kSpillBlock = 8;

std::vector<uint8_t> ImagesOf(const std::vector<uint32_t>& blocks, uint8_t salt) {
  std::vector<uint8_t> images;
  for (uint32_t b : blocks)
    for (uint32_t k = 0; k < kSpillBlock; ++k) images.push_back(static_cast<uint8_t>(b * 7 + k + salt));
  return images;
}

// Blocks spilled in two batches, one of them spilled again over its old
// slot: read back many at a time, each block comes back with its latest
// image whatever the order of their slots.
TEST(SpillFileTest, ManyBlocksReadBackWithTheirLatestImages) {
  rtl::test_support::ScratchFolder scratch;
  TSpillFile spill(scratch.Path(), kSpillBlock);
  const std::vector<uint32_t> first = {3, 4, 5, 9}, second = {1, 2, 4, 10};
  ASSERT_TRUE(spill.Put(first.data(), ImagesOf(first, 0).data(), first.size()));
  ASSERT_TRUE(spill.Put(second.data(), ImagesOf(second, 100).data(), second.size()));
  struct TCase {
    std::vector<uint32_t> blocks;
    std::vector<uint8_t> salts;
  };
  const TCase cases[] = {{{1, 2, 3, 4, 5}, {100, 100, 0, 100, 0}},
                         {{3, 4, 5, 9, 10}, {0, 100, 0, 0, 100}},
                         {{9}, {0}},
                         {{10, 1, 2}, {100, 100, 100}}};
  for (const TCase& c : cases) {
    std::vector<uint8_t> got(c.blocks.size() * kSpillBlock, 0xEE), expected;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const std::vector<uint8_t> one = ImagesOf({c.blocks[i]}, c.salts[i]);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(spill.Get(c.blocks.data(), c.blocks.size(), got.data())) << c.blocks.front();
    EXPECT_EQ(got, expected) << c.blocks.front();
  }
  const std::vector<uint32_t> with_unheld = {3, 6};
  std::vector<uint8_t> out(2 * kSpillBlock);
  EXPECT_FALSE(spill.Get(with_unheld.data(), with_unheld.size(), out.data()));
}

}  // namespace
}  // namespace tarn
