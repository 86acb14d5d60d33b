// The Windows-1252 case mappings of ansi_case.h as tables indexed by byte, for
// loops over many characters: they pick the table once instead of calling
// AnsiUpperChar or AnsiLowerChar for every byte.
#pragma once

#include <array>

namespace rtl {

const std::array<unsigned char, 256>& AnsiUpperTable();
const std::array<unsigned char, 256>& AnsiLowerTable();

}  // namespace rtl
