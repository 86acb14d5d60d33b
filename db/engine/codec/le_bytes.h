// Little-endian integers at unaligned offsets of table file images.
//
// Every integer in a table file is little-endian; these helpers copy bytes so
// that they work at any offset and on any host.  The caller keeps the offset
// within its buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarn {

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetLE32s(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }
inline int16_t GetLE16s(const uint8_t* p) { return static_cast<int16_t>(GetLE16(p)); }

inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline double GetLEDouble(const uint8_t* p) {
  uint64_t bits = static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
inline void PutLEDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutLE32(p, static_cast<uint32_t>(bits));
  PutLE32(p + 4, static_cast<uint32_t>(bits >> 32));
}

}  // namespace tarn
