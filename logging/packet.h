// The dispatcher packet: the byte image of one TBeaconMessage.
//
// Little-endian 32-bit integers and zero-ended single-byte character fields at
// fixed offsets, then the text and the details, then three zero bytes; the size
// is 246 + TextLength + DetailsLength.  TextLength is the text's length, two
// less when a text longer than one character ends in CR LF.  The text is copied
// whole, zero bytes included, so the details always start at 0xF3 + TextLength.
//
// ParsePacket is the dispatcher's reading: it checks the size against the two
// lengths, that every character field is ended inside its slot and that the
// three closing bytes are zero, and answers an error text for a packet that
// fails (empty when the packet is sound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logging/message.h"

namespace beacon {

inline constexpr std::uint32_t kCopyDataTag = 0x7F000000u;  // dwData of every packet
inline constexpr std::size_t kPacketFixedSize = 246;

namespace packet_offset {
inline constexpr std::size_t MsgType = 0x00;
inline constexpr std::size_t Time = 0x04;
inline constexpr std::size_t Date = 0x08;
inline constexpr std::size_t TimeZoneBias = 0x0C;
inline constexpr std::size_t TextLength = 0x10;
inline constexpr std::size_t DetailsLength = 0x14;
inline constexpr std::size_t ProcessId = 0x18;
inline constexpr std::size_t ThreadName = 0x1C;     // 26 bytes
inline constexpr std::size_t DispatchId = 0x36;     // 42 bytes
inline constexpr std::size_t ComputerName = 0x60;   // 16 bytes
inline constexpr std::size_t AppName = 0x70;        // 41 bytes
inline constexpr std::size_t Category = 0x99;       // 41 bytes
inline constexpr std::size_t CategoryColor = 0xC2;
inline constexpr std::size_t CategoryFontColor = 0xC6;
inline constexpr std::size_t TypeName = 0xCA;       // 41 bytes
inline constexpr std::size_t Text = 0xF3;
}  // namespace packet_offset

// TextLength of a text as the packet counts it.
std::size_t PacketTextLength(std::string_view text);
std::string BuildPacket(const TBeaconMessage& msg);
// Fills msg from a packet; answers "" when the packet is sound, else the fault.
std::string ParsePacket(std::string_view packet, TBeaconMessage& msg);

void PutUInt32(std::string& buffer, std::size_t offset, std::uint32_t value);
std::uint32_t GetUInt32(std::string_view buffer, std::size_t offset);

}  // namespace beacon
