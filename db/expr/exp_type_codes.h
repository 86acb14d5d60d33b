// Short names of the engine data type codes as the expression code uses them,
// and the type families its operators and functions ask about.
#pragma once

#include <cstdint>

namespace tarn::exptype {

inline constexpr std::uint8_t kString = 1, kDate = 2, kBlob = 3, kBoolean = 4, kSmallInt = 5, kInteger = 6,
                              kFloat = 7, kBcd = 8, kBytes = 9, kTime = 10, kTimestamp = 11, kWord = 12,
                              kVarBytes = 15, kLargeInt = 18;

inline bool IsIntegral(std::uint8_t t) { return t == kSmallInt || t == kInteger || t == kWord || t == kLargeInt; }
inline bool IsNumeric(std::uint8_t t) { return IsIntegral(t) || t == kFloat || t == kBcd; }
inline bool IsText(std::uint8_t t) { return t == kString || t == kBlob; }
inline bool IsBytes(std::uint8_t t) { return t == kBytes || t == kVarBytes; }

// The smallest and largest value of an integral type (LargeInt for any other).
struct TIntegralRange {
  long double Low, High;
};
inline TIntegralRange IntegralRange(std::uint8_t t) {
  switch (t) {
    case kSmallInt: return {-32768.0L, 32767.0L};
    case kWord: return {0.0L, 65535.0L};
    case kInteger: return {-2147483648.0L, 2147483647.0L};
    default: return {-9223372036854775808.0L, 9223372036854775807.0L};
  }
}

}  // namespace tarn::exptype
