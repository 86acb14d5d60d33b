/*
 * Describes the columns of a dataset and turns each description into a live field object. An edit
 * made through a setter here is stored and then reported with Changed(false), while the bulk
 * paths, Assign and Add, hold the collection between BeginUpdate and EndUpdate, also when an
 * exception passes through. CreateField reads a definition without altering it. A structured field
 * nests a further TFieldDefs, so definitions form a tree that shares one dataset.
 */
#include "platform/data/field_defs.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/format.h"

namespace data {

TFieldDef::TFieldDef(rtl::TCollection* collection) : TNamedItem(collection) {}
TFieldDef::~TFieldDef() = default;

void TFieldDef::SetDataType(TFieldType type) {
  data_type_ = type;
  Changed(false);
}

void TFieldDef::SetSize(int size) {
  size_ = size;
  Changed(false);
}

void TFieldDef::SetPrecision(int precision) {
  precision_ = precision;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

// Edits a copy of the attribute set, so the other attributes survive, and stores it through
// SetAttributes, which reports the change.
void TFieldDef::SetRequired(bool value) {
  TFieldAttributes a = attributes_;
  if (value) a.Include(faRequired);
  else a.Exclude(faRequired);
  SetAttributes(a);
}

void TFieldDef::SetInternalCalcField(bool value) {
  internal_calc_ = value;
  Changed(false);
}

// The first call allocates the list, so code that just wants to know whether children exist uses
// HasChildDefs. The list gets a null dataset when the owning collection is not a TDefCollection.
TFieldDefs& TFieldDef::ChildDefs() {
  if (!child_defs_) {
    auto* owner = dynamic_cast<TDefCollection*>(Collection());
    child_defs_ = std::make_unique<TFieldDefs>(owner != nullptr ? owner->DataSet() : nullptr, this);
  }
  return *child_defs_;
}

bool TFieldDef::HasChildDefs() const { return child_defs_ && child_defs_->Count() > 0; }

TField* TFieldDef::CreateField(rtl::TComponent* owner) const {
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  TDataSet* dataset = defs != nullptr ? defs->DataSet() : nullptr;
  TField* field = dataset != nullptr ? dataset->GetFieldClass(data_type_)(owner) : CreateFieldOfType(data_type_, owner);
  try {
    // The dataset is attached last, once name, size and number are in place. If any step throws,
    // the half-built field is freed before the exception goes on.
    field->SetSize(size_);
    field->SetFieldName(Name());
    field->SetRequired(Required());
    field->SetFieldNo(field_no_);
    if (attributes_.Contains(faReadonly)) field->SetReadOnly(true);
    if (internal_calc_) field->SetFieldKind(fkInternalCalc);
    if (dataset != nullptr) field->SetDataSet(dataset);
  } catch (...) {
    rtl::TComponent::Free(field);
    throw;
  }
  return field;
}

void TFieldDef::Assign(const rtl::TPersistent* source) {
  auto* def = dynamic_cast<const TFieldDef*>(source);
  if (def == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  rtl::TCollection* owner = Collection();
  if (owner != nullptr) owner->BeginUpdate();
  try {
    SetName(def->Name());
    // Members are written directly so that one Changed(false) covers the whole copy.
    field_no_ = def->field_no_;
    data_type_ = def->data_type_;
    size_ = def->size_;
    precision_ = def->precision_;
    attributes_ = def->attributes_;
    internal_calc_ = def->internal_calc_;
    // Children are copied in depth. A source without children empties an existing list but does
    // not create one.
    if (def->HasChildDefs()) ChildDefs().Assign(def->child_defs_.get());
    else if (child_defs_) child_defs_->Clear();
    Changed(false);
  } catch (...) {
    if (owner != nullptr) owner->EndUpdate();
    throw;
  }
  if (owner != nullptr) owner->EndUpdate();
}

TFieldDefs::TFieldDefs(TDataSet* dataset, rtl::TPersistent* owner)
    : TDefCollection(dataset, owner != nullptr ? owner : dataset, rtl::ItemClassOf<TFieldDef>()) {}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError("Field name missing", DataSet());
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = AddFieldDef();
    def->SetName(name);
    def->SetDataType(type);
    def->SetSize(size);
    def->SetRequired(required);
    // Count() already includes the new item, so the first definition gets number 1 and the third
    // gets 3.
    def->SetFieldNo(Count());
  } catch (...) {
    // def is still null if AddFieldDef itself threw, and deleting null does nothing.
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(rtl::Format("Field '%s' not found", name.c_str()), DataSet());
  return def;
}

void TFieldDefs::Update() {
  if (DataSet() != nullptr) UpdateDefs([this] { DataSet()->InitFieldDefs(); });
}

}  // namespace data
