// Conversion of values between engine data types, and the small readers of
// single values that the evaluator and the SQL engine share.
//
// Value forms: String a zero-terminated text (size = length + 1); Date a 32-bit
// day number (day 1 = 0001-01-01); Time 32-bit milliseconds of the day;
// Timestamp a double, day number x 86,400,000 + milliseconds; Boolean 16 bits
// (stored as 0 or 1); SmallInt, Integer, LargeInt signed 16/32/64 bits; Word
// unsigned 16; Float a double; BCD the 34-byte TBcd, computed through Currency.
//
// ConvertFieldValue never raises: a value that does not fit or does not parse
// reports false and leaves the stated failure value.  Integers narrowed out of
// their target's range fail (never their low bits); numbers converted to
// Boolean store 1 for true.
#pragma once

#include <cstdint>

#include "db/expr/exp_token.h"
#include "platform/rtl/currency.h"

namespace tarn {

// Day numbers of stored dates: 1899-12-30 (day 0 of TDateTime) and 9999-12-31.
inline constexpr std::int32_t kDayOffset = 693594;
inline constexpr std::int32_t kLastDay = 3652059;

inline constexpr double kMSecsPerDay = 86400000.0;

// buffer holds the source value and receives the target value; it must hold
// max(source_size, target_size) bytes and at least 64.
bool ConvertFieldValue(std::uint8_t source_type, std::uint16_t source_size, std::uint8_t source_scale,
                       std::uint8_t* buffer, std::uint8_t target_scale, std::uint16_t target_size,
                       std::uint8_t target_type);

// target := source converted to target's type, size and scale (NULL when the
// source is NULL or the conversion fails).
void AssignConvertedValue(TExpToken& target, const TExpToken& source);

// A folded constant's value in the compared column's type, clamped to its
// range; overflow reports whether it had to clamp (or, for integral targets,
// whether the value was not whole).
// Returns false, leaving the target untouched, for a pair it does not convert.
bool ConvertNumericSaturating(std::uint8_t source_type, const void* source_value, std::uint8_t target_type,
                              bool& overflow, void* target_value, std::uint8_t target_scale);

long double NumericValueAsFloat(std::uint8_t type, const void* value);
std::int32_t IntegerValueOfType(std::uint8_t type, const void* value);
// The value of an integral type in 64 bits (0 for other types).
std::int64_t Int64ValueOfType(std::uint8_t type, const void* value);
std::uint16_t NormalizeBooleanWord(std::uint16_t value);
int IntegerSign(std::int32_t value);

// Currency of a BCD value buffer (34 bytes).
rtl::Currency BcdValueToCurrency(const void* value);
// Stores a Currency as a BCD with the given decimal places.
void StoreCurrencyAsBcd(void* dest, rtl::Currency value, int decimals);

}  // namespace tarn
