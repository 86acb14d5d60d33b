// TParams and TParam: named parameter values of a statement or procedure.
//
// A parameter has a name, a field type, a kind (input, output, ...) and a value
// kept as a Variant.  Setting Value marks the parameter bound and takes the data
// type from the variant when none is set; the typed setters (AsInteger, ...)
// set the data type first.  The typed getters convert the value as the Variant
// does; a Null or unassigned value reads as 0, "" or False.  ParamByName finds
// a name regardless of case and raises "Parameter '%s' not found" (prefixed
// with the owning component's name) when there is none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/data_types.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

namespace data {

class TField;
class TParams;

// The field type a variant value maps to (ftUnknown for Empty and Null).
TFieldType VarTypeToDataType(rtl::TVarType type);

class TParam : public rtl::TCollectionItem {
 public:
  explicit TParam(rtl::TCollection* collection);
  std::string ClassName() const override { return "TParam"; }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  TFieldType DataType() const { return data_type_; }
  // Changing the type clears the value.
  void SetDataType(TFieldType type);
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }
  int NumericScale() const { return numeric_scale_; }
  void SetNumericScale(int scale) { numeric_scale_ = scale; }

  const rtl::Variant& Value() const { return value_; }
  void SetValue(const rtl::Variant& value);
  bool IsNull() const { return value_.IsClear(); }
  // Null value; the binding and type stay.
  void Clear() { value_ = rtl::Variant::Null(); }

  std::string AsString() const;
  void SetAsString(const std::string& value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  void SetAsSmallInt(std::int16_t value);
  void SetAsWord(std::uint16_t value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsFloat() const;
  void SetAsFloat(double value);
  rtl::Currency AsCurrency() const;
  void SetAsCurrency(rtl::Currency value);
  void SetAsBCD(rtl::Currency value);
  rtl::TDateTime AsDateTime() const;
  void SetAsDateTime(rtl::TDateTime value);
  void SetAsDate(rtl::TDateTime value);
  void SetAsTime(rtl::TDateTime value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& value);
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string& value);

  // The field's name, type and value (Null when the field is null).
  void AssignField(const TField* field);
  void AssignFieldValue(const TField* field, const rtl::Variant& value);
  void Assign(const rtl::TPersistent* source) override;
  bool IsEqual(const TParam& other) const;

 protected:
  std::string GetDisplayName() const override;

 private:
  void SetTypedValue(TFieldType type, const rtl::Variant& value);

  std::string name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  rtl::Variant value_;
  bool bound_ = false;
  int size_ = 0;
  int precision_ = 0;
  int numeric_scale_ = 0;
};

class TParams : public rtl::TCollection {
 public:
  explicit TParams(rtl::TPersistent* owner = nullptr);
  std::string ClassName() const override { return "TParams"; }

  TParam* Items(int index) const { return ItemAs<TParam>(index); }
  TParam* AddParam() { return AddAs<TParam>(); }
  // A new parameter with the name, type and kind.
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType kind);
  TParam* FindParam(const std::string& name) const;
  TParam* ParamByName(const std::string& name) const;
  // Each parameter of source whose name exists here gives this one its value.
  void AssignValues(const TParams& source);
  bool IsEqual(const TParams& other) const;
  // The parameters named in a ";"-separated list, in list order.
  std::vector<TParam*> GetParamList(const std::string& names) const;
};

}  // namespace data
