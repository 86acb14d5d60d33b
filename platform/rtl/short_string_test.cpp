/*
 * Pins down the short string field format at its edges: cutting, zero-filling, and refusing fields
 * that do not fit. Most cases write into a plain byte vector and check both the raw bytes and what
 * the reader returns, so writer and reader are held to the same layout. The reader cases also run
 * hand-made buffers the writer would not produce.
 */
#include "platform/rtl/short_string.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(ShortString, CutsTo255AndToAnyMaximum) {
  EXPECT_EQ(ShortString(std::string(300, 'x')).size(), 255u);
  EXPECT_EQ(ShortString(std::string(255, 'x')).size(), 255u);
  EXPECT_EQ(ShortString("abc"), "abc");
  EXPECT_EQ(ShortString(""), "");
  EXPECT_EQ(CutString("AddressBook", 7), "Address");
  EXPECT_EQ(CutString("ab", 0), "");
}

TEST(ShortString, WriteThenReadRoundTripsAndZeroFillsTheField) {
  // The 0xAA fill makes untouched bytes visible. The field takes 1 + 60 bytes, 2 to 62: length at
  // 2, characters at 3 to 6, zeros from 7 on.
  std::vector<unsigned char> buf(200, 0xAA);
  WriteShortString(buf.data(), buf.size(), 2, "Name", 60);
  EXPECT_EQ(buf[2], 4);
  EXPECT_EQ(buf[3], 'N');
  for (size_t i = 7; i < 2 + 61; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[63], 0xAA);  // the byte after the field is untouched
  EXPECT_EQ(ReadShortString(buf.data(), buf.size(), 2, 60), "Name");
}

TEST(ShortString, WriterCutsToTheFieldMaximum) {
  std::vector<unsigned char> buf(300);
  WriteShortString(buf.data(), buf.size(), 0, std::string(80, 'q'), 60);
  EXPECT_EQ(buf[0], 60);
  EXPECT_EQ(ReadShortString(buf.data(), buf.size(), 0, 60), std::string(60, 'q'));
  WriteShortString(buf.data(), buf.size(), 0, std::string(290, 'z'));
  EXPECT_EQ(buf[0], 255);
}

TEST(ShortString, WriterRefusesAFieldPastTheBuffer) {
  std::vector<unsigned char> buf(10);
  // A field of 1 + 5 bytes at offset 5 would end at 11, past the 10 bytes; at offset 4 it ends
  // exactly at 10 and fits.
  EXPECT_THROW(WriteShortString(buf.data(), buf.size(), 5, "ab", 5), EStreamError);
  EXPECT_THROW(WriteShortString(buf.data(), buf.size(), 11, "", 0), EStreamError);
  EXPECT_NO_THROW(WriteShortString(buf.data(), buf.size(), 4, "ab", 5));
}

TEST(ShortString, ReaderRejectsDamagedFields) {
  struct Case {
    std::vector<unsigned char> buf;
    size_t offset;
    size_t max;
    bool ok;
  } cases[] = {
      {{3, 'a', 'b', 'c'}, 0, 255, true},
      {{4, 'a', 'b', 'c'}, 0, 255, false},   // runs past the buffer
      {{3, 'a', 'b', 'c'}, 0, 2, false},     // longer than the field allows
      {{0}, 0, 0, true},
      {{1, 'a'}, 2, 255, false},             // offset past the end
      {{9, 9, 'a'}, 1, 255, false},
      {{}, 0, 255, false},
  };
  for (const auto& c : cases) {
    auto r = TryReadShortString(c.buf.data(), c.buf.size(), c.offset, c.max);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      // The raising reader must refuse exactly what the optional one refuses.
      EXPECT_THROW(ReadShortString(c.buf.data(), c.buf.size(), c.offset, c.max), EStreamError);
    }
  }
}

}  // namespace
}  // namespace rtl
