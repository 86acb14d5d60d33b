/*
 * Holds named, typed values for a statement's parameters. The typed setters go through
 * SetTypedValue into SetValue, which stores the variant and decides whether the parameter counts
 * as bound; the typed getters answer a neutral value for null. TParams looks parameters up by name
 * without regard to case and copies values between lists by that name. FindParam answers null for
 * an unknown name, while ParamByName and the methods built on it raise.
 */
#include "platform/data/params.h"

#include "platform/data/database_error.h"
#include "platform/data/def_collection.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_utils.h"

namespace data {

TFieldType VarTypeToDataType(rtl::TVarType type) {
  // The array flag is tested first because the mask below would strip it, and an array of bytes
  // would then be taken for an ftSmallint.
  if ((type & rtl::varArray) != 0) return ftBlob;
  switch (type & rtl::varTypeMask) {
    case rtl::varSmallint:
    case rtl::varShortInt:
    case rtl::varByte: return ftSmallint;
    case rtl::varWord: return ftWord;
    case rtl::varInteger:
    case rtl::varLongWord: return ftInteger;
    case rtl::varInt64: return ftLargeint;
    case rtl::varSingle:
    case rtl::varDouble: return ftFloat;
    case rtl::varCurrency: return ftCurrency;
    case rtl::varDate: return ftDateTime;
    case rtl::varBoolean: return ftBoolean;
    case rtl::varString:
    case rtl::varOleStr: return ftString;
    default: return ftUnknown;
  }
}

TParam::TParam(rtl::TCollection* collection) : rtl::TCollectionItem(collection) {}

void TParam::SetName(const std::string& name) {
  name_ = name;
  Changed(false);
}

void TParam::SetDataType(TFieldType type) {
  // Setting the same type again keeps the value. A different type discards it, since the old
  // variant may not suit the new type; bound_ is left as it was.
  if (type == data_type_) return;
  data_type_ = type;
  value_ = rtl::Variant();
}

void TParam::SetValue(const rtl::Variant& value) {
  // The type is inferred only while it is unknown. A parameter already set to ftInteger stays so
  // even when given a string. Storing an empty variant makes the parameter unbound.
  if (data_type_ == ftUnknown) data_type_ = VarTypeToDataType(value.VarType());
  value_ = value;
  bound_ = !value.IsEmpty();
}

void TParam::SetTypedValue(TFieldType type, const rtl::Variant& value) {
  // Set before SetValue so that no type is inferred there. This keeps a memo as ftMemo, where its
  // string variant alone would give ftString. Writing the member directly also avoids the reset in
  // SetDataType.
  data_type_ = type;
  SetValue(value);
}

std::string TParam::AsString() const { return IsNull() ? std::string() : value_.AsString(); }
void TParam::SetAsString(const std::string& value) { SetTypedValue(ftString, rtl::Variant(value)); }
std::int32_t TParam::AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
void TParam::SetAsInteger(std::int32_t value) { SetTypedValue(ftInteger, rtl::Variant(value)); }
void TParam::SetAsSmallInt(std::int16_t value) { SetTypedValue(ftSmallint, rtl::Variant::Smallint(value)); }
void TParam::SetAsWord(std::uint16_t value) { SetTypedValue(ftWord, rtl::Variant::Word(value)); }
std::int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
void TParam::SetAsLargeInt(std::int64_t value) {
  SetTypedValue(ftLargeint, rtl::Variant(static_cast<long long>(value)));
}
bool TParam::AsBoolean() const { return !IsNull() && value_.AsBoolean(); }
void TParam::SetAsBoolean(bool value) { SetTypedValue(ftBoolean, rtl::Variant(value)); }
double TParam::AsFloat() const { return IsNull() ? 0.0 : value_.AsDouble(); }
void TParam::SetAsFloat(double value) { SetTypedValue(ftFloat, rtl::Variant(value)); }
rtl::Currency TParam::AsCurrency() const { return IsNull() ? rtl::Currency{} : value_.AsCurrency(); }
void TParam::SetAsCurrency(rtl::Currency value) { SetTypedValue(ftCurrency, rtl::Variant(value)); }
// The value travels as a Currency variant; only the data type marks it as BCD.
void TParam::SetAsBCD(rtl::Currency value) { SetTypedValue(ftBCD, rtl::Variant(value)); }
rtl::TDateTime TParam::AsDateTime() const { return IsNull() ? 0.0 : value_.AsDateTime(); }
void TParam::SetAsDateTime(rtl::TDateTime value) { SetTypedValue(ftDateTime, rtl::Variant::Date(value)); }
// Dates, times and date-times share one variant kind, so the data type alone tells them apart.
void TParam::SetAsDate(rtl::TDateTime value) { SetTypedValue(ftDate, rtl::Variant::Date(value)); }
void TParam::SetAsTime(rtl::TDateTime value) { SetTypedValue(ftTime, rtl::Variant::Date(value)); }
void TParam::SetAsMemo(const std::string& value) { SetTypedValue(ftMemo, rtl::Variant(value)); }
void TParam::SetAsBlob(const std::string& value) { SetTypedValue(ftBlob, rtl::Variant(value)); }

void TParam::AssignFieldValue(const TField* field, const rtl::Variant& value) {
  if (field == nullptr) return;
  data_type_ = field->DataType();
  value_ = rtl::Variant();
  if (value.IsNull()) Clear();
  else SetValue(value);
  // Set last to override what the branches above left: a null taken from a field still counts as a
  // supplied value.
  bound_ = true;
}

void TParam::AssignField(const TField* field) {
  if (field == nullptr) return;
  AssignFieldValue(field, field->Value());
  // Also renames the parameter after the field, which AssignFieldValue does not do.
  SetName(field->FieldName());
}

void TParam::Assign(const rtl::TPersistent* source) {
  // A parameter source is copied member by member, including its bound state. A field source
  // supplies value, type and name, and anything else goes to the base class.
  if (auto* param = dynamic_cast<const TParam*>(source)) {
    name_ = param->name_;
    data_type_ = param->data_type_;
    param_type_ = param->param_type_;
    value_ = param->value_;
    bound_ = param->bound_;
    size_ = param->size_;
    precision_ = param->precision_;
    numeric_scale_ = param->numeric_scale_;
    Changed(false);
    return;
  }
  if (auto* field = dynamic_cast<const TField*>(source)) {
    AssignField(field);
    return;
  }
  rtl::TCollectionItem::Assign(source);
}

bool TParam::IsEqual(const TParam& other) const {
  // Variant types are compared first, and two empty values count as equal without comparing
  // contents. Size, precision and numeric scale are copied by Assign but take no part in equality.
  return value_.VarType() == other.value_.VarType() && (value_.IsEmpty() || value_ == other.value_) &&
         name_ == other.name_ && data_type_ == other.data_type_ && param_type_ == other.param_type_ &&
         IsNull() == other.IsNull() && bound_ == other.bound_;
}

std::string TParam::GetDisplayName() const { return name_.empty() ? rtl::TCollectionItem::GetDisplayName() : name_; }

TParams::TParams(rtl::TPersistent* owner) : rtl::TCollection(rtl::ItemClassOf<TParam>(), owner) {}

// Does not look for an existing parameter of that name. With duplicates, FindParam returns the one
// with the lowest index.
TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType kind) {
  TParam* param = AddParam();
  param->SetName(name);
  param->SetDataType(type);
  param->SetParamType(kind);
  return param;
}

TParam* TParams::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (rtl::AnsiCompareText(Items(i)->Name(), name) == 0) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* param = FindParam(name);
  if (param == nullptr)
    DatabaseError(rtl::Format("Parameter '%s' not found", name.c_str()),
                  dynamic_cast<const rtl::TComponent*>(GetOwner()));
  return param;
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    // Source parameters with no match here are skipped and nothing is added. A match takes over
    // everything Assign copies, the type and the spelling of the name included: "id" becomes "ID"
    // if the source has it so.
    TParam* target = FindParam(source.Items(i)->Name());
    if (target != nullptr) target->Assign(source.Items(i));
  }
}

// Compares position by position, so the same parameters in another order are not equal.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(*other.Items(i))) return false;
  return true;
}

std::vector<TParam*> TParams::GetParamList(const std::string& names) const {
  std::vector<TParam*> list;
  // One unknown name raises and no list is returned. The pointers refer to the collection's own
  // items, not to copies.
  for (const std::string& name : SplitNameList(names)) list.push_back(ParamByName(name));
  return list;
}

}  // namespace data
