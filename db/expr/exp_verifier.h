// TExpressionVerifier: type-checks a parsed tree and gives every node its result
// type, sub type, size and scale.
//
// Columns are resolved through the owner's resolver.  String constants compared
// with dates, times and timestamps become constants of those types.  With the
// condition rewrite on, a Boolean or integral term that is the whole condition
// or an operand of NOT, AND or OR becomes "term = TRUE".  Errors are engine
// errors of the context's code: "Expected <types> but instead found <text>",
// "Expected column name but instead found <text>", and the messages of the
// conditional functions and of CAST.
#pragma once

#include <string_view>

#include "db/expr/exp_errors.h"
#include "db/expr/exp_token.h"
#include "db/expr/exp_type_sets.h"

namespace tarn {

// Finds a column-name node's column: sets its field number, table name, data
// type, sub type, size (SetValueSize) and scale, and returns true; false when
// there is no such column.
struct TExpFunctionDef;
enum class TExpArgumentCheck : std::uint8_t;

class TExpColumnResolver {
 public:
  virtual ~TExpColumnResolver() = default;
  virtual bool ResolveColumn(TExpToken& node) = 0;
};

struct TExpVerifyOptions {
  bool ConditionRewrite = true;
  bool NullAllowed = true;
  // A NULL operand (of no type) of a binary operator stands for a value of the
  // other operand's type, so that x + NULL has x's result type rather than
  // none (the columns of a result need a type; x + NULL is NULL, s + NULL is s).
  bool NullTakesOperandType = false;
};

class TExpressionVerifier {
 public:
  TExpErrorContext ErrorContext;
  void SetColumnResolver(TExpColumnResolver* resolver) { resolver_ = resolver; }

  void Verify(TExpToken& root, const TExpVerifyOptions& options);

  void CheckTypeAllowed(const TExpToken& node, const TExpTypeSet& set, bool null_allowed) const;
  void CheckStringType(const TExpToken& node) const;
  void CheckIntegerType(const TExpToken& node, bool null_allowed) const;
  void CheckCompatibleType(const TExpToken& first, const TExpToken& second, bool null_allowed) const;
  // A String constant other that meets a DATE, TIME or TIMESTAMP typed node
  // becomes a constant of that type (a type error when its text is none).
  void ResolveDateTimeConstant(const TExpToken& typed, TExpToken& other) const;

  [[noreturn]] void RaiseTypeError(const TExpToken& node, const TExpTypeSet& set) const;
  [[noreturn]] void RaiseExpectedKinds(const TExpToken& node, std::uint32_t kinds) const;
  [[noreturn]] void RaiseErrorAtNode(const TExpToken& node, std::string_view message) const;
  // Raises at the node when a String or BLOB result of `size` bytes would be
  // larger than the engine's MaxValueSize.
  void CheckResultSize(const TExpToken& node, std::int64_t size) const;

 private:
  void VerifyNode(TExpToken& node, TExpToken* parent);
  void VerifyFunction(TExpToken& node);
  void CheckFunctionArgument(TExpToken& node, std::size_t index, TExpArgumentCheck check) const;
  void CheckCustomFunctionArguments(TExpToken& node) const;
  void ApplyTypeRule(TExpToken& node, const TExpFunctionDef& function);
  void ResolveBothWays(TExpToken& a, TExpToken& b) const;
  void CheckBinaryOperands(TExpOperator op, const TExpToken& left, const TExpToken& right) const;
  void RewriteAsCondition(TExpToken& node) const;
  void UnifyArguments(TExpToken& node, std::string_view name, std::size_t first) const;
  void CheckCast(TExpToken& node) const;
  void ConvertExtractOperand(TExpToken& operand) const;

  TExpColumnResolver* resolver_ = nullptr;
  TExpVerifyOptions options_;
};

// The result type of a binary operator for two operand types (0 when none).
std::uint8_t BinaryResultType(TExpOperator op, std::uint8_t left, std::uint8_t right);

}  // namespace tarn
