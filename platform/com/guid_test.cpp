/*
 * Checks the GUID text conversions in both directions, the refusal of malformed text and the hash.
 * The parsing cases run through both StringToGuid and GuidToString, and the refusal cases through
 * both the throwing and the non-throwing parser.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include "platform/com/ole_error.h"
#include "platform/com/unknown.h"

namespace com {
namespace {

TEST(Guid, FormatsWithBracesAndUpperCaseHex) {
  GUID g = MakeGuid(0x0006F03A, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
  EXPECT_EQ(GuidToString(g), "{0006F03A-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  // Distinct bytes in Data4 show that the fourth group takes its first two bytes and the last
  // group the other six.
  GUID h = MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  EXPECT_EQ(GuidToString(h), "{B196B284-BAB4-101A-B69C-00AA00341D07}");
}

TEST(Guid, ParsesEitherCaseAndRoundTrips) {
  struct Case {
    const char* text;
    GUID expected;
  } cases[] = {
      {"{0006F033-0000-0000-C000-000000000046}",
       MakeGuid(0x0006F033, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)},
      {"{b196b284-bab4-101a-b69c-00aa00341d07}",
       MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07)},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
       MakeGuid(0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GUID g = StringToGuid(c.text);
    EXPECT_EQ(g, c.expected);
    // Compared as GUIDs rather than text, since lower-case input comes back in upper case.
    EXPECT_EQ(StringToGuid(GuidToString(g)), g);
  }
}

TEST(Guid, RefusesMalformedText) {
  const char* bad[] = {
      "",
      "0006F033-0000-0000-C000-000000000046",     // no braces
      "{0006F033-0000-0000-C000-000000000046",    // no closing brace
      "{0006F033-0000-0000-C000-00000000004G}",   // not hex
      "{0006F033+0000-0000-C000-000000000046}",   // wrong separator
      "{0006F033-0000-0000-C000-0000000000460}",  // too long
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // A recognisable non-zero value, so a partial write would show. The "4G" text fails only at
    // the last byte, after every other group has been read.
    GUID g = MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    EXPECT_FALSE(TryStringToGuid(text, &g));
    EXPECT_EQ(g, MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
    try {
      StringToGuid(text);
      // Records the failure without leaving the test, so the remaining texts are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), CO_E_CLASSSTRING);
      EXPECT_EQ(e.Message(), "Invalid class string");
    }
  }
}

// The two GUIDs differ only in the low byte of Data1, 0x3A against 0x33, as identifiers from one
// family often do.
TEST(Guid, HashSeparatesNeighbours) {
  GuidHash h;
  EXPECT_NE(h(MakeGuid(0x0006F03A, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)),
            h(MakeGuid(0x0006F033, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)));
}

}  // namespace
}  // namespace com
