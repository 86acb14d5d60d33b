/*
 * Decides whether a node's data type and sub type belong to a set, and puts a set into words for
 * type errors. A set is two bit masks that are tested independently, so a listed type passes with
 * any listed sub type, not just with the ones that suit it. The named sets are filled through
 * SubTypeBit, which is not constexpr, so they may be set up at run time, and static initialisers
 * in other files must not rely on them.
 */
#include "db/expr/exp_type_sets.h"

#include <initializer_list>

namespace tarn {

// Packs the sparse sub type codes into bits. Codes without a case share bit 8, which none of the
// sets below holds, so a typed node with such a code is turned down by each of them.
std::uint32_t SubTypeBit(std::uint8_t s) {
  switch (s) {
    case 0: return 1u << 0;
    case 21: return 1u << 1;
    case 22: return 1u << 2;
    case 26: return 1u << 3;
    case 29: return 1u << 4;
    case 31: return 1u << 5;
    case 32: return 1u << 6;
    case 50: return 1u << 7;
    default: return 1u << 8;
  }
}

bool TExpTypeSet::Contains(std::uint8_t data_type, std::uint8_t sub_type, bool null_allowed) const {
  // Type 0 is an untyped NULL, decided by null_allowed alone, even for Nothing.
  if (data_type == 0) return null_allowed;
  // Keeps the shift below within 32 bits, past which it is undefined.
  if (data_type >= 32) return false;
  return (Types & (1u << data_type)) != 0 && (SubTypes & SubTypeBit(sub_type)) != 0;
}

std::string TExpTypeSet::Text() const {
  struct Word {
    std::uint8_t Type;
    int SubType;  // -1: the word has no sub type
    const char* Text;
  };
  static constexpr Word kWords[] = {
      {1, 31, "FixedChar"}, {1, 50, "GUID"},      {1, 0, "String"},    {9, -1, "Bytes"},     {15, -1, "VarBytes"},
      {4, -1, "Boolean"},   {5, -1, "SmallInt"},  {12, -1, "Word"},    {6, 29, "AutoInc"},   {6, 0, "Integer"},
      {18, -1, "LargeInt"}, {7, 21, "Currency"},  {7, 0, "Float"},     {8, -1, "BCD"},       {2, -1, "Date"},
      {10, -1, "Time"},     {11, -1, "Timestamp"}, {3, 22, "Memo"},    {3, 26, "Graphic"},   {3, 0, "BLOB"},
  };
  std::string text = "NULL";
  int written = 0;
  std::size_t last_blank = 0;
  for (const Word& w : kWords) {
    if ((Types & (1u << w.Type)) == 0) continue;
    if (w.SubType >= 0 && (SubTypes & SubTypeBit(static_cast<std::uint8_t>(w.SubType))) == 0) continue;
    text += ", ";
    last_blank = text.size() - 1;
    text += w.Text;
    ++written;
  }
  // last_blank is the blank after the last comma, so Integral reads: NULL, SmallInt, Word,
  // AutoInc, Integer, or LargeInt expression. A single word keeps its comma, as in: NULL, Boolean
  // expression.
  if (written >= 2) text.replace(last_blank, 1, " or ");
  return text + " expression";
}

namespace {

constexpr std::uint32_t T(std::initializer_list<int> types) {
  std::uint32_t m = 0;
  for (int t : types) m |= 1u << t;
  return m;
}
std::uint32_t S(std::initializer_list<int> subs) {
  std::uint32_t m = 0;
  for (int s : subs) m |= SubTypeBit(static_cast<std::uint8_t>(s));
  return m;
}

constexpr std::uint32_t kNumericTypes = T({5, 6, 7, 8, 12, 18});
constexpr std::uint32_t kIntegralTypes = T({5, 6, 12, 18});

}  // namespace

namespace ExpTypes {
const TExpTypeSet Any{T({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18}), S({0, 21, 22, 26, 29, 31, 50})};
const TExpTypeSet Ordered{T({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18}), S({0, 21, 22, 29, 31, 50})};
const TExpTypeSet Addable{T({1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 18}), S({0, 21, 22, 29, 31, 50})};
const TExpTypeSet NumericOrDateTime{kNumericTypes | T({2, 10, 11}), S({0, 21, 29})};
const TExpTypeSet Numeric{kNumericTypes, S({0, 21, 29})};
const TExpTypeSet NumericOrBoolean{kNumericTypes | T({4}), S({0, 21, 29})};
const TExpTypeSet Integral{kIntegralTypes, S({0, 29})};
const TExpTypeSet IntegralOrBoolean{kIntegralTypes | T({4}), S({0, 29})};
const TExpTypeSet Boolean{T({4}), S({0})};
const TExpTypeSet Strings{T({1}), S({0, 31, 50})};
const TExpTypeSet StringsOrMemo{T({1, 3}), S({0, 22, 31, 50})};
const TExpTypeSet MemoOnly{T({3}), S({22})};
const TExpTypeSet AnyBlob{T({3}), S({0, 22, 26})};
const TExpTypeSet DateOrTimestamp{T({2, 11}), S({0})};
const TExpTypeSet TimeOnly{T({10}), S({0})};
const TExpTypeSet BytesAny{T({9, 15}), S({0})};
const TExpTypeSet DateTimes{T({2, 10, 11}), S({0})};
const TExpTypeSet IntegralOrDate{kIntegralTypes | T({2}), S({0, 29})};
const TExpTypeSet IntegralOrTime{kIntegralTypes | T({10}), S({0, 29})};
const TExpTypeSet IntegralOrDateTimes{kIntegralTypes | T({2, 10, 11}), S({0, 29})};
// With no bits set only an untyped NULL can pass, which is how the verifier bars comparing blobs
// that are not memos.
const TExpTypeSet Nothing{0, 0};
const TExpTypeSet Comparable{T({1, 2, 5, 6, 7, 8, 10, 11, 12, 18}), S({0, 31, 50, 21, 29})};
const TExpTypeSet CastToDate{T({1, 2, 9, 11, 15}), S({0, 31})};
const TExpTypeSet CastToTime{T({1, 9, 10, 11, 15}), S({0, 31})};
const TExpTypeSet CastToTimestamp{T({1, 2, 9, 10, 11, 15}), S({0, 31})};
const TExpTypeSet CastToNumber{T({1, 4, 5, 6, 7, 8, 9, 12, 15, 18}), S({0, 21, 29, 31})};
}  // namespace ExpTypes

}  // namespace tarn
