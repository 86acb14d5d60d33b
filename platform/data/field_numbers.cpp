// Integer, Boolean, Float, Currency and BCD field classes.
#include <cmath>
#include <cstring>

#include "platform/data/database_error.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace data {

// Fixes the range that WriteValue enforces: 0 to 65535 for ftWord, for example. A type without a
// case of its own gets the 32-bit range.
TIntegerField::TIntegerField(rtl::TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
  switch (type) {
    case ftSmallint: min_ = INT16_MIN, max_ = INT16_MAX; break;
    case ftWord: min_ = 0, max_ = UINT16_MAX; break;
    case ftLargeint: min_ = INT64_MIN, max_ = INT64_MAX; break;
    default: min_ = INT32_MIN, max_ = INT32_MAX; break;
  }
}

// These widths must agree with the number of bytes that ReadValue and WriteValue copy for the same
// type.
int TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
  }
}

// Widens the native value to 64 bits. The buffer fits the widest type, and copying into a variable
// of the exact type settles the sign: the bytes FF FF give -1 for ftSmallint but 65535 for ftWord.
// A null sets value to 0, which callers that ignore the result rely on.
bool TIntegerField::ReadValue(std::int64_t& value) const {
  std::uint8_t buffer[8] = {};
  if (!GetData(buffer)) {
    value = 0;
    return false;
  }
  switch (DataType()) {
    case ftSmallint: { std::int16_t v; std::memcpy(&v, buffer, 2); value = v; break; }
    case ftWord: { std::uint16_t v; std::memcpy(&v, buffer, 2); value = v; break; }
    case ftLargeint: std::memcpy(&value, buffer, 8); break;
    default: { std::int32_t v; std::memcpy(&v, buffer, 4); value = v; break; }
  }
  return true;
}

void TIntegerField::WriteValue(std::int64_t value) {
  // The check has to come before the narrowing casts below: 70000 cast to 16 unsigned bits would
  // be stored as 4464.
  if (value < min_ || value > max_)
    DatabaseError(rtl::Format("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                              rtl::IntToStr(value).c_str(), DisplayName().c_str(), rtl::IntToStr(min_).c_str(),
                              rtl::IntToStr(max_).c_str()));
  std::uint8_t buffer[8] = {};
  switch (DataType()) {
    case ftSmallint: { auto v = static_cast<std::int16_t>(value); std::memcpy(buffer, &v, 2); break; }
    case ftWord: { auto v = static_cast<std::uint16_t>(value); std::memcpy(buffer, &v, 2); break; }
    case ftLargeint: std::memcpy(buffer, &value, 8); break;
    default: { auto v = static_cast<std::int32_t>(value); std::memcpy(buffer, &v, 4); break; }
  }
  SetData(buffer);
}

std::string TIntegerField::GetAsString() const {
  std::int64_t value = 0;
  return ReadValue(value) ? rtl::IntToStr(value) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& value) {
  std::string text = rtl::Trim(value);
  // Blank text makes the field null; it does not store 0.
  if (text.empty()) {
    Clear();
    return;
  }
  std::int64_t n = 0;
  CheckConverted(rtl::TryStrToInt64(text, n), text);
  WriteValue(n);
}

std::int32_t TIntegerField::GetAsInteger() const {
  std::int64_t value = 0;
  ReadValue(value);
  // Only ftLargeint can hold a value outside this range. A null arrives as 0 and passes.
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Integer");
  return static_cast<std::int32_t>(value);
}

std::int64_t TIntegerField::GetAsLargeInt() const {
  std::int64_t value = 0;
  ReadValue(value);
  return value;
}

void TIntegerField::SetAsFloatValue(double value) {
  // Under the default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and 3.5
  // becomes 4.
  const double r = std::nearbyint(value);
  // The negated form also catches NaN, for which both comparisons are false. The limit lies just
  // under 2^63 (about 9.223e18), so the cast below stays within range.
  if (!(r >= -9.2e18 && r <= 9.2e18)) AccessError("Float");
  WriteValue(static_cast<std::int64_t>(r));
}

rtl::Variant TIntegerField::GetAsVariant() const {
  std::int64_t value = 0;
  if (!ReadValue(value)) return rtl::Variant::Null();
  // The variant keeps the width of the field's type, so a reader of the variant can still tell a
  // Word from an Integer.
  switch (DataType()) {
    case ftSmallint: return rtl::Variant::Smallint(static_cast<std::int16_t>(value));
    case ftWord: return rtl::Variant::Word(static_cast<std::uint16_t>(value));
    case ftLargeint: return rtl::Variant(static_cast<long long>(value));
    default: return rtl::Variant(static_cast<int>(value));
  }
}

TBooleanField::TBooleanField(rtl::TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// The native form is a 16-bit word in which any nonzero value counts as true, though
// SetAsBooleanValue writes just 1 or 0. Null reads as false here; GetAsString and GetAsVariant
// keep it apart.
bool TBooleanField::GetAsBoolean() const {
  std::uint16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
  const std::uint16_t v = value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::GetAsString() const {
  std::uint16_t v = 0;
  if (!GetData(&v)) return {};
  return v != 0 ? "True" : "False";
}

void TBooleanField::SetAsStringValue(const std::string& value) {
  std::string text = rtl::Trim(value);
  if (text.empty()) {
    Clear();
    return;
  }
  bool b = false;
  CheckConverted(rtl::TryStrToBool(text, b), text);
  SetAsBooleanValue(b);
}

rtl::Variant TBooleanField::GetAsVariant() const {
  std::uint16_t v = 0;
  if (!GetData(&v)) return rtl::Variant::Null();
  return rtl::Variant(v != 0);
}

TFloatField::TFloatField(rtl::TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

TCurrencyField::TCurrencyField(rtl::TComponent* owner) : TFloatField(owner, ftCurrency) { SetCurrency(true); }

double TFloatField::GetAsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0.0;
}

void TFloatField::SetAsFloatValue(double value) { SetData(&value); }

std::string TFloatField::GetAsString() const {
  double v = 0;
  return GetData(&v) ? rtl::FloatToStr(v) : std::string();
}

void TFloatField::SetAsStringValue(const std::string& value) {
  std::string text = rtl::Trim(value);
  if (text.empty()) {
    Clear();
    return;
  }
  double v = 0;
  CheckConverted(rtl::TryStrToFloat(text, v), text);
  SetAsFloatValue(v);
}

std::int32_t TFloatField::GetAsInteger() const {
  // Null comes through GetAsFloat as 0.0 and so gives 0. Both INT32 limits are exact in a double,
  // and NaN fails the negated test.
  const double r = std::nearbyint(GetAsFloat());
  if (!(r >= INT32_MIN && r <= INT32_MAX)) AccessError("Integer");
  return static_cast<std::int32_t>(r);
}

std::int64_t TFloatField::GetAsLargeInt() const {
  const double r = std::nearbyint(GetAsFloat());
  if (!(r >= -9.2e18 && r <= 9.2e18)) AccessError("LargeInt");
  return static_cast<std::int64_t>(r);
}

rtl::Variant TFloatField::GetAsVariant() const {
  double v = 0;
  if (!GetData(&v)) return rtl::Variant::Null();
  if (currency_) {
    rtl::Currency c;
    // A value that does not convert to Currency is still returned, as a plain double.
    if (rtl::Currency::TryFromDouble(v, c)) return rtl::Variant(c);
  }
  return rtl::Variant(v);
}

TBCDField::TBCDField(rtl::TComponent* owner) : TField(owner) {
  SetDataType(ftBCD);
  // For this type the size counts decimal places; four is the scale of Currency.
  TField::SetSize(4);
}

rtl::Currency TBCDField::GetAsCurrency() const {
  rtl::TBcd bcd;
  rtl::Currency value;
  // Null skips the conversion and returns the default value, so AccessError is reached only by a
  // stored number that does not convert to Currency.
  if (GetData(&bcd) && !rtl::BcdToCurr(bcd, value)) AccessError("Currency");
  return value;
}

void TBCDField::SetAsCurrencyValue(rtl::Currency value) {
  rtl::TBcd bcd;
  // Sizes outside 0 to 4 fall back to four decimals: size 2 asks for two, size 6 for four.
  if (!rtl::CurrToBcd(value, bcd, 32, Size() < 0 || Size() > 4 ? 4 : Size())) AccessError("Currency");
  SetData(&bcd);
}

std::string TBCDField::GetAsString() const {
  rtl::TBcd bcd;
  return GetData(&bcd) ? rtl::BcdToStr(bcd) : std::string();
}

// Text, float and integer writes all pass through Currency, so they carry at most four decimals.
// GetAsString and GetAsFloat read the BCD value directly and do not have that limit.
void TBCDField::SetAsStringValue(const std::string& value) {
  std::string text = rtl::Trim(value);
  if (text.empty()) {
    Clear();
    return;
  }
  rtl::Currency c;
  CheckConverted(rtl::TryStrToCurr(text, c), text);
  SetAsCurrencyValue(c);
}

double TBCDField::GetAsFloat() const {
  rtl::TBcd bcd;
  return GetData(&bcd) ? rtl::BcdToDouble(bcd) : 0.0;
}

void TBCDField::SetAsFloatValue(double value) { SetAsCurrencyValue(rtl::Currency::FromDouble(value)); }

std::int32_t TBCDField::GetAsInteger() const {
  const double r = std::nearbyint(GetAsFloat());
  if (!(r >= INT32_MIN && r <= INT32_MAX)) AccessError("Integer");
  return static_cast<std::int32_t>(r);
}

void TBCDField::SetAsIntegerValue(std::int32_t value) { SetAsCurrencyValue(rtl::Currency::FromInt64(value)); }

rtl::Variant TBCDField::GetAsVariant() const {
  // Null must be tested first, because GetAsCurrency does not tell its caller whether the field
  // was null.
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant(GetAsCurrency());
}

}  // namespace data
