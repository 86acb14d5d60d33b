/*
 * Keeps named parameters as variants with a field type, and copies them to and from fields,
 * streams and other parameter kinds. Parameters with the same name are tied together by Holder,
 * which looks up the first match and caches it; Value, SetValue, DataType and SetDataType work on
 * that holder. The cache lives until the collection's Update runs, so a change of names or
 * membership has to reach Update through Changed or EndUpdate. ParseSQL replaces the collection
 * with the names found in a statement.
 */
#include "db/components/query_params.h"

#include <cstring>

#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

namespace tarn {

using namespace data;

namespace {

// The variant type a value takes when a parameter's type changes in design
// state; varEmpty where the type has none.
rtl::TVarType DesignVarType(TFieldType type) {
  // Types missing from the list, ftLargeint among them, give varEmpty, and SetDataType then clears
  // the value instead of converting it.
  switch (type) {
    case ftString: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic:
    case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftFixedChar:
    case ftWideString: case ftOraBlob: case ftOraClob: case ftGuid: case ftTimeStamp:
    case ftFMTBcd:
      return rtl::varString;
    case ftSmallint: case ftWord: return rtl::varSmallint;
    case ftInteger: case ftAutoInc: return rtl::varInteger;
    case ftBoolean: return rtl::varBoolean;
    case ftFloat: return rtl::varDouble;
    case ftCurrency: case ftBCD: return rtl::varCurrency;
    case ftDate: case ftTime: case ftDateTime: return rtl::varDate;
    default: return rtl::varEmpty;
  }
}

// The data type a value gives a parameter that has none.
TFieldType DataTypeOfVariant(rtl::TVarType type) {
  // The mapping is coarser than the field types: a currency variant gives ftBCD, not ftCurrency,
  // and a byte gives ftSmallint. Null and empty variants give ftUnknown, so the type stays open
  // for a later value.
  switch (type) {
    case rtl::varSmallint: case rtl::varByte: return ftSmallint;
    case rtl::varInteger: case rtl::varLongWord: return ftInteger;
    case rtl::varSingle: case rtl::varDouble: return ftFloat;
    case rtl::varCurrency: return ftBCD;
    case rtl::varDate: return ftDateTime;
    case rtl::varOleStr: case rtl::varString: return ftString;
    case rtl::varBoolean: return ftBoolean;
    case rtl::varWord: return ftWord;
    case rtl::varInt64: return ftLargeint;
    default: return ftUnknown;
  }
}

// A missing collection, or an owner that is not a component, counts as run time.
bool InDesignState(const TTarnParams* params) {
  if (!params) return false;
  const auto* owner = dynamic_cast<const rtl::TComponent*>(params->GetOwner());
  return owner && owner->HasState(rtl::csDesigning);
}

}  // namespace

// ---- TTarnParam ------------------------------------------------------------------------

TTarnParam::TTarnParam(rtl::TCollection* collection) : rtl::TCollectionItem(collection) {
  // The name is still empty here, so Holder caches the parameter itself; the next Update drops
  // that entry.
  SetDataType(ftUnknown);
}

TTarnParams* TTarnParam::Params() const { return static_cast<TTarnParams*>(Collection()); }

// Finds the parameter that keeps the shared type and value. FindParam returns the lowest index, so
// with "Name" and "NAME" both resolve to "Name". An unnamed parameter, or one whose name is not
// found, holds its own data.
TTarnParam& TTarnParam::Holder() const {
  if (!holder_) {
    TTarnParam* found = nullptr;
    if (Params() && !name_.empty()) found = Params()->FindParam(name_);
    holder_ = found ? found : const_cast<TTarnParam*>(this);
  }
  return *holder_;
}

void TTarnParam::SetName(const std::string& name) {
  // This comparison is exact, so a change of case alone, "b" to "B", is still stored.
  if (name == name_) return;
  name_ = name;
  // Changed leads to the collection's Update, which drops the cached holders; otherwise parameters
  // would stay tied to the holder of the old name.
  Changed(false);
}

TFieldType TTarnParam::DataType() const { return Holder().data_type_; }

void TTarnParam::SetDataType(TFieldType type) {
  TTarnParam& holder = Holder();
  holder.data_type_ = type;
  // Only a design-state parameter that has a value takes the converting path; otherwise the value
  // is dropped at the end, even when the type stays the same.
  if (InDesignState(Params()) && !holder.IsNull()) {
    const rtl::TVarType target = DesignVarType(type);
    if (target == rtl::varEmpty) {
      holder.Clear();
      return;
    }
    try {
      holder.value_ = rtl::VarAsType(holder.value_, target);
    } catch (const rtl::Exception&) {
      // A value that does not convert, such as the text "abc" to an integer type, is cleared and
      // the new type stays.
      holder.Clear();
    }
    return;
  }
  holder.Clear();
}

rtl::Variant TTarnParam::Value() const { return Holder().value_; }

void TTarnParam::SetValue(const rtl::Variant& value) {
  TTarnParam& holder = Holder();
  // Null and empty differ here: a null variant is a bound null, an empty variant makes the
  // parameter unbound. Both set null_.
  holder.bound_ = !value.IsEmpty();
  holder.null_ = value.IsClear();
  // The type is derived only while it is unknown. After a first value 5 the type is ftInteger, and
  // a later text does not change it.
  if (holder.data_type_ == ftUnknown) holder.data_type_ = DataTypeOfVariant(value.VarType());
  holder.value_ = value;
}

// Acts on this parameter, not on its holder, and leaves type and bound flag as they are.
void TTarnParam::Clear() {
  null_ = true;
  value_ = rtl::Variant();
}

bool TTarnParam::IsNull() const { return null_ || value_.IsClear(); }

bool TTarnParam::IsEqual(const TTarnParam& other) const {
  // The variant types are compared first, so VarSameValue sees only values of one type and 1 does
  // not equal "1". Names are compared with case here, unlike in FindParam.
  return value_.VarType() == other.value_.VarType() &&
         (value_.IsEmpty() || rtl::VarSameValue(value_, other.value_)) && name_ == other.name_ &&
         data_type_ == other.data_type_ && IsNull() == other.IsNull() && bound_ == other.bound_;
}

std::string TTarnParam::GetDisplayName() const {
  return name_.empty() ? rtl::TCollectionItem::GetDisplayName() : name_;
}

// ---- Typed access ------------------------------------------------------------------------

void TTarnParam::SetTyped(TFieldType type, const rtl::Variant& value) {
  // The type is stored first so that SetValue does not derive one from the variant; a memo would
  // otherwise become ftString on a new parameter.
  data_type_ = type;
  SetValue(value);
}

std::string TTarnParam::AsString() const {
  if (IsNull()) return "";
  if (data_type_ == ftBoolean) return value_.AsBoolean() ? "True" : "False";
  return value_.AsString();
}
int32_t TTarnParam::AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
int64_t TTarnParam::AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
bool TTarnParam::AsBoolean() const { return IsNull() ? false : value_.AsBoolean(); }
double TTarnParam::AsFloat() const { return IsNull() ? 0.0 : value_.AsDouble(); }
rtl::Currency TTarnParam::AsCurrency() const {
  return IsNull() ? rtl::Currency{} : value_.AsCurrency();
}
rtl::TDateTime TTarnParam::AsDateTime() const { return IsNull() ? 0.0 : value_.AsDateTime(); }

void TTarnParam::SetAsString(const std::string& v) { SetTyped(ftString, rtl::Variant(v)); }
void TTarnParam::SetAsMemo(const std::string& v) { SetTyped(ftMemo, rtl::Variant(v)); }
void TTarnParam::SetAsBlob(const std::string& v) { SetTyped(ftBlob, rtl::Variant(v)); }
void TTarnParam::SetAsInteger(int32_t v) { SetTyped(ftInteger, rtl::Variant(v)); }
void TTarnParam::SetAsSmallInt(int32_t v) { SetTyped(ftSmallint, rtl::Variant(v)); }
void TTarnParam::SetAsWord(int32_t v) { SetTyped(ftWord, rtl::Variant(v)); }
void TTarnParam::SetAsLargeInt(int64_t v) { SetTyped(ftLargeint, rtl::Variant(static_cast<long long>(v))); }
void TTarnParam::SetAsBoolean(bool v) { SetTyped(ftBoolean, rtl::Variant(v)); }
void TTarnParam::SetAsFloat(double v) { SetTyped(ftFloat, rtl::Variant(v)); }
void TTarnParam::SetAsCurrency(rtl::Currency v) { SetTyped(ftCurrency, rtl::Variant(v)); }
void TTarnParam::SetAsBCD(rtl::Currency v) { SetTyped(ftBCD, rtl::Variant(v)); }
// Variant::Date marks the number as a date, which gives the variant type varDate.
void TTarnParam::SetAsDateTime(rtl::TDateTime v) { SetTyped(ftDateTime, rtl::Variant::Date(v)); }
void TTarnParam::SetAsDate(rtl::TDateTime v) { SetTyped(ftDate, rtl::Variant::Date(v)); }
void TTarnParam::SetAsTime(rtl::TDateTime v) { SetTyped(ftTime, rtl::Variant::Date(v)); }

// ---- Streams and assignment --------------------------------------------------------------

void TTarnParam::LoadFromStream(rtl::TStream& stream, TFieldType type) {
  data_type_ = type;
  // The stream is read whole, whatever its position was. An empty stream skips the read and gives
  // an empty text.
  stream.SetPosition(0);
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  SetValue(rtl::Variant(std::move(bytes)));
}

void TTarnParam::SaveToStream(rtl::TStream& stream) const {
  const std::string text = AsString();
  stream.SetPosition(0);
  if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TTarnParam::AssignField(const TField* field) {
  if (!field) return;
  AssignFieldValue(field, field->Value());
  SetName(field->FieldName());
}

void TTarnParam::AssignFieldValue(const TField* field, const rtl::Variant& value) {
  if (!field) return;
  TFieldType type = field->DataType();
  // A memo field with a size above kMaxInlineParamText is taken as ftString; one of exactly 512
  // stays ftMemo.
  if (type == ftMemo && field->Size() > static_cast<int>(kMaxInlineParamText)) type = ftString;
  SetDataType(type);
  if (value.IsNull())
    Clear();
  else
    SetValue(value);
  // Set last, because SetValue makes the parameter unbound for an empty variant and Clear does not
  // touch the flag.
  bound_ = true;
}

void TTarnParam::Assign(const rtl::TPersistent* source) {
  if (const auto* p = dynamic_cast<const TTarnParam*>(source)) {
    data_type_ = p->DataType();
    if (p->IsNull())
      Clear();
    else
      SetValue(p->value_);
    // SetValue derives the bound flag from the value, so the source's flag is copied afterwards.
    // The name follows last, which means SetValue still finds the holder by the old name.
    bound_ = p->bound_;
    SetName(p->name_);
  } else if (const auto* p = dynamic_cast<const TParam*>(source)) {
    data_type_ = p->DataType();
    if (p->IsNull())
      Clear();
    else
      SetValue(p->Value());
    bound_ = p->Bound();
    SetName(p->Name());
  } else if (const auto* f = dynamic_cast<const TField*>(source)) {
    AssignField(f);
  } else if (const auto* s = dynamic_cast<const rtl::TStrings*>(source)) {
    // A string list becomes one memo text with its line breaks.
    SetAsMemo(s->Text());
  } else {
    rtl::TCollectionItem::Assign(source);
  }
}

void TTarnParam::AssignTo(rtl::TPersistent* dest) const {
  if (auto* f = dynamic_cast<TField*>(dest)) {
    f->SetValue(Value());
  } else if (auto* p = dynamic_cast<TParam*>(dest)) {
    auto* owner = dynamic_cast<TParams*>(p->Collection());
    // The update bracket merges the notices of the single steps into one for the target
    // collection. A TParam outside a TParams goes without it.
    if (owner) owner->BeginUpdate();
    p->SetDataType(DataType());
    if (IsNull())
      p->Clear();
    else
      p->SetValue(Value());
    p->SetBound(bound_);
    p->SetName(name_);
    if (owner) owner->EndUpdate();
  } else {
    rtl::TCollectionItem::AssignTo(dest);
  }
}

// ---- TTarnParams -----------------------------------------------------------------------

TTarnParams::TTarnParams(rtl::TPersistent* owner)
    : rtl::TCollection(rtl::ItemClassOf<TTarnParam>(), owner) {}

TTarnParam* TTarnParams::Items(int index) const { return &Item(index)->Holder(); }

TTarnParam* TTarnParams::FindParam(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    // This must be Item, not Items: Items asks Holder, which calls FindParam again, and with no
    // cached holder that would recurse without end.
    TTarnParam* p = Item(i);
    if (rtl::AnsiCompareText(p->Name(), name) == 0) return p;
  }
  return nullptr;
}

TTarnParam* TTarnParams::ParamByName(std::string_view name) const {
  TTarnParam* p = FindParam(name);
  if (!p) RaiseError(rtl::Format("Parameter '%s' not found", std::string(name).c_str()));
  return p;
}

void TTarnParams::RaiseError(const std::string& message) const {
  DatabaseError(message, dynamic_cast<const rtl::TComponent*>(GetOwner()));
}

void TTarnParams::AssignValues(const TTarnParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    TTarnParam* from = source.Items(i);
    // Matches by name, not by position, and leaves targets without a match untouched. Assign also
    // copies the spelling of the name, so a target "b" becomes "B".
    if (TTarnParam* to = FindParam(from->Name())) to->Assign(from);
  }
}

bool TTarnParams::IsEqual(const TTarnParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(*other.Items(i))) return false;
  return true;
}

void TTarnParams::Update(rtl::TCollectionItem* item) {
  // Every cached holder is dropped, since adding, removing or renaming one parameter can change
  // the holder of others, and a pointer to a deleted one must not remain.
  for (int i = 0; i < Count(); ++i) Item(i)->holder_ = nullptr;
  rtl::TCollection::Update(item);
}

std::string TTarnParams::ParseSQL(std::string_view text, TScriptScanState& state, bool add_params) {
  std::vector<std::string> names;
  std::string statement = ScanSqlStatement(text, state, add_params ? &names : nullptr);
  if (add_params) {
    // While the update is locked, SetName does not reach Update and the new parameters still have
    // themselves cached as holders. EndUpdate drops these entries, after which the third name in
    // ":a, :b, :A" resolves to the first.
    BeginUpdate();
    Clear();
    for (const std::string& name : names) AddParam()->SetName(name);
    EndUpdate();
  }
  return statement;
}

}  // namespace tarn
