/*
 * Converts a message to its byte image and back. BuildPacket sizes a zero-filled buffer once and
 * writes each field at its fixed offset, leaving the terminators and closing bytes to the fill.
 * ParsePacket first proves that the sizes agree, then reads the fields through the same offsets
 * and slot table, so both directions change together when a slot moves. Neither keeps state
 * between calls.
 */
#include "logging/packet.h"

#include <algorithm>
#include <cstring>

namespace beacon {
namespace {

// One fixed slot for characters; writer and reader share these descriptions.
struct TCharField {
  std::size_t offset;
  std::size_t size;  // slot size, the terminating zero included
};

// Each slot is one byte larger than the matching limit in message.h, for example 25 + 1 = 26 here.
constexpr TCharField kThreadName{packet_offset::ThreadName, 26};
constexpr TCharField kDispatchId{packet_offset::DispatchId, 42};
constexpr TCharField kComputerName{packet_offset::ComputerName, 16};
constexpr TCharField kAppName{packet_offset::AppName, 41};
constexpr TCharField kCategory{packet_offset::Category, 41};
constexpr TCharField kTypeName{packet_offset::TypeName, 41};

// Copies text up to its first zero byte, at most size - 1 bytes.
void PutChars(std::string& buffer, TCharField field, const std::string& text) {
  // The last byte of the slot is never written and keeps the zero of the buffer's fill: a name of
  // 40 characters in a slot of 26 is cut to 25.
  const std::size_t n = std::min(std::strlen(text.c_str()), field.size - 1);
  std::memcpy(buffer.data() + field.offset, text.data(), n);
}

// The text of a field, or false when the slot holds no terminating zero.
bool GetChars(std::string_view buffer, TCharField field, std::string& text) {
  const std::string_view slot = buffer.substr(field.offset, field.size);
  const std::size_t end = slot.find('\0');
  // Without this check a full slot would give a text that runs to the slot's edge with no proof of
  // where it ends.
  if (end == std::string_view::npos) return false;
  text.assign(slot.substr(0, end));
  return true;
}

}  // namespace

void PutUInt32(std::string& buffer, std::size_t offset, std::uint32_t value) {
  // Shifting makes the result independent of the machine's byte order: 0x01020304 is stored as 04
  // 03 02 01.
  for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetUInt32(std::string_view buffer, std::size_t offset) {
  std::uint32_t value = 0;
  // Starts at the highest byte. The cast to unsigned char keeps bytes from 0x80 up from being
  // sign-extended into the bits above them.
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(buffer[offset + i]);
  return value;
}

std::size_t PacketTextLength(std::string_view text) {
  // Drops one closing pair at most: "a\r\n\r\n" counts 3, "\r\n" counts 0, and a lone "\n" counts
  // 1.
  if (text.size() > 1 && text.substr(text.size() - 2) == "\r\n") return text.size() - 2;
  return text.size();
}

std::string BuildPacket(const TBeaconMessage& msg) {
  const std::size_t text_length = PacketTextLength(msg.Text);
  const std::size_t details_length = msg.Details.size();
  // The zero fill is part of the format. The text starts at 243, so 246 leaves exactly three
  // closing zeros after the details.
  std::string buffer(kPacketFixedSize + text_length + details_length, '\0');
  PutUInt32(buffer, packet_offset::MsgType, static_cast<std::uint32_t>(msg.MsgType));
  PutUInt32(buffer, packet_offset::Time, msg.Time);
  PutUInt32(buffer, packet_offset::Date, msg.Date);
  PutUInt32(buffer, packet_offset::TimeZoneBias, static_cast<std::uint32_t>(msg.TimeZoneBias));
  PutUInt32(buffer, packet_offset::TextLength, static_cast<std::uint32_t>(text_length));
  PutUInt32(buffer, packet_offset::DetailsLength, static_cast<std::uint32_t>(details_length));
  PutUInt32(buffer, packet_offset::ProcessId, msg.ProcessId);
  PutChars(buffer, kThreadName, msg.ThreadName);
  PutChars(buffer, kDispatchId, msg.DispatchId);
  PutChars(buffer, kComputerName, msg.ComputerName);
  PutChars(buffer, kAppName, msg.AppName);
  PutChars(buffer, kCategory, msg.Category);
  PutUInt32(buffer, packet_offset::CategoryColor, msg.CategoryColor);
  PutUInt32(buffer, packet_offset::CategoryFontColor, msg.CategoryFontColor);
  PutChars(buffer, kTypeName, msg.TypeName);
  // Copies by count, so zero bytes pass through and a dropped CR LF is simply not reached.
  std::memcpy(buffer.data() + packet_offset::Text, msg.Text.data(), text_length);
  std::memcpy(buffer.data() + packet_offset::Text + text_length, msg.Details.data(),
              details_length);
  return buffer;
}

std::string ParsePacket(std::string_view packet, TBeaconMessage& msg) {
  if (packet.size() < kPacketFixedSize) return "packet shorter than 246 bytes";
  // Held in 64 bits so that the sum below cannot wrap: with 5 and 0xFFFFFFFF, a 32-bit sum would
  // come to 250 and look like a plausible size.
  const std::uint64_t text_length = GetUInt32(packet, packet_offset::TextLength);
  const std::uint64_t details_length = GetUInt32(packet, packet_offset::DetailsLength);
  // Equality refuses missing and surplus bytes alike, and it keeps the two substr calls for text
  // and details inside the packet.
  if (kPacketFixedSize + text_length + details_length != packet.size())
    return "packet size does not match its text and details lengths";
  // Cannot go below zero, since the size is at least 246 here.
  const std::size_t tail = packet.size() - 3;
  if (packet.substr(tail) != std::string_view("\0\0\0", 3)) return "packet not ended by zeros";
  // Fields are gathered in a local, so the caller's msg is unchanged when a character field is
  // refused.
  TBeaconMessage out;
  out.MsgType = static_cast<std::int32_t>(GetUInt32(packet, packet_offset::MsgType));
  out.Time = GetUInt32(packet, packet_offset::Time);
  out.Date = GetUInt32(packet, packet_offset::Date);
  // The cast back restores the sign: 0xFFFFFFC4 reads as -60.
  out.TimeZoneBias = static_cast<std::int32_t>(GetUInt32(packet, packet_offset::TimeZoneBias));
  out.ProcessId = GetUInt32(packet, packet_offset::ProcessId);
  out.CategoryColor = GetUInt32(packet, packet_offset::CategoryColor);
  out.CategoryFontColor = GetUInt32(packet, packet_offset::CategoryFontColor);
  if (!GetChars(packet, kThreadName, out.ThreadName) ||
      !GetChars(packet, kDispatchId, out.DispatchId) ||
      !GetChars(packet, kComputerName, out.ComputerName) ||
      !GetChars(packet, kAppName, out.AppName) || !GetChars(packet, kCategory, out.Category) ||
      !GetChars(packet, kTypeName, out.TypeName))
    return "character field without terminating zero";
  out.Text.assign(packet.substr(packet_offset::Text, text_length));
  out.Details.assign(packet.substr(packet_offset::Text + text_length, details_length));
  msg = std::move(out);
  return std::string();
}

}  // namespace beacon
