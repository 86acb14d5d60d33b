/*
 * Checks the case tables over all 256 byte values and the comparison on a few pairs. Counting the
 * changed bytes catches a missing or extra pair, which the round trips alone would not show.
 */
#include "platform/rtl/ansi_case.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

TEST(AnsiCase, UpperAndLowerTablesCoverEveryByte) {
  int changed_up = 0, changed_down = 0;
  for (int c = 0; c < 256; ++c) {
    unsigned char u = AnsiUpperChar(static_cast<unsigned char>(c));
    unsigned char l = AnsiLowerChar(static_cast<unsigned char>(c));
    if (u != c) {
      ++changed_up;
      // A changed byte must map back to itself, so no two letters share a capital.
      EXPECT_EQ(AnsiLowerChar(u), c) << c;
    }
    if (l != c) {
      ++changed_down;
      EXPECT_EQ(AnsiUpperChar(l), c) << c;
    }
  }
  // 26 ASCII letters, 30 of à-þ (without ÷), š œ ž ÿ.
  EXPECT_EQ(changed_up, 26 + 30 + 4);
  EXPECT_EQ(changed_down, 26 + 30 + 4);
  EXPECT_EQ(AnsiUpperChar(0xFF), 0x9F);
  EXPECT_EQ(AnsiUpperChar(0xF7), 0xF7);  // ÷
  EXPECT_EQ(AnsiUpperChar(0xB5), 0xB5);  // µ
  EXPECT_EQ(AnsiUpperChar(0xDF), 0xDF);  // ß
}

TEST(AnsiCase, CompareTextIgnoresCase) {
  EXPECT_EQ(AnsiCompareText("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
  // The common part is equal, so length decides.
  EXPECT_LT(AnsiCompareText("ab", "AB "), 0);
  EXPECT_TRUE(SameText("AddressBook", "ADDRESSBOOK"));
  EXPECT_FALSE(SameText("Users", "User"));
}

}  // namespace
}  // namespace rtl
