/*
 * Folds a text into 32 bits, from all its bytes or from samples spread over it.
 */
#include "logging/destination_hash.h"

namespace beacon {

std::uint32_t ComputeDestinationHash(std::string_view text) {
  std::uint32_t h = 0;
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  if (text.size() < 16) {
    for (std::size_t i = 0; i < text.size(); ++i) h = h * 37u + byte(i);
    return h;
  }
  // The step is at least 2 here: 16 bytes give 8 samples, 23 bytes give 12 (positions 0 to 22).
  const std::size_t step = text.size() / 8;
  for (std::size_t pos = 0; pos < text.size(); pos += step) h = h * 39u + byte(pos);
  return h;
}

}  // namespace beacon
