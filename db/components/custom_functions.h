// TTarnFunctions: the custom functions that applications add to the engine's
// SQL and filter expressions, declared on the engine component.
//
// Each TTarnFunction has a name, a result type and parameter types (field
// types, mapped to the engine's types as parameter values are; the BLOB family
// always gives engine type 3).  Functions of one name (case ignored) share the
// first one's name and result type.  Declarations change only while the engine
// is inactive.  When the engine loads its custom function table it asks for
// them in engine form (BuildEngineList); a function without a result type, a
// parameter without a type or more than 64 parameters are refused before the
// table is touched.  The calls reach the engine component's OnCustomFunction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/engine_hooks.h"
#include "platform/data/data_types.h"
#include "platform/rtl/collection.h"

namespace tarn {

class TTarnEngine;
class TTarnFunction;

inline constexpr std::size_t kMaxFunctionParams = 64;
inline constexpr std::size_t kMaxFunctionNameLength = 128;

class TTarnFunctionParam : public rtl::TCollectionItem {
 public:
  explicit TTarnFunctionParam(rtl::TCollection* collection) : rtl::TCollectionItem(collection) {}
  std::string ClassName() const override { return "TTarnFunctionParam"; }
  data::TFieldType DataType() const { return data_type_; }
  void SetDataType(data::TFieldType type);
  void Assign(const rtl::TPersistent* source) override;

 private:
  data::TFieldType data_type_ = data::ftUnknown;
};

class TTarnFunctionParams : public rtl::TCollection {
 public:
  explicit TTarnFunctionParams(TTarnFunction* owner);
  std::string ClassName() const override { return "TTarnFunctionParams"; }
  TTarnFunctionParam* Items(int index) const { return ItemAs<TTarnFunctionParam>(index); }
  TTarnFunctionParam* AddParam() { return AddAs<TTarnFunctionParam>(); }
  void Assign(const rtl::TPersistent* source) override;
};

class TTarnFunction : public rtl::TCollectionItem {
 public:
  explicit TTarnFunction(rtl::TCollection* collection);
  ~TTarnFunction() override;
  std::string ClassName() const override { return "TTarnFunction"; }

  const std::string& Name() const;
  void SetName(const std::string& name);
  data::TFieldType ResultType() const;
  void SetResultType(data::TFieldType type);
  TTarnFunctionParams& Params() { return params_; }
  const TTarnFunctionParams& Params() const { return params_; }
  void SetParams(const TTarnFunctionParams& params);
  void Assign(const rtl::TPersistent* source) override;

 protected:
  std::string GetDisplayName() const override;

 private:
  friend class TTarnFunctions;
  TTarnFunction& Holder() const;

  mutable TTarnFunction* holder_ = nullptr;
  std::string name_;
  data::TFieldType result_type_ = data::ftUnknown;
  TTarnFunctionParams params_;
};

class TTarnFunctions : public rtl::TCollection {
 public:
  explicit TTarnFunctions(TTarnEngine* owner);
  std::string ClassName() const override { return "TTarnFunctions"; }

  // The holder of the index-th function.
  TTarnFunction* Items(int index) const;
  TTarnFunction* AddFunction() { return AddAs<TTarnFunction>(); }
  TTarnFunction* FindFunction(std::string_view name) const;
  // "Function '%s' not found", with the engine component's name.
  TTarnFunction* FunctionByName(std::string_view name) const;
  void Assign(const rtl::TPersistent* source) override;

  // The declarations in engine form, appended to table in collection order;
  // answers their number.
  uint16_t BuildEngineList(std::vector<TCustomFunctionDefinition>& table) const;

 protected:
  void Update(rtl::TCollectionItem* item) override;
};

// Raises unless the engine component is loading or inactive.
void CheckFunctionsChangeable();

}  // namespace tarn
