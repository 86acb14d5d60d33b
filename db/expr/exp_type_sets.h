// The sets of data types and sub types that the expression verifier checks
// nodes against, and the text by which a type error names a set.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

struct TExpTypeSet {
  std::uint32_t Types = 0;     // bit n: data type n (0..31)
  std::uint32_t SubTypes = 0;  // bits of SubTypeBit

  // Whether a node of this type and sub type belongs (an untyped node only when
  // null_allowed).
  bool Contains(std::uint8_t data_type, std::uint8_t sub_type, bool null_allowed) const;
  // "NULL, SmallInt, Word, or Integer expression" and the like.
  std::string Text() const;
};

std::uint32_t SubTypeBit(std::uint8_t sub_type);

namespace ExpTypes {
extern const TExpTypeSet Any, Ordered, Addable, NumericOrDateTime, Numeric, NumericOrBoolean, Integral,
    IntegralOrBoolean, Boolean, Strings, StringsOrMemo, MemoOnly, AnyBlob, DateOrTimestamp, TimeOnly, BytesAny,
    DateTimes, IntegralOrDate, IntegralOrTime, IntegralOrDateTimes, Nothing, Comparable, CastToDate, CastToTime,
    CastToTimestamp, CastToNumber;
}  // namespace ExpTypes

}  // namespace tarn
