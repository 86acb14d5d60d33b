// PackLeafEntry's bounds: counts that do not fit the key (L + T above K, a
// record-number entry left with fewer than its four kept bytes) and an entry that would end past the room given are refused
// without a byte written; entries right at each limit are written and end
// where their size says.
#include "db/table/leaf_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

TEST(LeafEntryTest, CountsOrRoomOutOfBoundsAreRefusedWithoutAWrite) {
  struct TCase {
    std::string what;
    TLeafEntryFormat format;
    uint8_t lead, trail;
    uint32_t room;
    uint32_t written;  // 0: refused
  };
  const std::vector<TCase> cases = {
      {"L + T above K", {16, true, icFull}, 10, 8, 64, 0},
      {"L + T equal to K", {16, true, icFull}, 10, 6, 64, 6},
      {"L above K", {16, true, icDuplicateByte}, 17, 0, 64, 0},
      {"T above K", {16, true, icTrailingByte}, 0, 17, 64, 0},
      {"record number entry left with 2 key bytes", {16, false, icFull}, 2, 12, 64, 0},
      {"record number entry left with its 4 bytes", {16, false, icFull}, 2, 10, 64, 10},
      {"record number entry, trailing only, 3 bytes", {12, false, icTrailingByte}, 0, 9, 64, 0},
      {"entry one byte longer than the room", {16, true, icNone}, 0, 0, 19, 0},
      {"entry exactly the room", {16, true, icNone}, 0, 0, 20, 20},
      {"compressed entry one byte longer than the room", {16, false, icFull}, 3, 2, 16, 0},
      {"compressed entry exactly the room", {16, false, icFull}, 3, 2, 17, 17},
  };
  std::vector<uint8_t> key(64);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image(2048, 0xAB);
    uint8_t* out = image.data() + 8;
    uint8_t* next = PackLeafEntry(c.format, key.data(), c.lead, c.trail, 0x01020304, out, out + c.room);
    if (c.written == 0) {
      EXPECT_EQ(next, nullptr);
      for (std::size_t b = 0; b < image.size(); ++b) ASSERT_EQ(image[b], 0xAB) << "byte " << b;
    } else {
      ASSERT_NE(next, nullptr);
      EXPECT_EQ(next - out, static_cast<std::ptrdiff_t>(c.written));
      EXPECT_EQ(GetLE32(next - 4), 0x01020304u);
      for (std::size_t b = 8 + c.written; b < image.size(); ++b) ASSERT_EQ(image[b], 0xAB) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace tarn
