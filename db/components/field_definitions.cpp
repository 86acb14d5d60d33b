/*
 * Holds the field and index definitions that a table component keeps in two collections, and
 * copies them to and from the platform's own definition classes. Engine field descriptors are
 * turned into plain values, from which TTarnFieldDefs::Add builds an item through its setters.
 * Setter order matters: a data type resets the size, and index options depend on the fields set
 * before them. Lookups by name raise an error for a missing item instead of returning null, and
 * the Update methods work through the owning dataset and do nothing without one.
 */
#include "db/components/field_definitions.h"

#include "db/components/field_type_map.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/format.h"
#include "platform/rtl/update_scope.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

using namespace data;

// The size a field gets when its data type is set and no other size follows. For ftBCD it is a
// number of decimals and not a length.
int DefaultFieldSize(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: return 20;
    case ftBCD: return 4;
    case ftBytes: case ftVarBytes: return 16;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

// The limits are inclusive: a string size of 512 passes and 513 raises an error. A type not named
// here has no size of its own and accepts only 0.
void CheckFieldSize(TFieldType type, std::int64_t size) {
  bool ok;
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: case ftBytes: case ftVarBytes:
      ok = size >= 1 && size <= 512;
      break;
    case ftBCD:
      ok = size >= 0 && size <= 32;
      break;
    default:
      ok = size == 0;
      break;
  }
  if (!ok) DatabaseError("Invalid field size");
}

TFieldDefValues DescriptorToFieldDefValues(const TFieldDescriptor& d) {
  TFieldDefValues v;
  v.FieldNo = d.FieldNo();
  v.Name = d.Name();
  v.Description = d.GetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax);
  v.Required = d.GetByte(TFieldDescriptor::kRequiredOffset) != 0;
  const std::uint8_t char_case = d.GetByte(TFieldDescriptor::kCharCaseOffset);
  // A byte beyond the last known case setting is read as no change, so that no value outside the
  // enumeration is cast.
  v.CharCase = char_case <= fcUpperCase ? static_cast<TFieldCharCase>(char_case) : fcNoChange;
  v.MinValue = d.GetText(TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kValueTextMax);
  v.MaxValue = d.GetText(TFieldDescriptor::kMaxValueOffset, TFieldDescriptor::kValueTextMax);
  v.DefaultValue = d.GetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax);
  v.Compression = d.GetByte(TFieldDescriptor::kCompressionOffset);
  v.DataType = EngineTypeToFieldType(d.DataType(), d.SubType());
  // What the size means depends on the engine type: a length for texts and bytes, the decimals for
  // Bcd. For other types it must be 0, because SetSize checks it later.
  switch (d.DataType()) {
    case TEngineDataType::String:
    case TEngineDataType::Bytes:
    case TEngineDataType::VarBytes: v.Size = d.Size(); break;
    case TEngineDataType::Bcd: v.Size = d.Decimals(); break;
    default: v.Size = 0; break;
  }
  return v;
}

namespace {
// Runs f between BeginUpdate and EndUpdate of the item's collection.
template <class F>
void InUpdate(rtl::TCollection* collection, F f) {
  // An item outside a collection has no updates to hold back, so f runs directly. Otherwise the
  // changes made in f are reported together when the scope ends.
  if (collection == nullptr) {
    f();
    return;
  }
  rtl::TUpdateScope update(*collection);
  f();
}
}  // namespace

// Replaces the size as well, so the type has to be set before the size: SetSize(50) followed by
// SetDataType(ftString) leaves 20.
void TTarnFieldDef::SetDataType(TFieldType type) {
  data_type_ = type;
  size_ = DefaultFieldSize(type);
  Changed(false);
}

void TTarnFieldDef::SetSize(std::int64_t size) {
  size_ = static_cast<int>(size);
  Changed(false);
  // The check gets the 64-bit value and not the stored int, so a size that would only look valid
  // after narrowing is still refused. Size 0, or a type not yet known, is not checked.
  if (data_type_ != ftUnknown && size != 0) CheckFieldSize(data_type_, size);
}

void TTarnFieldDef::SetAttributes(TFieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

// Required has no member of its own: it is faRequired in the attributes. The other attributes are
// kept, and going through SetAttributes reports the change.
void TTarnFieldDef::SetRequired(bool value) {
  TFieldAttributes a = attributes_;
  if (value) a.Include(faRequired);
  else a.Exclude(faRequired);
  SetAttributes(a);
}

void TTarnFieldDef::Assign(const rtl::TPersistent* source) {
  // A platform definition has only the properties copied here; description, default, limits,
  // character case and compression keep what this item had. The members are written directly,
  // since SetDataType would put the default size in place of the copied one.
  if (auto* def = dynamic_cast<const TFieldDef*>(source)) {
    InUpdate(Collection(), [&] {
      field_no_ = def->FieldNo();
      SetName(def->Name());
      data_type_ = def->DataType();
      size_ = def->Size();
      attributes_ = def->Attributes();
      Changed(false);
    });
    return;
  }
  if (auto* def = dynamic_cast<const TTarnFieldDef*>(source)) {
    InUpdate(Collection(), [&] {
      field_no_ = def->field_no_;
      SetName(def->Name());
      size_ = def->size_;
      data_type_ = def->data_type_;
      attributes_ = def->attributes_;
      default_value_ = def->default_value_;
      min_value_ = def->min_value_;
      max_value_ = def->max_value_;
      description_ = def->description_;
      char_case_ = def->char_case_;
      compression_ = def->compression_;
      Changed(false);
    });
    return;
  }
  // A source of another class is left to the base class.
  TNamedItem::Assign(source);
}

void TTarnFieldDef::AssignTo(rtl::TPersistent* dest) const {
  auto* def = dynamic_cast<TFieldDef*>(dest);
  if (def == nullptr) {
    TNamedItem::AssignTo(dest);
    return;
  }
  // The platform definition may have been used before, so what has no counterpart here (precision,
  // the internal calculation flag and child definitions) is reset rather than left over.
  InUpdate(def->Collection(), [&] {
    def->SetFieldNo(field_no_);
    def->SetName(Name());
    def->SetDataType(data_type_);
    def->SetSize(size_);
    def->SetPrecision(0);
    def->SetAttributes(attributes_);
    def->SetInternalCalcField(false);
    if (def->HasChildDefs()) def->ChildDefs().Clear();
  });
}

TTarnFieldDefs::TTarnFieldDefs(TDataSet* table)
    : TDefCollection(table, table, rtl::ItemClassOf<TTarnFieldDef>()) {}

TTarnFieldDef* TTarnFieldDefs::Add(const TFieldDefValues& v) {
  // Tested before an item is made, so a missing name leaves the collection untouched.
  if (v.Name.empty()) DatabaseError("Field name missing", DataSet());
  TTarnFieldDef* def = nullptr;
  InUpdate(this, [&] {
    def = AddAs<TTarnFieldDef>();
    // If a setter raises, for example SetSize for a string of 600, the half-filled item is deleted
    // and does not stay in the collection.
    rtl::TScopeFail drop([&def] { delete def; });
    def->SetFieldNo(v.FieldNo);
    def->SetName(v.Name);
    def->SetDataType(v.DataType);
    // Has to follow SetDataType, which would overwrite it. A Size of 0 is stored too and replaces
    // the default, so a string added without a size has 0 and not 20.
    def->SetSize(v.Size);
    def->SetRequired(v.Required);
    def->SetDefaultValue(v.DefaultValue);
    def->SetMinValue(v.MinValue);
    def->SetMaxValue(v.MaxValue);
    def->SetDescription(v.Description);
    def->SetCharCase(v.CharCase);
    def->SetCompression(v.Compression);
  });
  return def;
}

TTarnFieldDef* TTarnFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TTarnFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(rtl::Format("Field '%s' not found", name.c_str()), DataSet());
  return def;
}

void TTarnFieldDefs::Update() {
  if (DataSet() == nullptr) return;
  // The dataset's own definitions take over this collection's updated state first, so the Update
  // that follows goes by whether this collection is current.
  DataSet()->FieldDefs().SetUpdated(Updated());
  DataSet()->FieldDefs().Update();
}

std::string TTarnIndexDef::Fields() const { return options_.Contains(ixExpression) ? std::string() : fields_; }

void TTarnIndexDef::SetFields(const std::string& fields) {
  // The same text is still a change when the index was an expression index, because ixExpression
  // then has to be removed.
  if (fields == fields_ && !options_.Contains(ixExpression)) return;
  options_.Exclude(ixExpression);
  fields_ = fields;
  Changed(false);
}

void TTarnIndexDef::SetDescFields(const std::string& fields) {
  if (fields == desc_fields_) return;
  // Naming descending fields turns the option on, but emptying the list does not turn it off.
  if (!fields.empty()) options_.Include(ixDescending);
  desc_fields_ = fields;
  Changed(false);
}

void TTarnIndexDef::SetOptions(TIndexOptions options) {
  if (options == options_) return;
  options_ = options;
  // Descending without a list means all fields: with the fields "Name;Born" the descending list
  // becomes "Name;Born" too. The fields must therefore be set before the options.
  if (options_.Contains(ixDescending) && desc_fields_.empty()) desc_fields_ = Fields();
  Changed(false);
}

std::string TTarnIndexDef::GetDisplayName() const {
  std::string name = TNamedItem::GetDisplayName();
  // A primary index may have no name, so a fixed label is shown for it.
  if (name.empty() && options_.Contains(ixPrimary)) return "<Primary>";
  return name;
}

void TTarnIndexDef::Assign(const rtl::TPersistent* source) {
  if (auto* def = dynamic_cast<const TIndexDef*>(source)) {
    // The members are set directly because the setters change options: SetFields would drop
    // ixExpression and SetDescFields could add ixDescending. The platform definition has no
    // compression, hence icNone.
    InUpdate(Collection(), [&] {
      SetName(def->Name());
      fields_ = def->Fields();
      desc_fields_ = def->DescFields();
      options_ = def->Options();
      compression_ = icNone;
      Changed(false);
    });
    return;
  }
  if (auto* def = dynamic_cast<const TTarnIndexDef*>(source)) {
    InUpdate(Collection(), [&] {
      SetName(def->Name());
      fields_ = def->fields_;
      desc_fields_ = def->desc_fields_;
      options_ = def->options_;
      compression_ = def->compression_;
      Changed(false);
    });
    return;
  }
  TNamedItem::Assign(source);
}

void TTarnIndexDef::AssignTo(rtl::TPersistent* dest) const {
  auto* def = dynamic_cast<TIndexDef*>(dest);
  if (def == nullptr) {
    TNamedItem::AssignTo(dest);
    return;
  }
  // The raw field text is passed and not Fields(), which is empty for an expression index. The
  // options go last, so that they hold whatever the setters before them did.
  InUpdate(def->Collection(), [&] {
    def->SetName(Name());
    def->SetFields(fields_);
    def->SetDescFields(desc_fields_);
    def->SetOptions(options_);
  });
}

TTarnIndexDefs::TTarnIndexDefs(TDataSet* table)
    : TDefCollection(table, table, rtl::ItemClassOf<TTarnIndexDef>()) {}

TTarnIndexDef* TTarnIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options,
                                   const std::string& desc_fields, TIndexCompression compression) {
  if (IndexOf(name) >= 0) DatabaseError(rtl::Format("Duplicate index name '%s'", name.c_str()), DataSet());
  TTarnIndexDef* def = AddAs<TTarnIndexDef>();
  def->SetName(name);
  def->SetFields(fields);
  def->SetDescFields(desc_fields);
  // SetOptions replaces the whole set, so the ixDescending that SetDescFields may have turned on
  // is carried over. With the options {ixPrimary} and the descending field "Born", the index ends
  // with both.
  TIndexOptions o = options;
  if (def->Options().Contains(ixDescending)) o.Include(ixDescending);
  def->SetOptions(o);
  def->SetCompression(compression);
  return def;
}

TTarnIndexDef* TTarnIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TTarnIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(rtl::Format("Index '%s' not found", name.c_str()), DataSet());
  return def;
}

TTarnIndexDef* TTarnIndexDefs::FindIndexForFields(const std::string& fields, bool case_insensitive) {
  // Refreshes first, so that the search sees the current indexes. The entries are built in item
  // order, which makes the position found valid for Items, and a negative one means no match.
  Update();
  std::vector<TIndexFieldsEntry> entries;
  for (int i = 0; i < Count(); ++i) entries.push_back({Items(i)->Fields(), Items(i)->Options()});
  const int found = MatchIndexForFields(entries, fields, case_insensitive);
  return found < 0 ? nullptr : Items(found);
}

TTarnIndexDef* TTarnIndexDefs::GetIndexForFields(const std::string& fields) {
  TTarnIndexDef* def = FindIndexForFields(fields, false);
  if (def == nullptr) DatabaseError(rtl::Format("No index for fields '%s'", fields.c_str()), DataSet());
  return def;
}

void TTarnIndexDefs::Update() {
  // The reading is handed to UpdateDefs as a callback. Without a dataset there is nothing to read
  // from, and the items stay as they were added.
  if (DataSet() != nullptr) UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}

}  // namespace tarn
