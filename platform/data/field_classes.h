// The field classes, each on the engine's native form of its type:
//   String, FixedChar, WideString, Guid   zero-terminated text of Size characters
//   Smallint, Word                        16-bit integer (signed, unsigned)
//   Integer, AutoInc                      signed 32-bit integer
//   Largeint                              signed 64-bit integer
//   Boolean                               16-bit 0 or 1 (any non-zero reads True)
//   Float, Currency                       IEEE double
//   BCD                                   the 34-byte TBcd
//   Date                                  int32 day number, 1 = 1 January 0001
//   Time                                  int32 milliseconds since midnight
//   DateTime                              double milliseconds of the time stamp
//   Bytes                                 Size bytes; VarBytes: 16-bit length + Size bytes
//   Blob, Memo, Graphic                   no buffer: read whole through the dataset
// Text that does not fit a string field is cut to Size characters; an integer
// outside its type's range raises "%s is not a valid value for field '%s'. The
// allowed range is %s to %s".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/rtl/bcd.h"

namespace data {

class TStringField : public TField {
 public:
  explicit TStringField(rtl::TComponent* owner);
  std::string ClassName() const override { return "TStringField"; }
  int DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return fixed_char_; }
  void SetFixedChar(bool value) { fixed_char_ = value; }
  // The text, with the null flag in ok (false: null).
  std::string Text(bool& not_null) const;

 protected:
  TStringField(rtl::TComponent* owner, TFieldType type, int size);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t value) override;
  std::int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(rtl::TDateTime value) override;
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override;

 private:
  bool fixed_char_ = false;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(rtl::TComponent* owner) : TStringField(owner, ftWideString, 20) {}
  std::string ClassName() const override { return "TWideStringField"; }
  // Room for two bytes a character, as the engine keeps wide text.
  int DataSize() const override { return 2 * Size() + 1; }
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(rtl::TComponent* owner) : TStringField(owner, ftGuid, 38) {}
  std::string ClassName() const override { return "TGuidField"; }
};

// Integer fields of 16, 32 or 64 bits.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(rtl::TComponent* owner) : TIntegerField(owner, ftInteger) {}
  std::string ClassName() const override { return "TIntegerField"; }
  int DataSize() const override;
  std::int64_t MinValue() const { return min_; }
  std::int64_t MaxValue() const { return max_; }

 protected:
  TIntegerField(rtl::TComponent* owner, TFieldType type);
  // The stored integer; false when null.
  bool ReadValue(std::int64_t& value) const;
  void WriteValue(std::int64_t value);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t value) override { WriteValue(value); }
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(std::int64_t value) override { WriteValue(value); }
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloatValue(double value) override;
  bool GetAsBoolean() const override { return GetAsLargeInt() != 0; }
  void SetAsBooleanValue(bool value) override { WriteValue(value ? 1 : 0); }
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override { WriteValue(value.AsInt64()); }

 private:
  std::int64_t min_;
  std::int64_t max_;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(rtl::TComponent* owner) : TIntegerField(owner, ftSmallint) {}
  std::string ClassName() const override { return "TSmallintField"; }
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(rtl::TComponent* owner) : TIntegerField(owner, ftWord) {}
  std::string ClassName() const override { return "TWordField"; }
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(rtl::TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
  std::string ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(rtl::TComponent* owner) : TIntegerField(owner, ftLargeint) {}
  std::string ClassName() const override { return "TLargeintField"; }
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(rtl::TComponent* owner);
  std::string ClassName() const override { return "TBooleanField"; }
  int DataSize() const override { return 2; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  std::int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override { SetAsBooleanValue(value.AsBoolean()); }
};

class TFloatField : public TField {
 public:
  explicit TFloatField(rtl::TComponent* owner) : TFloatField(owner, ftFloat) {}
  std::string ClassName() const override { return "TFloatField"; }
  int DataSize() const override { return 8; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }

 protected:
  TFloatField(rtl::TComponent* owner, TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t value) override { SetAsFloatValue(value); }
  std::int64_t GetAsLargeInt() const override;
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override { SetAsFloatValue(value.AsDouble()); }

 private:
  bool currency_ = false;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(rtl::TComponent* owner);
  std::string ClassName() const override { return "TCurrencyField"; }
};

// Size is the number of decimal places.
class TBCDField : public TField {
 public:
  explicit TBCDField(rtl::TComponent* owner);
  std::string ClassName() const override { return "TBCDField"; }
  int DataSize() const override { return static_cast<int>(sizeof(rtl::TBcd)); }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(rtl::Currency value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t value) override;
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override { SetAsCurrencyValue(value.AsCurrency()); }
};

// Date, time and date-time fields share the TDateTime accessors.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(rtl::TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
  std::string ClassName() const override { return "TDateTimeField"; }
  int DataSize() const override;

 protected:
  TDateTimeField(rtl::TComponent* owner, TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(rtl::TDateTime value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatValue(double value) override { SetAsDateTimeValue(value); }
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override { SetAsDateTimeValue(value.AsDateTime()); }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(rtl::TComponent* owner) : TDateTimeField(owner, ftDate) {}
  std::string ClassName() const override { return "TDateField"; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(rtl::TComponent* owner) : TDateTimeField(owner, ftTime) {}
  std::string ClassName() const override { return "TTimeField"; }
};

// Bytes (fixed length) and VarBytes (16-bit length, then the bytes).
class TBinaryField : public TField {
 public:
  int DataSize() const override;
  std::vector<std::uint8_t> Bytes(bool& not_null) const;
  void SetBytes(const std::vector<std::uint8_t>& bytes);

 protected:
  TBinaryField(rtl::TComponent* owner, TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(rtl::TComponent* owner) : TBinaryField(owner, ftBytes) {}
  std::string ClassName() const override { return "TBytesField"; }
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(rtl::TComponent* owner) : TBinaryField(owner, ftVarBytes) {}
  std::string ClassName() const override { return "TVarBytesField"; }
};

// BLOB fields hold no value in the record buffer: they read the whole BLOB
// through the dataset and write it through a BLOB stream the dataset makes.
class TBlobField : public TField {
 public:
  explicit TBlobField(rtl::TComponent* owner) : TBlobField(owner, ftBlob) {}
  std::string ClassName() const override { return "TBlobField"; }
  bool IsBlob() const override { return true; }
  // Set when a BLOB stream wrote the field in the current edit; the dataset
  // clears it when the edit ends (FreeFieldBuffers).
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  // The BLOB's bytes (empty when null).
  std::string BlobBytes() const;
  void SetBlobBytes(const std::string& bytes);

 protected:
  TBlobField(rtl::TComponent* owner, TFieldType type);
  std::string GetAsString() const override { return BlobBytes(); }
  void SetAsStringValue(const std::string& value) override { SetBlobBytes(value); }
  rtl::Variant GetAsVariant() const override;
  void SetVarValue(const rtl::Variant& value) override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(rtl::TComponent* owner) : TBlobField(owner, ftMemo) {}
  std::string ClassName() const override { return "TMemoField"; }
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(rtl::TComponent* owner) : TBlobField(owner, ftGraphic) {}
  std::string ClassName() const override { return "TGraphicField"; }
};

}  // namespace data
