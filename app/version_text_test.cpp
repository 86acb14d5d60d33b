/*
 * Checks both functions against tables of input and expected text; a failing case prints its
 * input.
 */
#include "app/version_text.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(VersionText, FormatVersion) {
  struct Case {
    const char* version;
    const char* shown;
  } cases[] = {{"1.0.0.0", "1.00"}, {"2.15.3.1", "2.15"}, {"3.123.0.0", "3.123"},
               {"4.5", "4.05"},     {"7.", "7.00"},      {"Value Not Available", "Value Not Available"}};
  for (const Case& c : cases) EXPECT_EQ(FormatVersion(c.version), c.shown) << c.version;
}

// Covers text shorter than, equal to and longer than width, and empty text, which becomes all
// fill.
TEST(VersionText, PadLeft) {
  struct Case {
    const char* text;
    int width;
    const char* padded;
  } cases[] = {{"5", 2, "05"}, {"15", 2, "15"}, {"123", 2, "123"}, {"", 3, "000"}};
  for (const Case& c : cases) EXPECT_EQ(PadLeft(c.text, c.width, '0'), c.padded) << c.text;
}

}  // namespace
}  // namespace app
