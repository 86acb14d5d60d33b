// The families' entries joined into one index by function code.
#include "db/expr/exp_function_table.h"

#include <array>
#include <vector>

namespace tarn {

namespace {

struct TFunctionIndex {
  std::array<const TExpFunctionDef*, 256> ByCode{};
  std::vector<const TExpFunctionDef*> InCodeOrder;

  TFunctionIndex() {
    for (auto family : {StringFunctionDefs(), NumericFunctionDefs(), DateFunctionDefs(), ConditionalFunctionDefs(),
                        CustomFunctionDefs()})
      for (const TExpFunctionDef& def : family) ByCode[def.Code] = &def;
    for (const TExpFunctionDef* def : ByCode)
      if (def != nullptr) InCodeOrder.push_back(def);
  }
};

// Built once from constant tables and never changed.
const TFunctionIndex& Index() {
  static const TFunctionIndex index;
  return index;
}

}  // namespace

const TExpFunctionDef* FindFunction(TExpOperator code) { return Index().ByCode[code]; }

std::span<const TExpFunctionDef* const> AllFunctions() { return Index().InCodeOrder; }

}  // namespace tarn
