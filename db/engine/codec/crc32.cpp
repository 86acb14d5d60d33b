/*
 * Hands non-empty buffers to ISA-L; zero bytes return crc with data unread.
 */
#include "db/engine/codec/crc32.h"

#include <isa-l/crc.h>

namespace tarn {

uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t size) {
  if (size == 0) return crc;
  return crc32_gzip_refl(crc, data, size);
}

}  // namespace tarn
