// Order-preserving byte forms of values and the byte routines of keys.
//
// Each *ToKeyBytes routine writes a value big-endian in a form whose unsigned
// byte-by-byte order (CompareKeyBytes) is the order of the values themselves:
// signed integers get their sign bit inverted; a double that is not negative
// (either zero included) gets its top bit set, a negative one all bits inverted,
// so -0.0 and 0.0 share one key.  Currency keys are those of its raw int64.
// The matching *FromKeyBytes routines decode them (a float's -0.0 reads as 0.0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

void IntegerToKeyBytes(std::int32_t value, std::uint8_t* dest);
void SmallIntToKeyBytes(std::int16_t value, std::uint8_t* dest);
void WordToKeyBytes(std::uint16_t value, std::uint8_t* dest);
void LargeIntToKeyBytes(std::int64_t value, std::uint8_t* dest);
void CurrencyToKeyBytes(std::int64_t raw_currency, std::uint8_t* dest);
void FloatToKeyBytes(double value, std::uint8_t* dest);

std::int32_t IntegerFromKeyBytes(const std::uint8_t* src);
std::int16_t SmallIntFromKeyBytes(const std::uint8_t* src);
std::uint16_t WordFromKeyBytes(const std::uint8_t* src);
std::int64_t LargeIntFromKeyBytes(const std::uint8_t* src);
std::int64_t CurrencyFromKeyBytes(const std::uint8_t* src);
double FloatFromKeyBytes(const std::uint8_t* src);

// Minus the value (negated handles travel as negative numbers).  The most
// negative value has no positive counterpart and is returned unchanged.
std::int32_t NegateInteger(std::int32_t value);

// 1 when left is null; otherwise 0 when the first count bytes are equal, else 1
// or -1 by the first differing byte compared unsigned; reversed when descending.
int CompareKeyBytes(const void* left, const void* right, std::uint16_t count, bool descending);

// Equal leading bytes of a and b, at most count and at most 254.
int CommonPrefixLength(const void* a, const void* b, int count);

// Zero bytes counted backwards from last (inclusive), at most count and 254.
int CountTrailingZeroBytes(const void* last, int count);

// Zero-fills count bytes (0 to 255).
void ClearBytes(void* buffer, std::uint8_t count);

// XORs each byte with both bytes of a 16-bit counter (high = seed2,
// low = seed1) whose low byte rises and high byte falls after every byte.
// Nothing happens when the low 16 bits of length are 0.  Its own inverse.
void XorScrambleBuffer(void* buffer, std::uint32_t length, std::uint8_t seed1, std::uint8_t seed2);

}  // namespace tarn
