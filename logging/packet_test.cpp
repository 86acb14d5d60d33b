/*
 * Checks the packet format from both sides: built packets are compared with literal offsets and
 * sizes, then parsed back, and damaged copies must be refused. Literal numbers such as 0x36 are
 * used beside the named offsets so that a changed constant in the header shows up as a failure.
 * Each test builds its own message, and no state passes between them.
 */
#include "logging/packet.h"

#include <gtest/gtest.h>

#include <string>

namespace beacon {
namespace {

using namespace std::string_literals;

// Text and details stay empty, so the size is the fixed part alone, while every other field gets a
// value that can be recognised in the bytes.
TEST(Packet, EmptyMessageIs246BytesWithFixedOffsets) {
  TBeaconMessage msg;
  msg.MsgType = 91;
  // Four different bytes, so a swapped byte order cannot go unnoticed.
  msg.Time = 0x01020304;
  msg.Date = 739597;
  // Negative on purpose: it must appear as the two's complement 0xFFFFFFC4 at 0x0C.
  msg.TimeZoneBias = -60;
  msg.ProcessId = 4242;
  msg.ThreadName = "1234";
  msg.DispatchId = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  msg.ComputerName = "HOST";
  msg.AppName = "ferrovane";
  msg.Category = "Cat";
  msg.CategoryColor = 0xFFFFFF;
  msg.CategoryFontColor = 0x123456;
  msg.TypeName = "TForm";
  const std::string p = BuildPacket(msg);
  // ASSERT, since the reads below index into the packet and need its full size.
  ASSERT_EQ(p.size(), 246u);
  struct Field {
    std::size_t offset;
    std::uint32_t value;
  };
  const Field ints[] = {{0x00, 91},      {0x04, 0x01020304}, {0x08, 739597},
                        {0x0C, 0xFFFFFFC4u}, {0x10, 0},      {0x14, 0},
                        {0x18, 4242},    {0xC2, 0xFFFFFF},   {0xC6, 0x123456}};
  for (const Field& f : ints) EXPECT_EQ(GetUInt32(p, f.offset), f.value) << f.offset;
  // Both the characters and the padding up to the slot's size are compared, so a write that spills
  // over or leaves residue is found.
  struct Chars {
    std::size_t offset;
    std::size_t size;
    std::string text;
  };
  const Chars chars[] = {{0x1C, 26, "1234"},
                         {0x36, 42, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
                         {0x60, 16, "HOST"},
                         {0x70, 41, "ferrovane"},
                         {0x99, 41, "Cat"},
                         {0xCA, 41, "TForm"}};
  for (const Chars& c : chars) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(p.substr(c.offset, c.text.size()), c.text);
    // The rest of the slot is zero.
    EXPECT_EQ(p.substr(c.offset + c.text.size(), c.size - c.text.size()),
              std::string(c.size - c.text.size(), '\0'));
  }
  // With no text or details, the closing zeros start right at 243, which is 0xF3.
  EXPECT_EQ(p.substr(243), "\0\0\0"s);
  // Byte 0x34..0x35 lie between the thread name slot and the dispatch id slot.
  EXPECT_EQ(p.substr(0x1C + 26, 0x36 - 0x1C - 26), std::string(0x36 - 0x1C - 26, '\0'));
}

TEST(Packet, TextTrimming) {
  struct Case {
    std::string text;
    std::string sent;
  };
  // Covers the pair alone, each half alone, a doubled pair that loses one, the reversed order that
  // is kept, and the empty text.
  const Case cases[] = {
      {"abc\r\n", "abc"},  {"\r\n", ""},       {"\n", "\n"},     {"\r", "\r"},
      {"a\r\n\r\n", "a\r\n"}, {"x\n\r", "x\n\r"}, {"", ""},       {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TBeaconMessage msg;
    msg.Text = c.text;
    // One byte of details marks where the text ends.
    msg.Details = "D";
    const std::string p = BuildPacket(msg);
    // For "abc\r\n" this is 246 + 3 + 1 = 250.
    ASSERT_EQ(p.size(), 246 + c.sent.size() + 1);
    EXPECT_EQ(GetUInt32(p, packet_offset::TextLength), c.sent.size());
    EXPECT_EQ(p.substr(packet_offset::Text, c.sent.size()), c.sent);
    // The details must follow the shortened text directly, with no gap for the dropped CR LF.
    EXPECT_EQ(p[packet_offset::Text + c.sent.size()], 'D');
  }
}

TEST(Packet, ZeroByteInTextKeepsDetailsInPlace) {
  TBeaconMessage msg;
  // The s suffix keeps the bytes after the zero; a plain literal converted to a string would stop
  // at "ab".
  msg.Text = "ab\0cd"s;
  msg.Details = "DETAILS";
  const std::string p = BuildPacket(msg);
  // Five text bytes, the zero among them, and seven of details give 258.
  ASSERT_EQ(p.size(), 246u + 5 + 7);
  EXPECT_EQ(GetUInt32(p, packet_offset::TextLength), 5u);
  EXPECT_EQ(GetUInt32(p, packet_offset::DetailsLength), 7u);
  EXPECT_EQ(p.substr(packet_offset::Text, 5), "ab\0cd"s);
  EXPECT_EQ(p.substr(packet_offset::Text + 5, 7), "DETAILS");
  EXPECT_EQ(p.substr(p.size() - 3), "\0\0\0"s);
  TBeaconMessage back;
  ASSERT_EQ(ParsePacket(p, back), "");
  // The reader takes the text by its stored length, so the inner zero survives the trip.
  EXPECT_EQ(back.Text, "ab\0cd"s);
  EXPECT_EQ(back.Details, "DETAILS");
}

TEST(Packet, CharacterFieldsStopAtTheirSlot) {
  TBeaconMessage msg;
  // Cut to 25, which leaves the 26th byte of the slot as terminator.
  msg.ThreadName = std::string(40, 'T');  // longer than the slot allows
  // Unlike the text, a character field ends at its first zero, so "hidden" is not carried.
  msg.AppName = "app\0hidden"s;
  const std::string p = BuildPacket(msg);
  EXPECT_EQ(p.substr(0x1C, 25), std::string(25, 'T'));
  EXPECT_EQ(p[0x1C + 25], '\0');
  EXPECT_EQ(p.substr(0x70, 4), "app\0"s);
  TBeaconMessage back;
  ASSERT_EQ(ParsePacket(p, back), "");
  EXPECT_EQ(back.ThreadName, std::string(25, 'T'));
  EXPECT_EQ(back.AppName, "app");
}

TEST(Packet, RoundTripThroughParse) {
  TBeaconMessage msg;
  msg.MsgType = 2;
  // Has no closing CR LF, which the packet would drop and the comparison would then miss. The
  // details may contain one, as they are not trimmed.
  msg.Text = "Result = 'x'";
  msg.Details = "line1\r\nline2";
  // The last millisecond of a day, 86400000 - 1.
  msg.Time = 86399999;
  msg.Date = 1;
  msg.TimeZoneBias = 300;
  msg.ProcessId = 7;
  msg.ThreadName = "main";
  msg.DispatchId = "{X}";
  msg.ComputerName = "C";
  msg.AppName = "A";
  msg.TypeName = "T";
  msg.Category = "G";
  msg.CategoryColor = 1;
  msg.CategoryFontColor = 2;
  // Starts with default values, so a field the parser forgot would differ from the one sent.
  TBeaconMessage back;
  ASSERT_EQ(ParsePacket(BuildPacket(msg), back), "");
  EXPECT_EQ(back.MsgType, msg.MsgType);
  EXPECT_EQ(back.Text, msg.Text);
  EXPECT_EQ(back.Details, msg.Details);
  EXPECT_EQ(back.Time, msg.Time);
  EXPECT_EQ(back.Date, msg.Date);
  EXPECT_EQ(back.TimeZoneBias, msg.TimeZoneBias);
  EXPECT_EQ(back.ProcessId, msg.ProcessId);
  EXPECT_EQ(back.ThreadName, msg.ThreadName);
  EXPECT_EQ(back.DispatchId, msg.DispatchId);
  EXPECT_EQ(back.ComputerName, msg.ComputerName);
  EXPECT_EQ(back.AppName, msg.AppName);
  EXPECT_EQ(back.TypeName, msg.TypeName);
  EXPECT_EQ(back.Category, msg.Category);
  EXPECT_EQ(back.CategoryColor, msg.CategoryColor);
  EXPECT_EQ(back.CategoryFontColor, msg.CategoryFontColor);
}

TEST(Packet, ParseRejectsMalformedPackets) {
  TBeaconMessage msg;
  msg.Text = "hello";
  // A valid packet of 251 bytes; each bad case changes one thing in a copy, so the refusal can be
  // laid to that change.
  const std::string good = BuildPacket(msg);
  struct Case {
    const char* what;
    std::string packet;
  };
  std::string long_text = good;
  // Claims 6 bytes where 5 are present: 252 against 251.
  PutUInt32(long_text, packet_offset::TextLength, 6);
  std::string huge = good;
  // Would wrap in a 32-bit sum; the parser must refuse it before using the length.
  PutUInt32(huge, packet_offset::DetailsLength, 0xFFFFFFFFu);
  std::string unended = good;
  // Fills all 42 bytes, so no terminator is left, while the sizes and the closing zeros remain
  // valid and the field check itself is reached.
  for (std::size_t i = 0; i < 42; ++i) unended[packet_offset::DispatchId + i] = 'x';
  std::string unended_type = good;
  for (std::size_t i = 0; i < 41; ++i) unended_type[packet_offset::TypeName + i] = 'y';
  std::string tail = good;
  // Damages the last byte only, so the check must cover all three closing bytes.
  tail[tail.size() - 1] = 'z';
  // 245 bytes is one below the fixed size, and the surplus byte at the end shows that a longer
  // packet is refused too.
  const Case cases[] = {
      {"short", good.substr(0, 245)}, {"text length", long_text}, {"huge details", huge},
      {"dispatch id", unended},       {"type name", unended_type}, {"tail", tail},
      {"extra byte", good + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBeaconMessage out;
    EXPECT_NE(ParsePacket(c.packet, out), "");
  }
}

}  // namespace
}  // namespace beacon
