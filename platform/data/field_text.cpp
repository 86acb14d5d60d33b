// String, binary and BLOB field classes.
#include <algorithm>
#include <cstring>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/field_classes.h"
#include "platform/data/field_value_buffer.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/string_utils.h"

namespace data {

// Without an explicit type and size the field is an ftString of size 20.
TStringField::TStringField(rtl::TComponent* owner) : TStringField(owner, ftString, 20) {}

TStringField::TStringField(rtl::TComponent* owner, TFieldType type, int size) : TField(owner) {
  SetDataType(type);
  TField::SetSize(size);
}

// Reads the native buffer up to its first zero byte, so anything after an embedded zero is
// dropped. The spare zero at the end of TFieldValueBuffer ends a text that fills all of DataSize.
// not_null is what separates a null from an empty text, since both return an empty string.
std::string TStringField::Text(bool& not_null) const {
  TFieldValueBuffer buffer(static_cast<std::size_t>(DataSize()));
  not_null = GetData(buffer.data());
  if (!not_null) return {};
  return std::string(buffer.data(), buffer.TextLength());
}

std::string TStringField::GetAsString() const {
  bool not_null = false;
  return Text(not_null);
}

void TStringField::SetAsStringValue(const std::string& value) {
  TFieldValueBuffer buffer(static_cast<std::size_t>(DataSize()));
  // Copies at most Size bytes: with size 5, "Johnson" is stored as "Johns". The buffer starts
  // zero-filled, so a shorter value is already terminated. An empty string is written as an empty
  // text and does not clear the field, unlike in the numeric fields.
  std::memcpy(buffer.data(), value.data(), std::min(value.size(), static_cast<std::size_t>(Size())));
  SetData(buffer.data());
}

std::int32_t TStringField::GetAsInteger() const { return rtl::StrToInt(rtl::Trim(GetAsString())); }
void TStringField::SetAsIntegerValue(std::int32_t value) { SetAsStringValue(rtl::IntToStr(value)); }
std::int64_t TStringField::GetAsLargeInt() const { return rtl::StrToInt64(rtl::Trim(GetAsString())); }
double TStringField::GetAsFloat() const { return rtl::StrToFloat(rtl::Trim(GetAsString())); }
void TStringField::SetAsFloatValue(double value) { SetAsStringValue(rtl::FloatToStr(value)); }
bool TStringField::GetAsBoolean() const {
  std::string text = rtl::Trim(GetAsString());
  bool value = false;
  // Blank text, which includes a null field, counts as false; other text has to parse as a
  // boolean.
  CheckConverted(text.empty() || rtl::TryStrToBool(text, value), text);
  return value;
}
void TStringField::SetAsBooleanValue(bool value) { SetAsStringValue(value ? "True" : "False"); }
rtl::TDateTime TStringField::GetAsDateTime() const { return rtl::StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeValue(rtl::TDateTime value) { SetAsStringValue(rtl::DateTimeToStr(value)); }

rtl::Variant TStringField::GetAsVariant() const {
  bool not_null = false;
  std::string text = Text(not_null);
  return not_null ? rtl::Variant(std::move(text)) : rtl::Variant::Null();
}

void TStringField::SetVarValue(const rtl::Variant& value) { SetAsStringValue(value.AsString()); }

TBinaryField::TBinaryField(rtl::TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
  TField::SetSize(16);
}

// ftVarBytes puts a two-byte length before the data, so size 16 takes 18 bytes there and 16 for
// the other types.
int TBinaryField::DataSize() const { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

std::vector<std::uint8_t> TBinaryField::Bytes(bool& not_null) const {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(DataSize()));
  not_null = GetData(buffer.data());
  if (!not_null) return {};
  // A fixed-size value comes back whole, with any zero padding, because no length is stored for
  // it.
  if (DataType() != ftVarBytes) return buffer;
  std::uint16_t length = 0;
  std::memcpy(&length, buffer.data(), 2);
  // The stored length is capped at Size to keep the copy inside the buffer: a prefix of 40 in a
  // 16-byte field reads as 16.
  length = static_cast<std::uint16_t>(std::min<int>(length, Size()));
  return std::vector<std::uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + length);
}

// Input beyond Size is cut off and the rest of the buffer stays zero. Three bytes in an ftVarBytes
// field of size 16 give a prefix of 3, data at offsets 2 to 4 and 13 zero bytes.
void TBinaryField::SetBytes(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(DataSize()));
  const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(Size()));
  std::size_t at = 0;
  if (DataType() == ftVarBytes) {
    const auto length = static_cast<std::uint16_t>(n);
    std::memcpy(buffer.data(), &length, 2);
    at = 2;
  }
  std::copy_n(bytes.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(at));
  SetData(buffer.data());
}

std::string TBinaryField::GetAsString() const {
  bool not_null = false;
  std::vector<std::uint8_t> bytes = Bytes(not_null);
  return std::string(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsStringValue(const std::string& value) {
  SetBytes(std::vector<std::uint8_t>(value.begin(), value.end()));
}

rtl::Variant TBinaryField::GetAsVariant() const {
  bool not_null = false;
  std::vector<std::uint8_t> bytes = Bytes(not_null);
  return not_null ? rtl::Variant::Bytes(std::move(bytes)) : rtl::Variant::Null();
}

void TBinaryField::SetVarValue(const rtl::Variant& value) {
  // A variant array supplies raw bytes; any other value is turned into text and its characters are
  // stored as bytes.
  if (value.IsArray()) SetBytes(value.ByteData());
  else SetAsStringValue(value.AsString());
}

TBlobField::TBlobField(rtl::TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

// Without a dataset this returns an empty string, whereas SetBlobBytes raises.
std::string TBlobField::BlobBytes() const {
  if (DataSet() == nullptr) return {};
  std::vector<std::uint8_t> bytes;
  const int size = DataSet()->GetBlobFieldData(FieldNo(), bytes);
  if (size <= 0) return {};
  // Takes the smaller of the reported size and the bytes delivered, so the range never runs past
  // the vector.
  return std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(static_cast<std::size_t>(size), bytes.size()));
}

void TBlobField::SetBlobBytes(const std::string& bytes) {
  if (DataSet() == nullptr) DatabaseError(rtl::Format("Field '%s' has no dataset", DisplayName().c_str()));
  // An empty value still opens the write stream but writes nothing to it. The stream is released
  // when the function returns.
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

rtl::Variant TBlobField::GetAsVariant() const {
  // BlobBytes returns an empty string for a null and for an empty value alike, so null is tested
  // separately.
  if (IsNull()) return rtl::Variant::Null();
  std::string bytes = BlobBytes();
  // Only ftMemo yields a string; the other types yield a byte array.
  if (DataType() == ftMemo) return rtl::Variant(std::move(bytes));
  return rtl::Variant::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void TBlobField::SetVarValue(const rtl::Variant& value) {
  if (value.IsArray()) {
    const auto& b = value.ByteData();
    SetBlobBytes(std::string(b.begin(), b.end()));
  } else {
    SetBlobBytes(value.AsString());
  }
}

}  // namespace data
