#include "db/engine/storage/spill_file.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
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

// The slots kept as runs where blocks went out in order and as tables
// elsewhere: after each step of runs put in either direction, scattered
// puts, blocks put again and blocks forgotten at a run's ends and inside
// it, the spill answers every block (held or not, its latest image) as a
// plain map of the steps does.
TEST(SpillFileTest, HeldBlocksFollowEveryStepOfRunsAndScatteredChanges) {
  rtl::test_support::ScratchFolder scratch;
  TSpillFile spill(scratch.Path(), kSpillBlock);
  std::map<uint32_t, uint8_t> model;  // block -> salt of its latest image
  auto put = [&](const std::vector<uint32_t>& blocks, uint8_t salt) {
    ASSERT_TRUE(spill.Put(blocks.data(), ImagesOf(blocks, salt).data(), blocks.size()));
    for (uint32_t b : blocks) model[b] = salt;
  };
  auto forget = [&](uint32_t block) {
    spill.Forget(block);
    model.erase(block);
  };
  auto run = [](uint32_t first, uint32_t count) {
    std::vector<uint32_t> blocks;
    for (uint32_t k = 0; k < count; ++k) blocks.push_back(first + k);
    return blocks;
  };
  auto check = [&](const char* step) {
    std::vector<uint32_t> expected;
    for (const auto& [block, salt] : model) expected.push_back(block);
    EXPECT_EQ(spill.Blocks(), expected) << step;
    EXPECT_EQ(spill.Count(), model.size()) << step;
    for (uint32_t b = 0; b < 3200; ++b) {
      const auto it = model.find(b);
      ASSERT_EQ(spill.Holds(b), it != model.end()) << step << " block " << b;
      if (it == model.end()) continue;
      std::vector<uint8_t> got(kSpillBlock);
      ASSERT_TRUE(spill.Get(b, got.data())) << step << " block " << b;
      ASSERT_EQ(got, ImagesOf({b}, it->second)) << step << " block " << b;
    }
  };
  // A load's runs, across page boundaries, in pieces that follow on.
  put(run(0, 700), 1);
  put(run(700, 900), 2);
  check("ascending runs");
  forget(1599);
  forget(1024);
  forget(0);
  check("ends of runs forgotten");
  forget(300);
  forget(1300);
  check("blocks inside runs forgotten");
  put({300, 1300}, 3);
  put(run(100, 50), 4);
  check("blocks put again");
  // A run put below an existing one, then scattered blocks.
  put(run(2100, 20), 5);
  put(run(2080, 20), 6);
  // A block next to a run whose slot does not follow on from the run's.
  put(run(3100, 10), 8);
  put(run(2600, 5), 9);
  put({3110}, 10);
  put({3099}, 11);
  check("blocks next to a run in slots apart");
  std::mt19937 random(17);
  for (int i = 0; i < 40; ++i) {
    std::vector<uint32_t> one = {static_cast<uint32_t>(random() % 3200)};
    put(one, static_cast<uint8_t>(10 + i));
  }
  check("scattered blocks");
  for (int i = 0; i < 200; ++i) forget(static_cast<uint32_t>(random() % 3200));
  put(run(3000, 100), 7);
  check("scattered forgets and a new run");
}

}  // namespace
}  // namespace tarn
