// Variant: a value of one of the runtime's simple types, tagged with its type.
//
// Types (codes as in automation; the interface, error and ShortInt codes only
// name types that other layers hold, no Variant here takes them): Empty (unassigned), Null, Smallint, Integer,
// Single, Double, Currency, Date, String (Windows-1252 text), Boolean, Byte,
// Word, LongWord, Int64, an array of Variants (VarArrayOf) and an array of
// bytes (BLOB values).  A Variant is a value: copying copies arrays too.
//
// Conversions follow the automation rules: Empty reads as 0, "" or False; Null
// cannot be converted (VarToStr makes it ""); floating values become integers
// rounded half to even; Boolean True is -1 as a number; text converts through
// StrToInt64/StrToFloat/StrToCurr/StrToDateTime and "True"/"False"; numbers
// become text through IntToStr, FloatToStr (a Single with 7 digits), CurrToStr
// and DateTimeToStr.  A byte array converts to and from the string of its bytes.
// Failures raise EVariantError "Could not convert variant of type (%s) into
// type (%s)" or "Overflow while converting variant of type (%s) into type (%s)".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varAny = 0x0101;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(int value) : type_(varInteger), int_(value) {}
  Variant(unsigned value) : type_(varLongWord), int_(value) {}
  Variant(long value) : type_(varInt64), int_(value) {}
  Variant(long long value) : type_(varInt64), int_(value) {}
  Variant(double value) : type_(varDouble), real_(value) {}
  Variant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
  Variant(Currency value) : type_(varCurrency), int_(value.raw) {}
  Variant(const char* value) : type_(varString), text_(value) {}
  Variant(std::string value) : type_(varString), text_(std::move(value)) {}
  Variant(std::string_view value) : type_(varString), text_(value) {}

  static Variant Null();
  static Variant Smallint(std::int16_t value);
  static Variant Byte(std::uint8_t value);
  static Variant Word(std::uint16_t value);
  static Variant LongWord(std::uint32_t value);
  static Variant Single(float value);
  static Variant Date(TDateTime value);
  // A variant array (type varArray | varVariant), low bound 0.
  static Variant Array(std::vector<Variant> items);
  // A byte array (type varArray | varByte), low bound 0.
  static Variant Bytes(std::vector<std::uint8_t> bytes);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  // Empty or Null.
  bool IsClear() const { return type_ == varEmpty || type_ == varNull; }
  bool IsNumeric() const;
  bool IsString() const { return type_ == varString; }

  std::string AsString(const TFormatSettings& fs = DefaultFormatSettings()) const;
  std::int32_t AsInteger(const TFormatSettings& fs = DefaultFormatSettings()) const;
  std::int64_t AsInt64(const TFormatSettings& fs = DefaultFormatSettings()) const;
  double AsDouble(const TFormatSettings& fs = DefaultFormatSettings()) const;
  bool AsBoolean(const TFormatSettings& fs = DefaultFormatSettings()) const;
  TDateTime AsDateTime(const TFormatSettings& fs = DefaultFormatSettings()) const;
  Currency AsCurrency(const TFormatSettings& fs = DefaultFormatSettings()) const;

  // Elements of an array; raise EVariantError "Variant is not an array" or
  // "Variant array index out of bounds" as fits.
  int ArrayCount() const;
  const Variant& Item(int index) const;
  void SetItem(int index, Variant value);
  const std::vector<std::uint8_t>& ByteData() const;

  // The same value by VarSameValue (Null equals Null).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  // An integer conversion that reports target in its errors.
  std::int64_t IntegerValue(TVarType target, const TFormatSettings& fs) const;
  // The factories store a value in its widest form and name its narrower type.
  static Variant Retyped(Variant v, TVarType type) {
    v.type_ = type;
    return v;
  }
  TVarType type_ = varEmpty;
  std::int64_t int_ = 0;  // integer types, Boolean (0/1), Currency raw
  double real_ = 0;       // Single, Double, Date
  std::string text_;
  std::vector<Variant> items_;
  std::vector<std::uint8_t> bytes_;
};

// "Empty", "Null", "Smallint", ..., "String"; arrays "Array Byte" and so on.
std::string VarTypeAsText(TVarType type);

Variant VarArrayOf(std::initializer_list<Variant> items);
Variant VarArrayOf(std::vector<Variant> items);
inline TVarType VarType(const Variant& v) { return v.VarType(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsClear(const Variant& v) { return v.IsClear(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
// 0 and count - 1 of an array (dimension 1).
int VarArrayLowBound(const Variant& v);
int VarArrayHighBound(const Variant& v);
// The text of v; Null and Empty give "".
std::string VarToStr(const Variant& v, const TFormatSettings& fs = DefaultFormatSettings());
std::string VarToStrDef(const Variant& v, const std::string& def,
                        const TFormatSettings& fs = DefaultFormatSettings());
// v converted to type (a simple type code); raises as the As* conversions do.
Variant VarAsType(const Variant& v, TVarType type, const TFormatSettings& fs = DefaultFormatSettings());

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
// Numbers (of any numeric type, dates, Booleans) compare by value, strings by
// bytes, a string and a number after converting the string to a number.  Null
// equals only Null and Empty only Empty; any other pairing with them, values
// that cannot be converted and arrays that differ are vrNotEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

}  // namespace rtl
