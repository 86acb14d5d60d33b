/*
 * Turns a tagged value into the other simple types. The tag in type_ decides which storage field
 * counts: int_ for integers, Boolean and raw Currency, real_ for floats and dates, and text_,
 * items_ or bytes_ for the rest. The As* methods switch on that tag and read the matching field,
 * and AsInteger and AsInt64 share IntegerValue. VarAsType sits above them: it converts with an As*
 * method, checks narrower ranges and builds a new Variant with the wanted tag. Failed conversions
 * end in an EVariantError that names the source and target types.
 */
#include "platform/rtl/variant.h"

#include <cmath>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace {

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)", VarTypeAsText(from).c_str(),
                             VarTypeAsText(to).c_str()));
}

[[noreturn]] void OverflowError(TVarType from, TVarType to) {
  throw EVariantError(Format("Overflow while converting variant of type (%s) into type (%s)",
                             VarTypeAsText(from).c_str(), VarTypeAsText(to).c_str()));
}

// The types whose value lies unscaled in int_. Boolean and Currency use int_ too but are left out,
// since they need -1 for True or a division by 10000 before they are numbers.
bool IsIntegerType(TVarType t) {
  return t == varSmallint || t == varInteger || t == varByte || t == varWord || t == varLongWord || t == varInt64;
}


// A floating value rounded half to even as a 64-bit integer; false when out of range.
bool RoundToInt64(double v, std::int64_t& out) {
  // NaN would pass the range test below, because both comparisons are false for it, and the cast
  // would then be undefined.
  if (!std::isfinite(v)) return false;
  double r = std::nearbyint(v);
  // 9223372036854775808.0 is 2^63, which a double holds exactly while the largest int64 has no
  // exact double, so the upper test must be >=. The lower limit -2^63 is itself a valid result and
  // passes.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(r);
  return true;
}

}  // namespace

std::string VarTypeAsText(TVarType type) {
  std::string name;
  // The mask strips the varArray bit so that only the element type is looked up; 0x2011 finds
  // "Byte" here and the return puts "Array " in front.
  switch (type & varTypeMask) {
    case varEmpty: name = "Empty"; break;
    case varNull: name = "Null"; break;
    case varSmallint: name = "Smallint"; break;
    case varInteger: name = "Integer"; break;
    case varSingle: name = "Single"; break;
    case varDouble: name = "Double"; break;
    case varCurrency: name = "Currency"; break;
    case varDate: name = "Date"; break;
    case varOleStr: name = "OleStr"; break;
    case varDispatch: name = "Dispatch"; break;
    case varError: name = "Error"; break;
    case varBoolean: name = "Boolean"; break;
    case varVariant: name = "Variant"; break;
    case varUnknown: name = "Unknown"; break;
    case varShortInt: name = "ShortInt"; break;
    case varByte: name = "Byte"; break;
    case varWord: name = "Word"; break;
    case varLongWord: name = "LongWord"; break;
    case varInt64: name = "Int64"; break;
    case varString: name = "String"; break;
    case varAny: name = "Any"; break;
    default: name = Format("$%.4X", static_cast<unsigned>(type & varTypeMask)); break;
  }
  return (type & varArray) ? "Array " + name : name;
}

Variant Variant::Null() { return Retyped(Variant(), varNull); }
Variant Variant::Smallint(std::int16_t value) { return Retyped(Variant(static_cast<int>(value)), varSmallint); }
Variant Variant::Byte(std::uint8_t value) { return Retyped(Variant(static_cast<int>(value)), varByte); }
Variant Variant::Word(std::uint16_t value) { return Retyped(Variant(static_cast<int>(value)), varWord); }
// Goes through the 64-bit constructor so that 4000000000 stays positive in int_; Retyped then
// replaces the varInt64 tag.
Variant Variant::LongWord(std::uint32_t value) {
  return Retyped(Variant(static_cast<long long>(value)), varLongWord);
}
Variant Variant::Single(float value) { return Retyped(Variant(static_cast<double>(value)), varSingle); }
Variant Variant::Date(TDateTime value) { return Retyped(Variant(value), varDate); }

Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  v.type_ = varArray | varVariant;
  v.items_ = std::move(items);
  return v;
}

Variant Variant::Bytes(std::vector<std::uint8_t> bytes) {
  Variant v;
  v.type_ = varArray | varByte;
  v.bytes_ = std::move(bytes);
  return v;
}

bool Variant::IsNumeric() const {
  return IsIntegerType(type_) || type_ == varSingle || type_ == varDouble || type_ == varCurrency;
}

std::string Variant::AsString(const TFormatSettings& fs) const {
  switch (type_) {
    case varEmpty:
      return std::string();
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return IntToStr(int_);
    case varSingle:
      // real_ holds the float widened to double, so 7 digits are asked for; at full double
      // precision 0.1f would show its rounding error instead of "0.1".
      return FloatToStrF(real_, ffGeneral, 7, 0, fs);
    case varDouble:
      return FloatToStr(real_, fs);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(int_), fs);
    case varDate:
      return DateTimeToStr(real_, fs);
    case varBoolean:
      return int_ ? "True" : "False";
    case varString:
      return text_;
    case varArray | varByte:
      return std::string(bytes_.begin(), bytes_.end());
    default:
      CastError(type_, varString);
  }
}

// target only serves the error text; the result is always 64 bits wide, and a caller with a
// narrower type checks the range itself.
std::int64_t Variant::IntegerValue(TVarType target, const TFormatSettings& fs) const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return int_;
    case varBoolean:
      return int_ ? -1 : 0;
    case varCurrency:
      return Currency::FromRaw(int_).Round();
    case varSingle:
    case varDouble:
    case varDate: {
      std::int64_t r;
      if (!RoundToInt64(real_, r)) OverflowError(type_, target);
      return r;
    }
    case varString: {
      std::int64_t r;
      // Integer text is read first because a double holds only 53 significant bits and would alter
      // large values. Other numeric text goes through a double: "12.7" becomes 13, while "1e300"
      // parses but fails the rounding and is reported as overflow, not as a bad conversion.
      if (TryStrToInt64(text_, r)) return r;
      double d;
      if (!TryStrToFloat(text_, d, fs)) CastError(type_, target);
      if (!RoundToInt64(d, r)) OverflowError(type_, target);
      return r;
    }
    default:
      CastError(type_, target);
  }
}

std::int64_t Variant::AsInt64(const TFormatSettings& fs) const { return IntegerValue(varInt64, fs); }

std::int32_t Variant::AsInteger(const TFormatSettings& fs) const {
  std::int64_t v = IntegerValue(varInteger, fs);
  // Needed because IntegerValue accepts any int64: 3e9 rounds without trouble but exceeds
  // 2147483647, so it raises here.
  if (v < INT32_MIN || v > INT32_MAX) OverflowError(type_, varInteger);
  return static_cast<std::int32_t>(v);
}

double Variant::AsDouble(const TFormatSettings& fs) const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return static_cast<double>(int_);
    case varBoolean:
      return int_ ? -1.0 : 0.0;
    case varCurrency:
      return Currency::FromRaw(int_).ToDouble();
    case varSingle:
    case varDouble:
    case varDate:
      return real_;
    case varString: {
      double d;
      if (!TryStrToFloat(text_, d, fs)) CastError(type_, varDouble);
      return d;
    }
    default:
      CastError(type_, varDouble);
  }
}

bool Variant::AsBoolean(const TFormatSettings& fs) const {
  switch (type_) {
    case varEmpty:
      return false;
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varCurrency:
      return int_ != 0;
    case varSingle:
    case varDouble:
    case varDate:
      return real_ != 0;
    case varString: {
      // The words are tried before the number, in any letter case; "2" then counts as True through
      // the numeric path and "yes" raises.
      if (SameText(text_, "True")) return true;
      if (SameText(text_, "False")) return false;
      double d;
      if (!TryStrToFloat(text_, d, fs)) CastError(type_, varBoolean);
      return d != 0;
    }
    default:
      CastError(type_, varBoolean);
  }
}

TDateTime Variant::AsDateTime(const TFormatSettings& fs) const {
  switch (type_) {
    case varString: {
      TDateTime d;
      // Date text takes precedence; text that does not read as a date may still be a plain day
      // number.
      if (TryStrToDateTime(text_, d, fs)) return d;
      double n;
      if (TryStrToFloat(text_, n, fs)) return n;
      CastError(type_, varDate);
    }
    case varNull:
      CastError(type_, varDate);
    default:
      // Null and arrays are refused here rather than in AsDouble so that the error names Date as
      // the target and not Double. Empty passes on and gives 0.
      if (IsArray()) CastError(type_, varDate);
      return AsDouble(fs);
  }
}

Currency Variant::AsCurrency(const TFormatSettings& fs) const {
  switch (type_) {
    case varEmpty:
      return Currency{};
    case varCurrency:
      return Currency::FromRaw(int_);
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
      // FromInt64 signals a value beyond the Currency range with EOverflow; callers expect
      // EVariantError with both type names, so it is translated.
      try {
        return Currency::FromInt64(type_ == varBoolean ? (int_ ? -1 : 0) : int_);
      } catch (const EOverflow&) {
        OverflowError(type_, varCurrency);
      }
    case varSingle:
    case varDouble:
    case varDate: {
      Currency c;
      if (!Currency::TryFromDouble(real_, c)) OverflowError(type_, varCurrency);
      return c;
    }
    case varString: {
      Currency c;
      if (!TryStrToCurr(text_, c, fs)) CastError(type_, varCurrency);
      return c;
    }
    default:
      CastError(type_, varCurrency);
  }
}

int Variant::ArrayCount() const {
  if (type_ == (varArray | varVariant)) return static_cast<int>(items_.size());
  if (type_ == (varArray | varByte)) return static_cast<int>(bytes_.size());
  throw EVariantError("Variant is not an array");
}

// Only variant arrays have items; a byte array raises too and is read through ByteData. The
// returned reference points into this Variant, so it must not outlive it.
const Variant& Variant::Item(int index) const {
  if (type_ != (varArray | varVariant)) throw EVariantError("Variant is not an array");
  if (index < 0 || index >= static_cast<int>(items_.size())) throw EVariantError("Variant array index out of bounds");
  return items_[static_cast<size_t>(index)];
}

void Variant::SetItem(int index, Variant value) {
  if (type_ != (varArray | varVariant)) throw EVariantError("Variant is not an array");
  if (index < 0 || index >= static_cast<int>(items_.size())) throw EVariantError("Variant array index out of bounds");
  items_[static_cast<size_t>(index)] = std::move(value);
}

const std::vector<std::uint8_t>& Variant::ByteData() const {
  if (type_ != (varArray | varByte)) throw EVariantError("Variant is not an array");
  return bytes_;
}

Variant VarArrayOf(std::initializer_list<Variant> items) { return Variant::Array(std::vector<Variant>(items)); }
Variant VarArrayOf(std::vector<Variant> items) { return Variant::Array(std::move(items)); }

int VarArrayLowBound(const Variant& v) {
  v.ArrayCount();  // raises for a non-array
  return 0;
}

// An empty array gives -1, so a loop from the low to the high bound runs zero times.
int VarArrayHighBound(const Variant& v) { return v.ArrayCount() - 1; }

std::string VarToStr(const Variant& v, const TFormatSettings& fs) { return VarToStrDef(v, std::string(), fs); }

std::string VarToStrDef(const Variant& v, const std::string& def, const TFormatSettings& fs) {
  // Tested first because AsString raises for Null; an Empty value also yields def, not "".
  return v.IsClear() ? def : v.AsString(fs);
}

Variant VarAsType(const Variant& v, TVarType type, const TFormatSettings& fs) {
  // An equal tag needs no conversion. This is also the only way a request for a variant array
  // succeeds, since the switch has no case for it.
  if (v.VarType() == type) return v;
  // Returns x unchanged when lo <= x <= hi, so the casts below cannot wrap: 40000 for a Smallint
  // raises instead of turning into -25536.
  auto in_range = [&](std::int64_t x, std::int64_t lo, std::int64_t hi) {
    if (x < lo || x > hi) throw EVariantError(Format("Overflow while converting variant of type (%s) into type (%s)",
                                                     VarTypeAsText(v.VarType()).c_str(),
                                                     VarTypeAsText(type).c_str()));
    return x;
  };
  switch (type) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      return Variant::Smallint(static_cast<std::int16_t>(in_range(v.AsInteger(fs), INT16_MIN, INT16_MAX)));
    case varInteger:
      return Variant(v.AsInteger(fs));
    case varByte:
      return Variant::Byte(static_cast<std::uint8_t>(in_range(v.AsInt64(fs), 0, 255)));
    case varWord:
      return Variant::Word(static_cast<std::uint16_t>(in_range(v.AsInt64(fs), 0, 65535)));
    case varLongWord:
      return Variant::LongWord(static_cast<std::uint32_t>(in_range(v.AsInt64(fs), 0, UINT32_MAX)));
    case varInt64:
      return Variant(static_cast<long long>(v.AsInt64(fs)));
    case varSingle:
      return Variant::Single(static_cast<float>(v.AsDouble(fs)));
    case varDouble:
      return Variant(v.AsDouble(fs));
    case varCurrency:
      return Variant(v.AsCurrency(fs));
    case varDate:
      return Variant::Date(v.AsDateTime(fs));
    case varBoolean:
      return Variant(v.AsBoolean(fs));
    case varString:
    case varOleStr:
      // Checked ahead of AsString so that the message names the requested type, OleStr included.
      // The result is tagged varString for either request.
      if (v.IsNull()) {
        throw EVariantError(Format("Could not convert variant of type (Null) into type (%s)",
                                   VarTypeAsText(type).c_str()));
      }
      return Variant(v.AsString(fs));
    case varArray | varByte: {
      if (v.VarType() != varString) {
        throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                                   VarTypeAsText(v.VarType()).c_str(), VarTypeAsText(type).c_str()));
      }
      std::string s = v.AsString(fs);
      return Variant::Bytes(std::vector<std::uint8_t>(s.begin(), s.end()));
    }
    default:
      throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                                 VarTypeAsText(v.VarType()).c_str(), VarTypeAsText(type).c_str()));
  }
}

}  // namespace rtl
