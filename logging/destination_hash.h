// ComputeDestinationHash: the 32-bit hash of a destination string by which a
// connection notices that a logger's destination has changed.  Texts under 16
// bytes hash every byte (h * 37 + c); longer texts sample every (length div 8)th
// byte from the first (h * 39 + c).  Arithmetic is modulo 2^32 on unsigned bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace beacon {

std::uint32_t ComputeDestinationHash(std::string_view text);

}  // namespace beacon
