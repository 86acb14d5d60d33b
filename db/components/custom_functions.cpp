/*
 * Keeps the declared custom functions and turns them into the engine's definition table. Each
 * setter first lets an unchanged value pass, then asks CheckFunctionsChangeable, then writes. Name
 * and result type are read and written through Holder, the first function of the same name, which
 * each function finds once and caches in holder_. Changes to the collection reach Update, which
 * drops those caches, and BuildEngineList reads the result through the same holders.
 */
#include "db/components/custom_functions.h"

#include "db/components/component_globals.h"
#include "db/components/param_values.h"
#include "db/components/tarn_engine.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"

namespace tarn {

using namespace data;

// Without an engine component there is nothing to check, so the change is allowed.
void CheckFunctionsChangeable() {
  if (TTarnEngine* engine = GetEngineComponent()) engine->CheckInactive();
}

namespace {

// The engine type of a declared type: the BLOB family is always 3.
TEngineTypeBytes DeclaredEngineType(TFieldType type) {
  // Only the main type is forced for the BLOB family; the subtype from the mapping stays, so
  // ftMemo and ftGraphic still differ. The range test relies on the BLOB types lying together in
  // the enumeration.
  TEngineTypeBytes pair = FieldTypeToEngineType(type);
  if (type >= ftBlob && type <= ftTypedBinary) pair.Type = TEngineDataType::Blob;
  return pair;
}

}  // namespace

// ---- Parameters ------------------------------------------------------------------------

void TTarnFunctionParam::SetDataType(TFieldType type) {
  if (type == data_type_) return;
  CheckFunctionsChangeable();
  data_type_ = type;
}

void TTarnFunctionParam::Assign(const rtl::TPersistent* source) {
  if (const auto* p = dynamic_cast<const TTarnFunctionParam*>(source)) {
    CheckFunctionsChangeable();
    data_type_ = p->data_type_;
    return;
  }
  rtl::TCollectionItem::Assign(source);
}

TTarnFunctionParams::TTarnFunctionParams(TTarnFunction* owner)
    : rtl::TCollection(rtl::ItemClassOf<TTarnFunctionParam>(), owner) {}

void TTarnFunctionParams::Assign(const rtl::TPersistent* source) {
  CheckFunctionsChangeable();
  rtl::TCollection::Assign(source);
}

// ---- Functions -------------------------------------------------------------------------

TTarnFunction::TTarnFunction(rtl::TCollection* collection)
    : rtl::TCollectionItem(collection), params_(this) {}

TTarnFunction::~TTarnFunction() = default;

// With "Twice" declared before "TWICE", both answer the first. An unnamed function, or one outside
// a TTarnFunctions collection, is its own holder, so two functions still without names never share
// a result type.
TTarnFunction& TTarnFunction::Holder() const {
  if (!holder_) {
    TTarnFunction* found = nullptr;
    if (auto* functions = dynamic_cast<TTarnFunctions*>(Collection()); functions && !name_.empty())
      found = functions->FindFunction(name_);
    holder_ = found ? found : const_cast<TTarnFunction*>(this);
  }
  return *holder_;
}

const std::string& TTarnFunction::Name() const { return Holder().name_; }

void TTarnFunction::SetName(const std::string& name) {
  if (name == Holder().name_) return;
  CheckFunctionsChangeable();
  Holder().name_ = name;
  // The new name may match another function, so the cached holders have to be found again.
  Changed(false);
}

TFieldType TTarnFunction::ResultType() const { return Holder().result_type_; }

void TTarnFunction::SetResultType(TFieldType type) {
  if (type == Holder().result_type_) return;
  CheckFunctionsChangeable();
  Holder().result_type_ = type;
}

void TTarnFunction::SetParams(const TTarnFunctionParams& params) {
  CheckFunctionsChangeable();
  params_.Assign(&params);
}

void TTarnFunction::Assign(const rtl::TPersistent* source) {
  if (const auto* f = dynamic_cast<const TTarnFunction*>(source)) {
    CheckFunctionsChangeable();
    // Written to this function's own field, not through SetResultType, which would change the
    // result type of a holder shared with others.
    result_type_ = f->ResultType();
    SetName(f->Name());
    params_.Assign(&f->params_);
    return;
  }
  rtl::TCollectionItem::Assign(source);
}

std::string TTarnFunction::GetDisplayName() const {
  return Name().empty() ? rtl::TCollectionItem::GetDisplayName() : Name();
}

// ---- The collection --------------------------------------------------------------------

TTarnFunctions::TTarnFunctions(TTarnEngine* owner)
    : rtl::TCollection(rtl::ItemClassOf<TTarnFunction>(), owner) {}

TTarnFunction* TTarnFunctions::Items(int index) const {
  return &ItemAs<TTarnFunction>(index)->Holder();
}

TTarnFunction* TTarnFunctions::FindFunction(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    TTarnFunction* f = ItemAs<TTarnFunction>(i);
    // Compares name_ directly: Name() would call Holder, which calls this search again without
    // end.
    if (rtl::AnsiCompareText(f->name_, name) == 0) return f;
  }
  return nullptr;
}

TTarnFunction* TTarnFunctions::FunctionByName(std::string_view name) const {
  TTarnFunction* f = FindFunction(name);
  if (!f)
    DatabaseError(rtl::Format("Function '%s' not found", std::string(name).c_str()),
                  dynamic_cast<const rtl::TComponent*>(GetOwner()));
  return f;
}

void TTarnFunctions::Assign(const rtl::TPersistent* source) {
  CheckFunctionsChangeable();
  rtl::TCollection::Assign(source);
}

// Clears every cache, not just that of item, because one rename or removal can change which
// function comes first for the others, and a removed holder would leave dangling pointers.
void TTarnFunctions::Update(rtl::TCollectionItem* item) {
  // An item being created joins the collection from the base constructor,
  // before it is a function: only finished functions have a holder to drop.
  for (int i = 0; i < Count(); ++i)
    if (auto* function = dynamic_cast<TTarnFunction*>(rtl::TCollection::Items(i))) function->holder_ = nullptr;
  rtl::TCollection::Update(item);
}

uint16_t TTarnFunctions::BuildEngineList(std::vector<TCustomFunctionDefinition>& table) const {
  // Definitions gather here first, so an error in a later function leaves table as it was, without
  // the earlier ones.
  std::vector<TCustomFunctionDefinition> built;
  for (int i = 0; i < Count(); ++i) {
    // Parameters come from the item itself but name and result type from its holder, so functions
    // sharing a name can each have their own parameter list.
    const TTarnFunction& item = *ItemAs<TTarnFunction>(i);
    const TTarnFunction& holder = *Items(i);
    TCustomFunctionDefinition def;
    def.Name = holder.Name().substr(0, kMaxFunctionNameLength);
    const TEngineTypeBytes result = DeclaredEngineType(holder.ResultType());
    // Engine type 0 means the declared type has no engine counterpart, as with a result type left
    // at ftUnknown.
    if (result.Type == 0)
      DatabaseError(rtl::Format("No function result type for function '%s'", def.Name.c_str()));
    def.ResultType = result.Type;
    def.ResultSubType = result.SubType;
    const TTarnFunctionParams& params = item.Params();
    if (static_cast<std::size_t>(params.Count()) > kMaxFunctionParams)
      DatabaseError(rtl::Format("Function '%s' has %d parameters; at most %zu are allowed",
                                def.Name.c_str(), params.Count(), kMaxFunctionParams));
    for (int k = 0; k < params.Count(); ++k) {
      const TEngineTypeBytes type = DeclaredEngineType(params.Items(k)->DataType());
      if (type.Type == 0)
        DatabaseError(
            rtl::Format("Function parameter data type missing for function '%s'", def.Name.c_str()));
      def.Params.push_back({type.Type, type.SubType});
    }
    built.push_back(std::move(def));
  }
  for (TCustomFunctionDefinition& def : built) table.push_back(std::move(def));
  // Moving the definitions out empties the elements but not the vector, so its size is still the
  // number added.
  return static_cast<uint16_t>(built.size());
}

}  // namespace tarn
