// Comparison of variants as Locate and Lookup need it.
#include "platform/rtl/date_text.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"

namespace rtl {

namespace {

enum class Kind { Clear, Array, Text, Integer, Money, Real };

// Boolean counts as Integer because AsInt64 makes it -1 or 0, so True equals -1 but not 1. The
// default branch takes Single, Double and Date as Real.
Kind KindOf(const Variant& v) {
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return Kind::Clear;
    case varString:
      return Kind::Text;
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
      return Kind::Integer;
    case varCurrency:
      return Kind::Money;
    default:
      return v.IsArray() ? Kind::Array : Kind::Real;
  }
}

template <class T>
TVariantRelationship Order(T a, T b) {
  if (a < b) return vrLessThan;
  if (b < a) return vrGreaterThan;
  return a == b ? vrEqual : vrNotEqual;  // NaN
}

// A string read as a number of the other side's kind; false when it is none.
bool TextAsNumber(const Variant& text, const Variant& other, double& value) {
  // Date text is tried first; when that fails, the read falls through to the plain number below,
  // so a day number written as text can still match.
  if (other.VarType() == varDate) {
    TDateTime d;
    if (TryStrToDateTime(text.AsString(), d)) {
      value = d;
      return true;
    }
  }
  if (other.VarType() == varBoolean) {
    try {
      // -1.0 matches what AsDouble gives for a True on the other side. As any nonzero number reads
      // as True, "2" equals True here.
      value = text.AsBoolean() ? -1.0 : 0.0;
      return true;
    } catch (const EConvertError&) {
      return false;
    }
  }
  return TryStrToFloat(text.AsString(), value);
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == Kind::Clear || kb == Kind::Clear) return a.VarType() == b.VarType() ? vrEqual : vrNotEqual;
  if (ka == Kind::Array || kb == Kind::Array) {
    // The types are compared first because ArrayCount raises for a side that is no array.
    if (a.VarType() != b.VarType() || a.ArrayCount() != b.ArrayCount()) return vrNotEqual;
    if (a.VarType() == (varArray | varByte)) return a.ByteData() == b.ByteData() ? vrEqual : vrNotEqual;
    for (int i = 0; i < a.ArrayCount(); ++i) {
      if (!VarSameValue(a.Item(i), b.Item(i))) return vrNotEqual;
    }
    return vrEqual;
  }
  if (ka == Kind::Text && kb == Kind::Text) {
    int c = a.AsString().compare(b.AsString());
    return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
  }
  if (ka == Kind::Text || kb == Kind::Text) {
    double x, y;
    // x stays the value of a and y that of b whichever side is text, so that less and greater keep
    // their direction.
    if (ka == Kind::Text) {
      if (!TextAsNumber(a, b, x)) return vrNotEqual;
      y = b.AsDouble();
    } else {
      x = a.AsDouble();
      if (!TextAsNumber(b, a, y)) return vrNotEqual;
    }
    return Order(x, y);
  }
  // Compared as int64, since doubles would make large neighbours such as 2^53 and 2^53 + 1 equal.
  if (ka == Kind::Integer && kb == Kind::Integer) return Order(a.AsInt64(), b.AsInt64());
  if ((ka == Kind::Money || ka == Kind::Integer) && (kb == Kind::Money || kb == Kind::Integer)) {
    try {
      // Both sides are scaled to exact integers: 1.5 against 2 compares 15000 with 20000.
      return Order(a.AsCurrency().raw, b.AsCurrency().raw);
    } catch (const EConvertError&) {
      // An integer beyond the Currency range: compare as doubles.
    }
  }
  return Order(a.AsDouble(), b.AsDouble());
}

bool VarSameValue(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

bool operator==(const Variant& a, const Variant& b) { return VarSameValue(a, b); }

}  // namespace rtl
