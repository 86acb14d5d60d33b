// The field list of TDataSet: lookup by name, default fields, binding and the
// default field-data operations.
#include <algorithm>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_utils.h"

namespace data {

TField* TDataSet::FindField(const std::string& name) const {
  for (TField* field : fields_)
    if (rtl::SameText(field->FieldName(), name)) return field;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError(rtl::Format("Field '%s' not found", name.c_str()), this);
  return field;
}

// BindFields gives fields of other kinds the number -1, so a positive number finds only data
// fields.
TField* TDataSet::FieldByNumber(int field_no) const {
  for (TField* field : fields_)
    if (field->FieldNo() == field_no) return field;
  return nullptr;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> list;
  for (const std::string& name : SplitNameList(names)) list.push_back(FieldByName(name));
  return list;
}

// The order of calls matters: it fixes the index used by Fields, the pairing in SetFieldValues and
// the layout of the calculated area. The pointer is stored without a check for duplicates.
void TDataSet::AddField(TField* field) { fields_.push_back(field); }

void TDataSet::RemoveField(TField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const {
  TFieldClass make = DefaultFieldClass(type);
  if (make == nullptr) {
    const std::string text = rtl::Format("Field type %d is not supported", static_cast<int>(type));
    DatabaseError(text, this);
  }
  return make;
}

// Appends to whatever fields already exist. Definitions of unknown type or marked hidden get no
// field, so field indexes can differ from definition indexes.
void TDataSet::CreateFields() {
  TFieldDefs& defs = *field_defs_;
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs.Items(i);
    if (def->DataType() == ftUnknown || def->Attributes().Contains(faHiddenCol)) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  // Works on a copy, since freeing a field may call RemoveField and change fields_ during the
  // loop.
  std::vector<TField*> fields = fields_;
  for (TField* field : fields) rtl::TComponent::Free(field);
}

// Data fields take their number from the definition of the same name; the others are laid out one
// after another in the calculated area, each taking its data size plus one byte. Sizes 4 and 8
// give offsets 0 and 5 and a calc_fields_size_ of 14. Record buffers that include this area must
// be allocated after binding. Unbinding resets the size to 0 but leaves the numbers of data fields
// as they were.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  for (TField* field : fields_) {
    if (field->FieldKind() == fkData) {
      if (!binding) continue;
      // The qualified name selects the base collection's Find, and a null result is turned into an
      // error naming the field.
      TFieldDef* def = static_cast<TFieldDef*>(field_defs_->TDefCollection::Find(field->FieldName()));
      if (def == nullptr)
        DatabaseError(rtl::Format("Field '%s' not found", field->DisplayName().c_str()), this);
      // Types must match exactly, except that a string field may stand for a fixed-length
      // character column.
      if (def->DataType() != field->DataType() &&
          !(def->DataType() == ftFixedChar && field->DataType() == ftString))
        DatabaseError(rtl::Format("Type mismatch for field '%s'", field->DisplayName().c_str()), this);
      field->SetFieldNo(def->FieldNo());
    } else {
      field->SetFieldNo(-1);
      if (binding) {
        field->SetOffset(calc_fields_size_);
        calc_fields_size_ += field->DataSize() + 1;
      }
    }
  }
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : fields_)
    if (field->IsBlob()) static_cast<TBlobField*>(field)->SetModified(false);
}

// Forwards to the overload by number, so a subclass that overrides only that one serves both. The
// base answer false means no value.
bool TDataSet::GetFieldData(const TField* field, void* buffer) { return GetFieldData(field->FieldNo(), buffer); }

bool TDataSet::GetFieldData(int /*field_no*/, void* /*buffer*/) { return false; }

// A dataset that accepts edits must override this, because the base version raises in every state.
void TDataSet::SetFieldData(TField* /*field*/, const void* /*buffer*/) {
  DatabaseError("Dataset not in edit or insert mode", this);
}

int TDataSet::GetBlobFieldData(int /*field_no*/, std::vector<std::uint8_t>& /*data*/) { return 0; }

std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode /*mode*/) {
  // No return statement follows because DatabaseError is declared noreturn.
  DatabaseError(rtl::Format("Field '%s' cannot be read or written as a BLOB here", field->DisplayName().c_str()),
                this);
}

// The field reads its value as usual while state_ is switched, so GetFieldData can pick another
// buffer by State(). The old state comes back on both paths; otherwise a failed read would leave
// the dataset stuck in the temporary one.
rtl::Variant TDataSet::GetStateFieldValue(TDataSetState state, const TField* field) {
  TDataSetState old = SetTempState(state);
  rtl::Variant value;
  try {
    value = field->Value();
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
  return value;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const rtl::Variant& value) {
  TDataSetState old = SetTempState(state);
  try {
    // Setting the value may raise deFieldChange, which DataEvent then handles under the temporary
    // state; with dsSetKey, for instance, it skips recalculation and the field's Change.
    field->SetValue(value);
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
}

}  // namespace data
