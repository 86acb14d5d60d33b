// ABS, ROUND, TRUNCATE, MOD, the Float functions, CEILING, FLOOR, SIGN and RAND.
// A NULL value argument gives NULL.  Functions whose Float result may be
// undefined either give NULL (ACOS, ASIN, COT, EXP, LOG, LOG10) or raise.
#include <cmath>
#include <cstdlib>

#include "db/engine/typed_values.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "platform/rtl/float_exceptions.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {


void StoreFloat(TExpToken& node, long double v, bool null_on_error) {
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
  if (!std::isfinite(v) || v < -9223372036854775808.0L || v >= 9223372036854775808.0L)
    throw rtl::EOverflow("Floating point overflow");
  node.Set<std::int64_t>(static_cast<std::int64_t>(v));
}

double UniformDraw() { return static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0); }

}  // namespace

void EvaluateNumericFunction(TExpToken& node, const TExpEvalContext& ctx) {
  const TExpOperator op = node.Operator;
  if (op == eoPi) {
    node.Set<double>(3.141592653589793);
    return;
  }
  if (op == eoRand) {
    TExpToken* range = node.GetArgument(0);
    if (range != nullptr) EvaluateExpression(*range, ctx);
    if (range == nullptr || range->IsNull) {
      node.Set<double>(UniformDraw());
    } else {
      std::int64_t n = Int64ValueOfType(range->DataType, range->Value.data());
      node.Set<double>(n <= 0 ? 0.0 : std::floor(UniformDraw() * static_cast<double>(n)));
    }
    return;
  }
  TExpToken& x = *node.Arguments[0];
  EvaluateExpression(x, ctx);
  TExpToken* y = node.GetArgument(1);
  if (y != nullptr) EvaluateExpression(*y, ctx);
  bool two_values = op == eoAtan2 || op == eoPower || op == eoMod;
  if (x.IsNull || (two_values && y != nullptr && y->IsNull)) {
    node.SetNull();
    return;
  }
  if (op == eoMod) {
    EvaluateBinaryOperator(eoMod, x, *y, node, ctx.Locale);
    return;
  }
  const long double v = NumericValueAsFloat(x.DataType, x.Value.data());
  switch (op) {
    case eoAbs:
      switch (x.DataType) {
        case kSmallInt: {
          auto s = x.Get<std::int16_t>();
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
          if (c.raw == INT64_MIN) throw rtl::EOverflow("BCD value out of range");
          StoreCurrencyAsBcd(node.Value.data(), rtl::Currency::FromRaw(c.raw < 0 ? -c.raw : c.raw), x.Scale);
          break;
        }
        default: break;
      }
      break;
    case eoRound:
    case eoTruncate: {
      int places = 0;
      if (y != nullptr && !y->IsNull) places = static_cast<std::uint8_t>(IntegerValueOfType(y->DataType, y->Value.data()));
      if (x.DataType == kFloat) {
        long double r = op == eoRound ? RoundToDecimals(std::min(places, 20), v) : TruncateToDecimals(std::min(places, 20), v);
        StoreFloat(node, r, false);
      } else if (x.DataType == kBcd) {
        rtl::Currency c = BcdValueToCurrency(x.Value.data());
        c = op == eoRound ? RoundCurrency(std::min(places, 4), c) : TruncateCurrency(std::min(places, 4), c);
        StoreCurrencyAsBcd(node.Value.data(), c, op == eoRound ? node.Scale : x.Scale);
      } else {
        std::memcpy(node.Value.data(), x.Value.data(), static_cast<std::size_t>(std::max(0, x.Size)));
      }
      break;
    }
    case eoAcos:
    case eoAsin:
      if (v < -1 || v > 1) node.SetNull();
      else StoreFloat(node, op == eoAcos ? std::acos(v) : std::asin(v), true);
      break;
    case eoAtan: StoreFloat(node, std::atan(v), true); break;
    case eoAtan2: StoreFloat(node, std::atan2(v, NumericValueAsFloat(y->DataType, y->Value.data())), false); break;
    case eoCos: StoreFloat(node, std::cos(v), false); break;
    case eoSin: StoreFloat(node, std::sin(v), false); break;
    case eoTan: StoreFloat(node, std::tan(v), false); break;
    case eoCot: {
      long double t = std::tan(v);
      if (t == 0) node.SetNull();
      else StoreFloat(node, 1 / t, true);
      break;
    }
    case eoDegrees: StoreFloat(node, v * 57.295779513082320877L, false); break;
    case eoRadians: StoreFloat(node, v * 0.017453292519943295769L, false); break;
    case eoExp: StoreFloat(node, std::exp(v), true); break;
    case eoLog:
    case eoLog10:
      if (v <= 0) node.SetNull();
      else StoreFloat(node, op == eoLog ? std::log(v) : std::log10(v), true);
      break;
    case eoPower: {
      long double e = NumericValueAsFloat(y->DataType, y->Value.data());
      long double r = e == 0 ? 1 : (v == 0 && e > 0) ? 0 : std::pow(v, e);
      StoreFloat(node, r, false);
      break;
    }
    case eoSqrt:
      if (v < 0) throw rtl::EInvalidOp("Invalid floating point operation");
      StoreFloat(node, std::sqrt(v), false);
      break;
    case eoCeiling: StoreWholeNumber(node, std::ceil(v)); break;
    case eoFloor: StoreWholeNumber(node, std::floor(v)); break;
    case eoSign: node.Set<std::int32_t>(v < 0 ? -1 : v > 0 ? 1 : 0); break;
    default: break;
  }
}

// The table reads its enumerators unqualified.
namespace numeric_defs {

using namespace expslot;
using enum TExpArgumentCheck;
using enum TExpTypeRule;

// The functions of one value with a Float result.
constexpr TExpFunctionDef FloatOfValue(TExpOperator code, std::string_view name) {
  return {.Code = code, .Name = name, .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kFloat, 8}, .Checks = {Numeric},
          .Rule = Fixed, .Result = {kFloat, 8}};
}

constexpr TExpFunctionDef kNumericFunctions[] = {
    {.Code = eoAbs, .Name = "ABS", .Slots = {Arg()}, .Arity = {1, 1}, .Checks = {Numeric}, .Rule = Same},
    {.Code = eoRound, .Name = "ROUND", .Slots = {Arg(), OptionalAfter("TO", Primary)}, .Arity = {1, 2},
     .Checks = {Numeric, Integer}, .Rule = Same},
    {.Code = eoMod, .Name = "MOD", .Slots = {Arg(), AfterComma()}, .Arity = {2, 2}, .Checks = {Integer, Integer},
     .Rule = Mod},
    FloatOfValue(eoAcos, "ACOS"),
    FloatOfValue(eoAsin, "ASIN"),
    FloatOfValue(eoAtan, "ATAN"),
    {.Code = eoAtan2, .Name = "ATAN2", .Slots = {Arg(), AfterComma()}, .Arity = {2, 2}, .ParseType = {kFloat, 8},
     .Checks = {Numeric, Numeric}, .Rule = Fixed, .Result = {kFloat, 8}},
    {.Code = eoCeiling, .Name = "CEILING", .Synonym = "CEIL", .Slots = {Arg()}, .Arity = {1, 1},
     .ParseType = {kLargeInt, 8}, .Checks = {Numeric}, .Rule = Fixed, .Result = {kLargeInt, 8}},
    FloatOfValue(eoCos, "COS"),
    FloatOfValue(eoCot, "COT"),
    FloatOfValue(eoDegrees, "DEGREES"),
    FloatOfValue(eoExp, "EXP"),
    {.Code = eoFloor, .Name = "FLOOR", .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kLargeInt, 8},
     .Checks = {Numeric}, .Rule = Fixed, .Result = {kLargeInt, 8}},
    FloatOfValue(eoLog, "LOG"),
    FloatOfValue(eoLog10, "LOG10"),
    {.Code = eoPi, .Name = "PI", .Form = TExpCallForm::NoArguments, .ParseType = {kFloat, 8}, .Rule = Fixed,
     .Result = {kFloat, 8}},
    {.Code = eoPower, .Name = "POWER", .Slots = {Arg(), After("TO")}, .Arity = {2, 2}, .ParseType = {kFloat, 8},
     .Checks = {Numeric, Numeric}, .Rule = Fixed, .Result = {kFloat, 8}},
    FloatOfValue(eoRadians, "RADIANS"),
    {.Code = eoRand, .Name = "RAND", .Form = TExpCallForm::Rand, .Arity = {0, 1}, .ParseType = {kFloat, 8},
     .Checks = {Integer}, .Rule = Fixed, .Result = {kFloat, 8}},
    {.Code = eoSign, .Name = "SIGN", .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kInteger, 4},
     .Checks = {Numeric}, .Rule = Fixed, .Result = {kInteger, 4}},
    FloatOfValue(eoSin, "SIN"),
    FloatOfValue(eoSqrt, "SQRT"),
    FloatOfValue(eoTan, "TAN"),
    {.Code = eoTruncate, .Name = "TRUNCATE", .Synonym = "TRUNC", .Slots = {Arg(), OptionalAfter("TO", Primary)},
     .Arity = {1, 2}, .Checks = {Numeric, Integer}, .Rule = Same},
};

}  // namespace numeric_defs

std::span<const TExpFunctionDef> NumericFunctionDefs() { return numeric_defs::kNumericFunctions; }

}  // namespace tarn
