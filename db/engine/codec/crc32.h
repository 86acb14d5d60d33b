// CRC-32 of the journals: the reflected IEEE polynomial (0xEDB88320) of gzip
// and zlib, so every value equals zlib's crc32 for the same bytes and the same
// running value.  Computed by the storage acceleration library, whose
// carry-less multiply code runs several times faster than zlib's tables;
// combining two checksums stays zlib's crc32_combine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// The running checksum crc (0 to start) carried over size bytes at data.
uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t size);

inline uint32_t Crc32(const uint8_t* data, std::size_t size) { return Crc32(0, data, size); }

}  // namespace tarn
