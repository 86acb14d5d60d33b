// Bits of a 32-bit value, 256-bit character sets and the wrapping counter.
//
// Bit numbers are taken modulo 32.  A character set holds bit c of byte c / 8
// for character c; ByteSetToString lists members 1..255 ascending (member 0,
// the terminator, is never written).  IncrementWrapping counts 1, 2, ...,
// 2,147,483,647 and then starts again at 1: change counters, RecordIDs and BLOB
// revision numbers run on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/core/data_engine.h"

namespace tarn {

bool IsBitSet(std::int32_t value, int n);
void SetBitState(std::int32_t& value, int n, bool on);

std::string ByteSetToString(const TCharSet& set);
TCharSet StringToByteSet(std::string_view text);

std::int32_t IncrementWrapping(std::int32_t n);

}  // namespace tarn
