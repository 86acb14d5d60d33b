// Custom function calls: the arguments packed into a record with one field per
// parameter, described by field descriptors, handed to the engine's hook; the
// hook's bytes become the node's value.  Any failure of the hook gives NULL.
// The file ends with these functions' entries of the function table
// (exp_function_table.h), each naming its evaluator here.
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/storage/field_values.h"
#include "db/expr/custom_function_blobs.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

std::string ParameterName(const TExpToken& function, const TExpToken& arg, std::size_t n) {
  std::string number = std::to_string(n);
  if (arg.Kind != TExpNodeKind::Column) return "Param_" + number;
  std::string table = (function.Binding != nullptr && arg.Binding != nullptr) ? arg.Binding->BindingTableName()
                                                                               : arg.TableName;
  return table + "_" + arg.ColumnName + "_" + number;
}

void StoreResult(TExpToken& node, const TEngineBuffer& result) {
  if (node.DataType == 1) {
    const void* zero = std::memchr(result.data(), 0, result.size());
    std::size_t len = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - result.data())
                           : result.size();
    StoreTextResult(node, std::string_view(reinterpret_cast<const char*>(result.data()), len), false);
    return;
  }
  // A result shorter than its type is zero-extended.
  std::int64_t size = std::max<std::int64_t>(static_cast<std::int64_t>(result.size()),
                                             GetDataTypeValueSize(node.DataType, node.SubType));
  node.SetValueSize(size);
  node.ClearValue();
  std::memcpy(node.Value.data(), result.data(), result.size());
}

}  // namespace

void EvaluateCustomFunction(TExpToken& node, const TExpEvalContext& ctx) {
  const TCustomFunctionDefinition* def = GetEngine().FindCustomFunction(node.Text);
  if (def == nullptr) return;
  const std::size_t count = std::min(def->Params.size(), node.Arguments.size());
  for (std::size_t i = 0; i < count; ++i) EvaluateExpression(*node.Arguments[i], ctx);

  std::size_t record_size = 0;
  for (std::size_t i = 0; i < count; ++i)
    record_size += 1 + static_cast<std::size_t>(std::max(0, node.Arguments[i]->GetValueSize()));
  std::vector<std::uint8_t> record(std::max<std::size_t>(record_size, 1), 0);
  std::vector<TFieldDescriptor> descriptors(count);
  // The BLOB arguments stay registered until the call is over.
  std::list<TCustomFunctionBlobArgument> blob_arguments;
  std::list<THandleRegistration<TCustomFunctionBlobArgument>> registrations;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    TExpToken& arg = *node.Arguments[i];
    TFieldDescriptor& d = descriptors[i];
    std::memset(d.Data.data(), 0, d.Data.size());
    d.SetFieldNo(static_cast<std::int16_t>(i + 1));
    d.SetName(ParameterName(node, arg, i + 1).substr(0, TFieldDescriptor::kNameMax));
    d.SetDataType(arg.GetValueType());
    d.SetSubType(arg.GetValueSubType());
    d.SetPhysicalSize(static_cast<std::uint16_t>(arg.GetValueSize()));
    d.SetPhysicalDecimals(arg.Scale);
    d.SetOffset(static_cast<std::uint16_t>(offset));
    std::uint8_t* has_value = &record[offset];
    std::uint8_t* value = has_value + 1;
    const std::size_t size = static_cast<std::size_t>(std::max(0, arg.GetValueSize()));
    if (!arg.IsNull) {
      bool trimmed_string = arg.DataType == 1 && arg.SubType != 31;
      std::string_view text;
      if (arg.DataType == 1 || arg.DataType == 3) {
        text = arg.TextValue();
        if (trimmed_string)
          while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      }
      if (arg.PassedAsBlob()) {
        TCustomFunctionBlobArgument& blob = blob_arguments.emplace_back(TCustomFunctionBlobArgument{std::string(text)});
        std::uint32_t length = static_cast<std::uint32_t>(blob.Content.size());
        std::uint32_t handle = static_cast<std::uint32_t>(
            registrations.emplace_back(GetEngine().Handles(), &blob, nullptr).Handle().Id);
        std::memcpy(value, &length, 4);
        std::memcpy(value + 4, &handle, 4);
      } else if (arg.DataType == 1) {
        std::memcpy(value, text.data(), std::min(text.size(), size > 0 ? size - 1 : 0));
      } else {
        std::memcpy(value, arg.Value.data(), std::min(size, arg.Value.size()));
      }
      *has_value = (trimmed_string && text.empty()) ? 0 : 1;
    }
    offset += 1 + size;
  }
  try {
    std::string name = rtl::AnsiUpperCase(node.Text);
    TCustomFunctionCall call{name, static_cast<std::uint16_t>(count), node.DataType, record.data(),
                             descriptors.data()};
    TEngineBuffer result = GetEngine().CallCustomFunction(call);
    if (result.empty()) {
      node.IsNull = true;
      return;
    }
    StoreResult(node, result);
  } catch (...) {
    // A custom function that fails yields NULL, as one with no result does.
    node.IsNull = true;
  }
}

namespace {

// Called by a registered name; the parser gives it the registered result type
// and reads exactly the registered number of arguments.
constexpr TExpFunctionDef kCustomFunctions[] = {
    {.Code = eoCustomFunction, .Form = TExpCallForm::NotNamed, .Rule = TExpTypeRule::Custom, .ConditionRewrite = true,
     .Evaluate = EvaluateCustomFunction},
};

}  // namespace

std::span<const TExpFunctionDef> CustomFunctionDefs() { return kCustomFunctions; }

}  // namespace tarn
