/*
 * Takes a single block through its whole life, each step starting from the size and bytes the
 * previous one left, so the order of the calls matters.
 */
#include "platform/os/zeroed_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace os {
namespace {

TEST(ZeroedBlockTest, GrowShrinkAndFree) {
  void* block = nullptr;
  int32_t size = 0;
  ResizeZeroedBlock(10, block, size, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 10);
  auto* bytes = static_cast<unsigned char*>(block);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], 0);
  // A non-zero fill lets the later checks tell kept bytes from newly zeroed ones.
  std::memset(block, 0xAB, 10);

  ResizeZeroedBlock(4, block, size, false);  // no shrink flag: stays
  EXPECT_EQ(size, 10);
  ResizeZeroedBlock(4, block, size, true);
  EXPECT_EQ(size, 4);
  ResizeZeroedBlock(12, block, size, false);  // grows: old bytes kept, new zero
  // Growing may move the block, so the earlier pointer must not be used again.
  bytes = static_cast<unsigned char*>(block);
  EXPECT_EQ(size, 12);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], 0xAB);
  for (int i = 4; i < 12; ++i) EXPECT_EQ(bytes[i], 0);

  ResizeZeroedBlock(0, block, size, false);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0);
  ResizeZeroedBlock(-3, block, size, false);  // nothing to free
  EXPECT_EQ(size, 0);
  ResizeZeroedBlock(3, block, size, false);
  FreeZeroedBlock(block, size);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
}  // namespace os
