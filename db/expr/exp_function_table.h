// The built-in functions of the expression language, one entry each: the name
// and how a call is written, how many arguments it holds, the type the parser
// gives it, the checks and type rule of the verifier, its evaluator and the
// form in which it is written back as text.  The parser, the verifier, the
// evaluator, the text writer and the check of received trees all read these
// entries; none of them switches over function codes.
//
// Each family of functions keeps its entries beside its evaluators (string,
// numeric, date, conditional, custom).  A function whose calls take one of
// several codes (TRIM, EXTRACT) has one entry per code, each with the same
// name and its own keyword; the first of them is the one its name finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "db/expr/exp_token.h"

namespace tarn {

struct TExpEvalContext;

// How the parser reads a call after the function's name.
enum class TExpCallForm : std::uint8_t {
  Arguments,    // "(" the argument slots ")"
  NoArguments,  // the name alone, or the name and "()"
  Rand,         // nothing, "()", "(a)" or "(RANGE a)"
  Cast,         // "(" value, AS or ",", an SQL type name ")"
  Variant,      // "(" one of the keywords of the entries of this name, which
                // chooses the code, then the argument slots ")"
  Trim,         // as Variant; the entry's synonym instead takes "(" a ")" with
                // a constant " " put in front of a
  Case,         // CASE ... END
  NotNamed,     // no name of its own: custom functions and the CASE lists
};

// The grammar level an argument is read at; every level reads without the
// star permission unless stated.
enum class TExpArgumentLevel : std::uint8_t {
  None,  // no slot
  Additive,
  Primary,
  Expression,           // the OR level
  ExtendedExpression,   // the OR level with extended operators, star as the caller had it
  AdditiveOrStar,       // an additive term that may be "*" (COUNT)
};

// What stands in front of an argument slot.
enum class TExpSeparator : std::uint8_t {
  None,
  KeywordOrComma,  // the slot's keyword or ","; else the expected-message "<keyword> or ,"
  Comma,           // ","; else the missing-character message
  ExpectedComma,   // ","; else the expected-message with ","
};

struct TExpArgumentSlot {
  TExpArgumentLevel Level = TExpArgumentLevel::None;
  TExpSeparator Separator = TExpSeparator::None;
  std::string_view Keyword = {};
  // The slot and its separator may be left out; so are the slots after it.
  bool Optional = false;
  // The slot is read again as long as its separator follows.
  bool Repeats = false;
};

inline constexpr std::size_t kMaxArgumentSlots = 3;
inline constexpr std::size_t kAnyArgumentCount = std::numeric_limits<std::size_t>::max();

// The number of arguments a parsed (and verified) call holds.
struct TExpArity {
  std::size_t Least = 0;
  std::size_t Most = 0;
};

// The type the parser gives a call (no type when DataType is 0; the size is
// set only when above 0).  Also the fixed result of TExpTypeRule::Fixed.
struct TExpNodeType {
  std::uint8_t DataType = 0;
  std::int32_t Size = 0;
};

// What the verifier requires of one argument.  An argument past the arity's
// least count is checked only when given.
enum class TExpArgumentCheck : std::uint8_t {
  None,
  String,             // CheckStringType
  Integer,            // CheckIntegerType
  Numeric,
  NumericOrDateTime,
  Comparable,
  Condition,          // integral or Boolean
  DateTimeText,       // a date, time or timestamp; a String is converted to one
  StringColumn,       // a string that is a column name
  StringConstant,     // a string that is a constant
};

// How the verifier gives the call its result type once the arguments passed.
enum class TExpTypeRule : std::uint8_t {
  AsParsed,    // the type the parser gave
  Fixed,       // Result, sub type and scale 0
  Like,        // like argument From: its type (a BLOB as a memo) and size, scale 0
  Same,        // argument From's type, sub type, size and scale
  Sum,         // SmallInt and Word to Integer, Integer to LargeInt, no type to Float, else Same
  MinMax,      // Same, AutoInc as plain Integer; no type to Float
  Repeat,      // Like 0, sized by a constant count
  Concat,      // as the + of two texts
  Mod,         // as the MOD operator
  Cast,        // the target type, sized and checked against the source
  Unify,       // the common type of the arguments from From on, named by the entry's name
  NullIf,      // Unify, then a hidden Boolean argument 2 for the evaluator
  Conditions,  // every argument is a condition; no type
  Custom,      // each argument against its registered parameter
};

// How ExpressionToText writes the arguments of a call.
enum class TExpTextForm : std::uint8_t {
  Arguments,  // the arguments joined by ","
  Trim,       // the keyword, " ", argument 0, ",", argument 1
  Cast,       // argument 0, ",", the SQL text of the node's type
  Extract,    // the keyword, ",", argument 0
};

using TExpFunctionEvaluator = void (*)(TExpToken& node, const TExpEvalContext& context);

struct TExpFunctionDef {
  TExpOperator Code = eoNone;
  std::string_view Name = {};
  std::string_view Synonym = {};
  std::string_view Keyword = {};  // the Variant and Trim keyword of this code
  TExpCallForm Form = TExpCallForm::Arguments;
  TExpArgumentSlot Slots[kMaxArgumentSlots] = {};
  TExpArity Arity = {};
  TExpNodeType ParseType = {};
  TExpArgumentCheck Checks[kMaxArgumentSlots] = {};
  TExpTypeRule Rule = TExpTypeRule::AsParsed;
  TExpNodeType Result = {};
  std::uint8_t From = 0;
  bool ConditionRewrite = false;  // the verifier rewrites the call as a condition
  TExpFunctionEvaluator Evaluate = nullptr;
  TExpTextForm Text = TExpTextForm::Arguments;
};

// Shorthands for the slots of the tables.
namespace expslot {
using enum TExpArgumentLevel;
constexpr TExpArgumentSlot Arg(TExpArgumentLevel level = Additive) { return {.Level = level}; }
// After the keyword or ",".
constexpr TExpArgumentSlot After(std::string_view keyword, TExpArgumentLevel level = Additive) {
  return {.Level = level, .Separator = TExpSeparator::KeywordOrComma, .Keyword = keyword};
}
constexpr TExpArgumentSlot OptionalAfter(std::string_view keyword, TExpArgumentLevel level = Additive) {
  return {.Level = level, .Separator = TExpSeparator::KeywordOrComma, .Keyword = keyword, .Optional = true};
}
constexpr TExpArgumentSlot AfterComma(TExpArgumentLevel level = Additive) {
  return {.Level = level, .Separator = TExpSeparator::Comma};
}
constexpr TExpArgumentSlot AfterExpectedComma(TExpArgumentLevel level = Additive) {
  return {.Level = level, .Separator = TExpSeparator::ExpectedComma};
}
// Any number of further arguments, each after ",".
constexpr TExpArgumentSlot MoreAfterComma(TExpArgumentLevel level = Additive) {
  return {.Level = level, .Separator = TExpSeparator::Comma, .Optional = true, .Repeats = true};
}
}  // namespace expslot

// The entry of a function code; nullptr for a code that is no function.
const TExpFunctionDef* FindFunction(TExpOperator code);
// Every entry, in code order.
std::span<const TExpFunctionDef* const> AllFunctions();

// The entries of each family, in code order (for the table only).
std::span<const TExpFunctionDef> StringFunctionDefs();
std::span<const TExpFunctionDef> NumericFunctionDefs();
std::span<const TExpFunctionDef> DateFunctionDefs();
std::span<const TExpFunctionDef> ConditionalFunctionDefs();
std::span<const TExpFunctionDef> CustomFunctionDefs();

}  // namespace tarn
