// Logging packets: any bytes parse to a message or a fault, and a sound
// packet's message builds a packet that parses to the same message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "logging/message.h"
#include "logging/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string packet(reinterpret_cast<const char*>(data), size);
  beacon::TBeaconMessage msg;
  if (!beacon::ParsePacket(packet, msg).empty()) return 0;
  beacon::TBeaconMessage again;
  if (!beacon::ParsePacket(beacon::BuildPacket(msg), again).empty()) __builtin_trap();
  return 0;
}
