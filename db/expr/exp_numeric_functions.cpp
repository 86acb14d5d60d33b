// ABS, ROUND, TRUNCATE, MOD, the Float functions, CEILING, FLOOR, SIGN and RAND.
// A NULL value argument gives NULL.  Functions whose Float result may be
// undefined either give NULL (ACOS, ASIN, COT, EXP, LOG, LOG10) or raise.
// The file ends with these functions' entries of the function table
// (exp_function_table.h), each naming its evaluator here.
#include <cmath>
#include <cstdlib>

#include "db/engine/text/typed_values.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "platform/rtl/float_exceptions.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {


void StoreFloat(TExpToken& node, long double v, bool null_on_error) {
  // Checked before narrowing, since a long double wider than double can hold a finite value that a
  // double cannot. There EXP(1000), about 2e434, is finite but over the limit and becomes NULL.
  // When raising, an undefined value gives EInvalidOp and one that is too large EOverflow.
  if (!std::isfinite(v) || std::fabs(v) > 1.7976931348623157e308L) {
    if (null_on_error) {
      node.IsNull = true;
      return;
    }
    if (std::isnan(v)) throw rtl::EInvalidOp("Invalid floating point operation");
    throw rtl::EOverflow("Floating point overflow");
  }
  node.Set<double>(static_cast<double>(v));
}

void StoreWholeNumber(TExpToken& node, long double v) {
  // The lower bound is included and the upper one is not, as -2^63 fits in 64 bits and 2^63 does
  // not. Converting a value outside this range, or a NaN, to an integer would be undefined.
  if (!std::isfinite(v) || v < -9223372036854775808.0L || v >= 9223372036854775808.0L)
    throw rtl::EOverflow("Floating point overflow");
  node.Set<std::int64_t>(static_cast<std::int64_t>(v));
}

// At least 0 and always below 1, as the divisor is one more than the largest draw. The 1 is added
// as a double because RAND_MAX + 1 may overflow an int. EvaluateRand relies on 1 never being
// reached.
double UniformDraw() { return static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0); }

}  // namespace

// The evaluators and the table read their names unqualified.
namespace numeric_defs {

// Evaluates argument 0 and, when given, argument 1.  False, with the node
// NULL, when the value is NULL, or for two values (two_values) either is.
bool EvaluateOperands(TExpToken& node, const TExpEvalContext& ctx, bool two_values) {
  // Argument 0 must exist, so only functions whose arity has a least count of 1 or more may come
  // here.
  TExpToken& x = *node.Arguments[0];
  EvaluateExpression(x, ctx);
  TExpToken* y = node.GetArgument(1);
  if (y != nullptr) EvaluateExpression(*y, ctx);
  // Without two_values a NULL in argument 1 does not make the result NULL and is left to the
  // caller; RoundOrTruncate takes it as 0 places.
  if (x.IsNull || (two_values && y != nullptr && y->IsNull)) {
    node.SetNull();
    return false;
  }
  return true;
}

// The value must not be NULL; ValueOf and ValuesOf ask EvaluateOperands first. Converting every
// numeric type to long double lets the formulas do without a case for each type.
long double FloatOf(const TExpToken& value) { return NumericValueAsFloat(value.DataType, value.Value.data()); }

// The Float value of argument 0 in v; false when the node is NULL.
bool ValueOf(TExpToken& node, const TExpEvalContext& ctx, long double& v) {
  if (!EvaluateOperands(node, ctx, false)) return false;
  v = FloatOf(*node.Arguments[0]);
  return true;
}

// The Float values of arguments 0 and 1; false when the node is NULL.
bool ValuesOf(TExpToken& node, const TExpEvalContext& ctx, long double& v, long double& w) {
  if (!EvaluateOperands(node, ctx, true)) return false;
  v = FloatOf(*node.Arguments[0]);
  // Argument 1 is read without a test for its presence, so this serves only functions that must
  // have two arguments, here ATAN2 and POWER.
  w = FloatOf(*node.Arguments[1]);
  return true;
}

void EvaluatePi(TExpToken& node, const TExpEvalContext&) { node.Set<double>(3.141592653589793); }

void EvaluateRand(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken* range = node.GetArgument(0);
  if (range != nullptr) EvaluateExpression(*range, ctx);
  // A NULL range counts as no range and gives a fraction, so RAND does not return NULL here.
  if (range == nullptr || range->IsNull) {
    node.Set<double>(UniformDraw());
  } else {
    std::int64_t n = Int64ValueOfType(range->DataType, range->Value.data());
    // The result is a whole number from 0 to n - 1, still stored as a Float. With n = 6 a draw of
    // 0.99 gives 5.94 and so 5. A range of 0 or less gives 0 without taking a draw.
    node.Set<double>(n <= 0 ? 0.0 : std::floor(UniformDraw() * static_cast<double>(n)));
  }
}

// Uses the evaluation of the binary operator, so MOD(a, b) follows the rules of eoMod, the code
// that the parser also gives to a MOD b.
void EvaluateMod(TExpToken& node, const TExpEvalContext& ctx) {
  if (EvaluateOperands(node, ctx, true))
    EvaluateBinaryOperator(eoMod, *node.Arguments[0], *node.Arguments[1], node, ctx.Locale);
}

void EvaluateAbs(TExpToken& node, const TExpEvalContext& ctx) {
  if (!EvaluateOperands(node, ctx, false)) return;
  const TExpToken& x = *node.Arguments[0];
  switch (x.DataType) {
    case kSmallInt: {
      auto s = x.Get<std::int16_t>();
      // Negated as unsigned, where wrapping is defined; in the wider cases below, negating the
      // lowest signed value would overflow. For -5 the cast gives 65531, and 0 - 65531 cut to 16
      // bits is 5.
      node.Set<std::uint16_t>(static_cast<std::uint16_t>(s < 0 ? 0u - static_cast<std::uint16_t>(s) : s));
      break;
    }
    case kWord: node.Set<std::uint16_t>(x.Get<std::uint16_t>()); break;
    case kInteger: {
      auto s = x.Get<std::int32_t>();
      node.Set<std::uint32_t>(s < 0 ? 0u - static_cast<std::uint32_t>(s) : static_cast<std::uint32_t>(s));
      break;
    }
    case kLargeInt: {
      auto s = x.Get<std::int64_t>();
      node.Set<std::uint64_t>(s < 0 ? 0ull - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s));
      break;
    }
    case kFloat: node.Set<double>(std::fabs(x.Get<double>())); break;
    case kBcd: {
      rtl::Currency c = BcdValueToCurrency(x.Value.data());
      // The lowest raw value has no positive counterpart in 64 bits, so it must be refused before
      // the negation in the next step.
      if (c.raw == INT64_MIN) throw rtl::EOverflow("BCD value out of range");
      StoreCurrencyAsBcd(node.Value.data(), rtl::Currency::FromRaw(c.raw < 0 ? -c.raw : c.raw), x.Scale);
      break;
    }
    default: break;
  }
}

// ROUND (round = true) and TRUNCATE to the places of argument 1 (0 when none).
void RoundOrTruncate(TExpToken& node, const TExpEvalContext& ctx, bool round) {
  if (!EvaluateOperands(node, ctx, false)) return;
  const TExpToken& x = *node.Arguments[0];
  const TExpToken* y = node.GetArgument(1);
  int places = 0;
  // The narrowing leaves 0 to 255, so places is never negative and the branches below need only an
  // upper cap. A NULL argument 1 keeps the 0 set above.
  if (y != nullptr && !y->IsNull) places = static_cast<std::uint8_t>(IntegerValueOfType(y->DataType, y->Value.data()));
  if (x.DataType == kFloat) {
    const long double v = FloatOf(x);
    // The rounding is done in long double, and StoreFloat raises if the result no longer fits a
    // double.
    long double r = round ? RoundToDecimals(std::min(places, 20), v) : TruncateToDecimals(std::min(places, 20), v);
    StoreFloat(node, r, false);
  } else if (x.DataType == kBcd) {
    rtl::Currency c = BcdValueToCurrency(x.Value.data());
    // BCD values are handled as Currency, so more than 4 places are treated as 4.
    c = round ? RoundCurrency(std::min(places, 4), c) : TruncateCurrency(std::min(places, 4), c);
    StoreCurrencyAsBcd(node.Value.data(), c, round ? node.Scale : x.Scale);
  } else {
    // The remaining types are whole numbers with no decimals to drop, so the bytes are copied as
    // they are. The node must be at least as large as the argument, which the Same rule of both
    // entries provides. The max keeps a negative Size from turning into a huge count.
    std::memcpy(node.Value.data(), x.Value.data(), static_cast<std::size_t>(std::max(0, x.Size)));
  }
}

void EvaluateRound(TExpToken& node, const TExpEvalContext& ctx) { RoundOrTruncate(node, ctx, true); }
void EvaluateTruncate(TExpToken& node, const TExpEvalContext& ctx) { RoundOrTruncate(node, ctx, false); }

void EvaluateAcos(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  if (!ValueOf(node, ctx, v)) return;
  // No angle has a cosine outside -1 to 1, so the result is NULL before std::acos is reached.
  if (v < -1 || v > 1) node.SetNull();
  else StoreFloat(node, std::acos(v), true);
}

void EvaluateAsin(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  if (!ValueOf(node, ctx, v)) return;
  if (v < -1 || v > 1) node.SetNull();
  else StoreFloat(node, std::asin(v), true);
}

void EvaluateCot(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  if (!ValueOf(node, ctx, v)) return;
  long double t = std::tan(v);
  // The cotangent is computed as 1 / tan, so COT(0) would divide by zero; it gives NULL.
  if (t == 0) node.SetNull();
  else StoreFloat(node, 1 / t, true);
}

void EvaluateLog(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  if (!ValueOf(node, ctx, v)) return;
  // The logarithm of 0 is minus infinity and that of a negative number is undefined, so both give
  // NULL.
  if (v <= 0) node.SetNull();
  else StoreFloat(node, std::log(v), true);
}

void EvaluateLog10(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  if (!ValueOf(node, ctx, v)) return;
  if (v <= 0) node.SetNull();
  else StoreFloat(node, std::log10(v), true);
}

void EvaluateSqrt(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  if (!ValueOf(node, ctx, v)) return;
  // Unlike LOG or ACOS, a value outside the domain raises here: SQRT(-1) is an error and not NULL.
  if (v < 0) throw rtl::EInvalidOp("Invalid floating point operation");
  StoreFloat(node, std::sqrt(v), false);
}

// The functions of one value that are a Float formula; null_on_error turns an
// undefined result into NULL instead of raising.
template <long double (*Formula)(long double), bool NullOnError>
void EvaluateFormula(TExpToken& node, const TExpEvalContext& ctx) {
  // Each pair of template arguments makes a separate function with the signature of
  // TExpFunctionEvaluator, so the table can hold its address.
  long double v;
  if (ValueOf(node, ctx, v)) StoreFloat(node, Formula(v), NullOnError);
}

// The std functions are overloaded for several types. These wrappers fix the long double form and
// give each formula a single function to name as a template argument.
long double Atan(long double v) { return std::atan(v); }
long double Cos(long double v) { return std::cos(v); }
long double Sin(long double v) { return std::sin(v); }
long double Tan(long double v) { return std::tan(v); }
// The factor is 180 / pi, so pi gives 180; Radians multiplies by the inverse, pi / 180.
long double Degrees(long double v) { return v * 57.295779513082320877L; }
long double Radians(long double v) { return v * 0.017453292519943295769L; }
long double Exp(long double v) { return std::exp(v); }

void EvaluateAtan2(TExpToken& node, const TExpEvalContext& ctx) {
  long double v, w;
  // Argument 0 is the y coordinate and argument 1 the x coordinate: ATAN2(1, 0) is pi / 2, about
  // 1.5708.
  if (ValuesOf(node, ctx, v, w)) StoreFloat(node, std::atan2(v, w), false);
}

void EvaluatePower(TExpToken& node, const TExpEvalContext& ctx) {
  long double v, e;
  if (!ValuesOf(node, ctx, v, e)) return;
  // An exponent of 0 gives 1 for every base, 0 included. What remains goes to std::pow, and
  // StoreFloat raises on a bad result: 0 to the power -1 is infinite and gives EOverflow, -8 to
  // the power 0.5 is undefined and gives EInvalidOp.
  long double r = e == 0 ? 1 : (v == 0 && e > 0) ? 0 : std::pow(v, e);
  StoreFloat(node, r, false);
}

void EvaluateCeiling(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  // Rounds towards plus infinity, so -2.5 gives -2. The result is a LargeInt whatever the
  // argument's type, and a value beyond 64 bits raises.
  if (ValueOf(node, ctx, v)) StoreWholeNumber(node, std::ceil(v));
}

void EvaluateFloor(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  // Rounds towards minus infinity, so -2.5 gives -3.
  if (ValueOf(node, ctx, v)) StoreWholeNumber(node, std::floor(v));
}

void EvaluateSign(TExpToken& node, const TExpEvalContext& ctx) {
  long double v;
  if (ValueOf(node, ctx, v)) node.Set<std::int32_t>(v < 0 ? -1 : v > 0 ? 1 : 0);
}

using namespace expslot;
using enum TExpArgumentCheck;
using enum TExpTypeRule;

// The functions of one value with a Float result.
constexpr TExpFunctionDef FloatOfValue(TExpOperator code, std::string_view name, TExpFunctionEvaluator evaluate) {
  // The type is given twice: ParseType holds from parsing on, Result is what the Fixed rule sets
  // in the verifier. Both must stay an 8-byte Float, because these evaluators store a double.
  return {.Code = code, .Name = name, .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kFloat, 8}, .Checks = {Numeric},
          .Rule = Fixed, .Result = {kFloat, 8}, .Evaluate = evaluate};
}

// An entry's type rule must match what its evaluator writes. ABS, ROUND and TRUNCATE write in the
// type of argument 0 and so use Same, while the Fixed entries name the exact type passed to Set. A
// new entry needs a code that no other family uses, since the index holds one entry per code.
constexpr TExpFunctionDef kNumericFunctions[] = {
    {.Code = eoAbs, .Name = "ABS", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Same,
     .Evaluate = EvaluateAbs},
    {.Code = eoRound, .Name = "ROUND", .Slots = {Arg(), OptionalAfter("TO", Primary)}, .Arity = {1, 2},
     .Checks = {Numeric, Integer}, .Rule = Same, .Evaluate = EvaluateRound},
    {.Code = eoMod, .Name = "MOD", .Slots = {Arg(), AfterComma()}, .Arity = {2, 2}, .Checks = {Integer, Integer},
     .Rule = Mod, .Evaluate = EvaluateMod},
    FloatOfValue(eoAcos, "ACOS", EvaluateAcos),
    FloatOfValue(eoAsin, "ASIN", EvaluateAsin),
    FloatOfValue(eoAtan, "ATAN", EvaluateFormula<Atan, true>),
    {.Code = eoAtan2, .Name = "ATAN2", .Slots = {Arg(), AfterComma()}, .Arity = {2, 2}, .ParseType = {kFloat, 8},
     .Checks = {Numeric, Numeric}, .Rule = Fixed, .Result = {kFloat, 8}, .Evaluate = EvaluateAtan2},
    {.Code = eoCeiling, .Name = "CEILING", .Synonym = "CEIL", .Slots = {Arg()}, .Arity = {1, 1},
     .ParseType = {kLargeInt, 8}, .Checks = {Numeric}, .Rule = Fixed, .Result = {kLargeInt, 8},
     .Evaluate = EvaluateCeiling},
    FloatOfValue(eoCos, "COS", EvaluateFormula<Cos, false>),
    FloatOfValue(eoCot, "COT", EvaluateCot),
    FloatOfValue(eoDegrees, "DEGREES", EvaluateFormula<Degrees, false>),
    FloatOfValue(eoExp, "EXP", EvaluateFormula<Exp, true>),
    {.Code = eoFloor, .Name = "FLOOR", .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kLargeInt, 8},
     .Checks = {Numeric}, .Rule = Fixed, .Result = {kLargeInt, 8}, .Evaluate = EvaluateFloor},
    FloatOfValue(eoLog, "LOG", EvaluateLog),
    FloatOfValue(eoLog10, "LOG10", EvaluateLog10),
    {.Code = eoPi, .Name = "PI", .Form = TExpCallForm::NoArguments, .ParseType = {kFloat, 8}, .Rule = Fixed,
     .Result = {kFloat, 8}, .Evaluate = EvaluatePi},
    {.Code = eoPower, .Name = "POWER", .Slots = {Arg(), After("TO")}, .Arity = {2, 2}, .ParseType = {kFloat, 8},
     .Checks = {Numeric, Numeric}, .Rule = Fixed, .Result = {kFloat, 8}, .Evaluate = EvaluatePower},
    FloatOfValue(eoRadians, "RADIANS", EvaluateFormula<Radians, false>),
    {.Code = eoRand, .Name = "RAND", .Form = TExpCallForm::Rand, .Arity = {0, 1}, .ParseType = {kFloat, 8},
     .Checks = {Integer}, .Rule = Fixed, .Result = {kFloat, 8}, .Evaluate = EvaluateRand},
    {.Code = eoSign, .Name = "SIGN", .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kInteger, 4}, .Checks = {Numeric},
     .Rule = Fixed, .Result = {kInteger, 4}, .Evaluate = EvaluateSign},
    FloatOfValue(eoSin, "SIN", EvaluateFormula<Sin, false>),
    FloatOfValue(eoSqrt, "SQRT", EvaluateSqrt),
    FloatOfValue(eoTan, "TAN", EvaluateFormula<Tan, false>),
    {.Code = eoTruncate, .Name = "TRUNCATE", .Synonym = "TRUNC", .Slots = {Arg(), OptionalAfter("TO", Primary)},
     .Arity = {1, 2}, .Checks = {Numeric, Integer}, .Rule = Same, .Evaluate = EvaluateTruncate},
};

}  // namespace numeric_defs

// The array has static storage, so the pointers to its entries that the function index keeps stay
// valid.
std::span<const TExpFunctionDef> NumericFunctionDefs() { return numeric_defs::kNumericFunctions; }

}  // namespace tarn
