// New GUIDs from the system's random source.
//
// A GUID is 16 random bytes with the version (4) and variant (10xx) bits set, as
// the system's GUID creation makes them.  The text form has braces and upper-case
// hexadecimal digits, 38 characters: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// the first three groups read as little-endian 32- and 16-bit numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace os {

using TGuidBytes = std::array<uint8_t, 16>;

TGuidBytes CreateGuid();
std::string GuidToString(const TGuidBytes& guid);
// GuidToString(CreateGuid()).
std::string NewGuidString();

}  // namespace os
