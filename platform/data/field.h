// TField: one column of a dataset, read and written through the dataset's
// active record buffer.
//
// A field moves its value as the engine keeps it (the "native" form, DataSize
// bytes): the dataset's GetFieldData copies it out of the active buffer and
// answers whether it is non-null, SetFieldData stores it (a null pointer stores
// null).  The subclasses (field_classes.h) convert that form to and from the
// As... accessors; an accessor a class does not support raises "Cannot access
// field '%s' as type %s".  Calculated fields live in the buffer's calculated
// area at Offset.  Validate runs OnValidate with the value being stored
// visible to the handler through the field's own getters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

namespace data {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* sender)>;

class TField : public rtl::TComponent {
 public:
  explicit TField(rtl::TComponent* owner);
  ~TField() override;
  std::string ClassName() const override { return "TField"; }

  TDataSet* DataSet() const { return dataset_; }
  // Joins dataset's field list (leaving the former one); raises when the
  // dataset is open or already has a field of this name.
  void SetDataSet(TDataSet* dataset);

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int n) { field_no_ = n; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  virtual void SetSize(int size);
  // Bytes of the native value.
  virtual int DataSize() const { return 0; }
  virtual bool IsBlob() const { return false; }
  // Position of the field's has-value byte in the calculated area.
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }

  std::string DisplayName() const { return display_label_.empty() ? field_name_ : display_label_; }
  std::string DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(const std::string& label) { display_label_ = label; }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& origin) { origin_ = origin; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  bool CanModify() const;
  bool IsIndexField() const;

  bool IsNull() const;
  void Clear() { SetData(nullptr); }
  rtl::Variant Value() const { return AsVariant(); }
  void SetValue(const rtl::Variant& value);
  // The value the record had when the edit began.
  rtl::Variant OldValue() const;
  rtl::Variant NewValue() const;

  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& value) { SetAsStringValue(value); }
  std::int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(std::int32_t value) { SetAsIntegerValue(value); }
  std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(std::int64_t value) { SetAsLargeIntValue(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatValue(value); }
  rtl::Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(rtl::Currency value) { SetAsCurrencyValue(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
  rtl::TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(rtl::TDateTime value) { SetAsDateTimeValue(value); }
  rtl::Variant AsVariant() const { return GetAsVariant(); }

  // Copies the native value into buffer (may be nullptr); false when null.
  bool GetData(void* buffer) const;
  // Stores the native value from buffer; nullptr stores null.
  void SetData(const void* buffer);
  // Runs OnValidate for the value about to be stored.
  void Validate(const void* buffer);
  // Called by the dataset after the field's value changed.
  void Change();

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

 protected:
  void SetDataType(TFieldType type) { data_type_ = type; }
  [[noreturn]] void AccessError(const char* type_name) const;
  // Raises "Invalid value for field '%s'" unless the text converted.
  void CheckConverted(bool ok, const std::string& text) const;

  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(const std::string& value);
  virtual std::int32_t GetAsInteger() const;
  virtual void SetAsIntegerValue(std::int32_t value);
  virtual std::int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(std::int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double value);
  virtual rtl::Currency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(rtl::Currency value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool value);
  virtual rtl::TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(rtl::TDateTime value);
  virtual rtl::Variant GetAsVariant() const;
  // Stores a non-null variant.
  virtual void SetVarValue(const rtl::Variant& value);

 private:
  friend class TDataSet;
  TDataSet* dataset_ = nullptr;
  std::string field_name_;
  std::string display_label_;
  std::string origin_;
  int field_no_ = 0;
  TFieldKind field_kind_ = fkData;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int offset_ = 0;
  bool read_only_ = false;
  bool required_ = false;
  bool visible_ = true;
  const void* validating_ = nullptr;
  bool validating_null_ = false;
};

using TFieldClass = TField* (*)(rtl::TComponent* owner);

// The class the framework uses for a field type; nullptr for types it has none for.
TFieldClass DefaultFieldClass(TFieldType type);
// A new field of the default class for type; raises for types without one.
TField* CreateFieldOfType(TFieldType type, rtl::TComponent* owner);

}  // namespace data
