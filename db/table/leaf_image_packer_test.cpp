// Leaf images packed straight from the entries: for every compression mode,
// unique flag and key length (up to past the 254-byte limit of L and T), a
// run of sorted keys with shared prefixes and zero runs splits into the same
// pages, with the same bytes, as pages filled by appending each entry until
// it overfills the page and saved to disk.
#include "db/table/leaf_image_packer.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/engine/storage/index_descriptor.h"
#include "db/table/index_key_test_support.h"
#include "db/table/index_page.h"

namespace tarn::leaf_image_packer_test {
namespace {

constexpr uint32_t kPage = 1024;

using TKey = TTestKey;

struct TMode {
  uint8_t compression;
  bool unique;
  int key_length;
};

class LeafImagePackerTest : public ::testing::TestWithParam<TMode> {};

TEST_P(LeafImagePackerTest, PacksTheSamePagesAsLeavesFilledByAppendingAndSaved) {
  const TMode m = GetParam();
  ASSERT_TRUE(TLeafImagePacker::Usable(kPage, static_cast<uint16_t>(m.key_length), m.compression));
  const std::vector<TKey> keys = SortedTestKeys(m.key_length, m.unique, 600, 31u * m.key_length + m.compression, TKeyBytes::Few);
  // The pages filled entry by entry, as a page of the cache.
  std::vector<std::vector<uint8_t>> expected;
  {
    TPage page(kPage);
    auto start = [&] {
      page.Clear(255);
      page.SetFormat(static_cast<uint16_t>(m.key_length), m.unique, false, m.compression);
      page.SetKind(pkLeaf);
      page.SetPrevPage(static_cast<int32_t>(expected.size()));
      page.SetNextPage(static_cast<int32_t>(expected.size() + 2));
    };
    auto save = [&] {
      std::vector<uint8_t> image(kPage);
      page.SaveToDisk(image.data());
      expected.push_back(image);
    };
    start();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (;;) {
        int pos = page.GetKeyCount();
        page.InsertKey(keys[i].data(), pos);
        page.SetValue(pos, static_cast<int32_t>(7 * i + 1));
        page.UpdateCompression(pos, true);
        if (!page.IsFull() || page.GetKeyCount() == 1) break;
        page.UpdateCompression(pos, false);
        page.DeleteKey(pos);
        save();
        start();
      }
    }
    page.SetNextPage(0);
    save();
  }
  ASSERT_GE(expected.size(), 2u);
  TLeafImagePacker packer(kPage, static_cast<uint16_t>(m.key_length), m.unique, m.compression);
  std::vector<std::vector<uint8_t>> packed;
  auto finish = [&](int32_t next) {
    const uint8_t* image = packer.Finish(pkLeaf, static_cast<int32_t>(packed.size()), next);
    packed.emplace_back(image, image + kPage);
    packer.Start();
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (packer.Add(keys[i].data(), static_cast<int32_t>(7 * i + 1))) continue;
    ASSERT_GT(packer.Count(), 0);
    finish(static_cast<int32_t>(packed.size() + 2));
    ASSERT_TRUE(packer.Add(keys[i].data(), static_cast<int32_t>(7 * i + 1)));
  }
  finish(0);
  ASSERT_EQ(packed.size(), expected.size());
  for (std::size_t p = 0; p < packed.size(); ++p) EXPECT_EQ(packed[p], expected[p]) << "page " << p;
}

INSTANTIATE_TEST_SUITE_P(Modes, LeafImagePackerTest,
                         ::testing::Values(TMode{icNone, true, 5}, TMode{icNone, false, 45},
                                           TMode{icDuplicateByte, true, 12}, TMode{icDuplicateByte, false, 45},
                                           TMode{icTrailingByte, true, 12}, TMode{icTrailingByte, false, 45},
                                           TMode{icFull, true, 5}, TMode{icFull, false, 8},
                                           TMode{icFull, false, 45}, TMode{icFull, false, 300},
                                           TMode{icFull, true, 300}));

}  // namespace
}  // namespace tarn::leaf_image_packer_test
