/*
 * Links a column to its dataset, guards changes to its properties and moves its value as raw
 * bytes. Reads go through GetData and writes through SetData to the dataset, but while OnValidate
 * runs GetData answers from the pending buffer instead. The typed accessors are fallbacks that
 * raise, except the large-integer and currency ones, which route through the integer and float
 * accessors and so work for a subclass that overrides those. A null dataset_ means the field
 * stands alone: it reads as null and SetData raises.
 */
#include "platform/data/field.h"

#include <cstring>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/rtl/format.h"

namespace data {

TField::TField(rtl::TComponent* owner) : rtl::TComponent(owner) {}

// Leaves the dataset's list, which would otherwise keep a pointer to a destroyed field.
TField::~TField() {
  if (dataset_ != nullptr) dataset_->RemoveField(this);
}

void TField::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Both datasets are checked before anything changes, so a refusal leaves the field where it was.
  if (dataset_ != nullptr) dataset_->CheckInactive();
  if (dataset != nullptr) {
    dataset->CheckInactive();
    // An unnamed field skips the duplicate check and can join beside other unnamed ones.
    if (!field_name_.empty() && dataset->FindField(field_name_) != nullptr)
      DatabaseError(rtl::Format("Duplicate field name '%s'", field_name_.c_str()), dataset);
  }
  if (dataset_ != nullptr) dataset_->RemoveField(this);
  // The new pointer is stored after AddField returns, so an exception there does not leave
  // dataset_ naming the dataset already left.
  dataset_ = nullptr;
  if (dataset != nullptr) {
    dataset->AddField(this);
    dataset_ = dataset;
  }
}

void TField::SetFieldName(const std::string& name) {
  if (dataset_ != nullptr && name != field_name_) {
    TField* other = dataset_->FindField(name);
    // Finding this field itself under the new name is no conflict.
    if (other != nullptr && other != this)
      DatabaseError(rtl::Format("Duplicate field name '%s'", name.c_str()), dataset_);
  }
  field_name_ = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int size) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  size_ = size;
}

bool TField::CanModify() const {
  if (read_only_ || dataset_ == nullptr) return false;
  if (field_kind_ != fkData && field_kind_ != fkInternalCalc) return false;
  return dataset_->CanModify();
}

bool TField::IsIndexField() const { return dataset_ != nullptr && dataset_->GetIsIndexField(this); }

// A null buffer asks for the null state without copying; inside OnValidate the answer concerns the
// pending value.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::SetValue(const rtl::Variant& value) {
  if (value.IsClear()) Clear();
  else SetVarValue(value);
}

rtl::Variant TField::OldValue() const {
  if (dataset_ == nullptr) return rtl::Variant::Null();
  return dataset_->GetStateFieldValue(dsOldValue, this);
}

rtl::Variant TField::NewValue() const {
  if (dataset_ == nullptr) return rtl::Variant::Null();
  return dataset_->GetStateFieldValue(dsNewValue, this);
}

bool TField::GetData(void* buffer) const {
  // validating_ alone cannot express a pending null, because nullptr also means that no validation
  // is running.
  if (validating_ != nullptr || validating_null_) {
    if (validating_null_) return false;
    // The caller's buffer must hold at least DataSize() bytes.
    if (buffer != nullptr) std::memcpy(buffer, validating_, static_cast<std::size_t>(DataSize()));
    return true;
  }
  return dataset_ != nullptr && dataset_->GetFieldData(this, buffer);
}

void TField::SetData(const void* buffer) {
  if (dataset_ == nullptr) DatabaseError(rtl::Format("Field '%s' has no dataset", DisplayName().c_str()));
  dataset_->SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // The destructor resets the state even when the handler refuses the value by throwing, so later
  // reads do not touch the caller's buffer.
  struct Scope {
    TField* f;
    ~Scope() {
      f->validating_ = nullptr;
      f->validating_null_ = false;
    }
  } scope{this};
  validating_ = buffer;
  validating_null_ = buffer == nullptr;
  OnValidate(this);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::AccessError(const char* type_name) const {
  DatabaseError(rtl::Format("Cannot access field '%s' as type %s", DisplayName().c_str(), type_name));
}

void TField::CheckConverted(bool ok, const std::string& text) const {
  if (!ok)
    throw rtl::EConvertError(
        rtl::Format("'%s' is not a valid value for field '%s'", text.c_str(), DisplayName().c_str()));
}

std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(const std::string&) { AccessError("String"); }
std::int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::GetAsLargeInt() const { return GetAsInteger(); }
void TField::SetAsLargeIntValue(std::int64_t value) {
  // Checked before narrowing: 2147483648 raises instead of being cut to 32 bits.
  if (value < INT32_MIN || value > INT32_MAX) AccessError("LargeInt");
  SetAsIntegerValue(static_cast<std::int32_t>(value));
}
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
rtl::Currency TField::GetAsCurrency() const { return rtl::Currency::FromDouble(GetAsFloat()); }
void TField::SetAsCurrencyValue(rtl::Currency value) {
  SetAsFloatValue(static_cast<double>(value.raw) / rtl::Currency::kScale);
}
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
rtl::TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(rtl::TDateTime) { AccessError("DateTime"); }
rtl::Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const rtl::Variant&) { AccessError("Variant"); }

}  // namespace data
