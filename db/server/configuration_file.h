// The server configuration file: how TConfiguration::Load and Save read and
// write it.
//
// Layout (integers little-endian): an 8-byte format version (4.25 = 42500,
// never enciphered), then from format 4.00 on the serialised store compressed
// as one zlib stream at level 9 and enciphered in place with the
// configuration password's cipher (the last 0..7 bytes stay plain).  Strings
// are a 32-bit length (0..255) and the bytes; counts 32 bits; Booleans 1 byte.
// Files before 4.00 are neither compressed nor enciphered; their strings are
// scrambled with the two-byte legacy key below.
//
// Reading checks every length and count against what is left before it
// copies; a file that fails anywhere is invalid as a whole.  Saving is atomic:
// the new contents go to a temporary file beside it, which is flushed to disk
// and renamed over the old one; the previous file is first kept as the ".scb"
// backup the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

inline constexpr int64_t kConfigFileVersion = 42500;
// The key bytes of the string scramble of files before format 4.00.
inline constexpr uint8_t kLegacyConfigKey1 = 0x5D;
inline constexpr uint8_t kLegacyConfigKey2 = 0xA3;
// A file larger than this, or a payload inflating beyond it, is invalid.
inline constexpr std::size_t kMaxConfigFileSize = std::size_t{64} << 20;

}  // namespace tarn
