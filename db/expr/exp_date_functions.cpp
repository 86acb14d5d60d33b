// EXTRACT, the millisecond-count functions and CURRENT_DATE / _TIME /
// _TIMESTAMP.  A date outside the years 1 to 9999 extracts as NULL.
// The file ends with these functions' entries of the function table
// (exp_function_table.h), each naming its evaluator here.
#include <cmath>

#include "db/engine/text/date_arithmetic.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "platform/rtl/datetime.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {

// The integer form of kMSecsPerDay, so that remainders are taken in exact 64-bit arithmetic.
constexpr std::int64_t kMSecsPerDayInt = 86400000;

// Expects day and ms already checked by EvaluateExtract. A part that the value does not hold is 0,
// such as the hour of a Date.
std::int32_t ExtractPart(TExpOperator op, std::int64_t day, std::int64_t ms, bool has_date, bool has_time) {
  // Relies on the order of the operator codes: the time parts stand from eoExtractHour on, the
  // date parts before it. A date part numbered after it would be read as milliseconds.
  if (op >= eoExtractHour) {
    if (!has_time) return 0;
    switch (op) {
      case eoExtractHour: return static_cast<std::int32_t>(ms / 3600000);
      // For 12:34:56.789, ms is 45296789: divided by 60000 that is 754 minutes, and 754 % 60 gives
      // 34.
      case eoExtractMinute: return static_cast<std::int32_t>(ms / 60000 % 60);
      case eoExtractSecond: return static_cast<std::int32_t>(ms / 1000 % 60);
      default: return static_cast<std::int32_t>(ms % 1000);
    }
  }
  if (!has_date) return 0;
  // Moves the stored day number to TDateTime's count, where 693594 becomes day 0.
  rtl::TDateTime date = static_cast<double>(day - kDayOffset);
  std::uint16_t y, m, d;
  rtl::DecodeDate(date, y, m, d);
  switch (op) {
    case eoExtractYear: return y;
    case eoExtractMonth: return m;
    case eoExtractDay: return d;
    case eoExtractWeek: return IsoWeekOfYear(date);
    case eoExtractDayOfWeek: return IsoDayOfWeek(date);
    default: return static_cast<std::int32_t>(DayOfYearOf(date));
  }
}

}  // namespace

// The evaluators and the table read their names unqualified.
namespace date_defs {

void EvaluateCurrentDate(TExpToken& node, const TExpEvalContext&) {
  // The reverse shift of ExtractPart: TDateTime day 45000 is stored as 738594.
  node.Set<std::int32_t>(static_cast<std::int32_t>(std::floor(rtl::Date())) + kDayOffset);
}

void EvaluateCurrentTime(TExpToken& node, const TExpEvalContext&) {
  // In the last half millisecond of the day the rounding reaches 86400000, which is no valid Time;
  // the remainder turns it into 0.
  node.Set<std::int32_t>(static_cast<std::int32_t>(std::llround(rtl::Time() * kMSecsPerDay)) % kMSecsPerDayInt);
}

void EvaluateCurrentTimestamp(TExpToken& node, const TExpEvalContext&) {
  // The clock is read once, so date and time belong to the same moment. Milliseconds that round up
  // to a full day need no wrap here, since the sum carries them into midnight of the next day.
  rtl::TDateTime now = rtl::Now();
  double day = std::floor(now);
  double ms = std::round((now - day) * kMSecsPerDay);
  node.Set<double>((day + kDayOffset) * kMSecsPerDay + ms);
}

// Argument 0 evaluated; nullptr, with the node NULL, when it is NULL.
const TExpToken* EvaluatedOperand(TExpToken& node, const TExpEvalContext& ctx) {
  // The argument is evaluated in place, so the pointer returned refers to the node's own argument.
  // On nullptr the callers just return, the node being NULL already.
  TExpToken& a = *node.Arguments[0];
  EvaluateExpression(a, ctx);
  if (!a.IsNull) return &a;
  node.SetNull();
  return nullptr;
}

// The part of a millisecond count that unit gives; NULL for a count beyond
// 64 bits.
template <auto Unit>
void EvaluateFromMSecs(TExpToken& node, const TExpEvalContext& ctx) {
  const TExpToken* a = EvaluatedOperand(node, ctx);
  if (a == nullptr) return;
  // Accepts the numeric types through one float and cuts the fraction towards zero: 1999.9 counts
  // as 1999 and -0.5 as 0.
  long double v = std::trunc(NumericValueAsFloat(a->DataType, a->Value.data()));
  // Guards the cast below, which is undefined outside 64 bits. The upper bound is exclusive
  // because 2^63 itself does not fit, while -2^63 does.
  if (!std::isfinite(v) || v < -9223372036854775808.0L || v >= 9223372036854775808.0L) {
    node.SetNull();
    return;
  }
  std::int64_t r = Unit(static_cast<std::int64_t>(v));
  // A result wider than 32 bits keeps its low 32 bits: 4294967301 would be stored as 5.
  node.Set<std::int32_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(r)));
}

// The code tells the part.
void EvaluateExtract(TExpToken& node, const TExpEvalContext& ctx) {
  const TExpToken* operand = EvaluatedOperand(node, ctx);
  if (operand == nullptr) return;
  const TExpToken& a = *operand;
  // An operand of none of the three types leaves both flags false, passes the range test and
  // extracts as 0.
  std::int64_t day = 0, ms = 0;
  bool has_date = false, has_time = false;
  if (a.DataType == kDate) {
    day = a.Get<std::int32_t>();
    has_date = true;
  } else if (a.DataType == kTime) {
    ms = a.Get<std::int32_t>();
    has_time = true;
  } else if (a.DataType == kTimestamp) {
    double v = std::round(a.Get<double>());
    // The limit keeps the conversions to 64 bits below defined, and NaN and infinity stop here
    // too. The exact range of days is tested further down.
    if (!std::isfinite(v) || std::fabs(v) > 1e18) {
      node.SetNull();
      return;
    }
    // Floor rather than truncation keeps ms from going negative: 172800500 gives day 2 and 500 ms,
    // and -1 gives day -1 and 86399999 ms, which the day test then rejects.
    day = static_cast<std::int64_t>(std::floor(v / kMSecsPerDay));
    ms = static_cast<std::int64_t>(v) - day * kMSecsPerDayInt;
    has_date = has_time = true;
  }
  // The flags matter because a plain Time has day 0, which would fail the day test. For a
  // Timestamp both halves must be in range, so even its hour is NULL when the date is not valid.
  if ((has_date && (day < 1 || day > kLastDay)) || (has_time && (ms < 0 || ms >= kMSecsPerDayInt))) {
    node.SetNull();
    return;
  }
  node.Set<std::int32_t>(ExtractPart(node.Operator, day, ms, has_date, has_time));
}

using namespace expslot;
using enum TExpArgumentCheck;
using enum TExpTypeRule;

// EXTRACT(part FROM a): the part chooses the code.
constexpr TExpFunctionDef Extract(TExpOperator code, std::string_view part) {
  // The entries share one name and one evaluator and differ in keyword and code; the evaluator
  // reads the code back from node.Operator. The 4-byte Integer result has to agree with the int32
  // it stores.
  return {.Code = code, .Name = "EXTRACT", .Keyword = part, .Form = TExpCallForm::Variant, .Slots = {After("FROM")},
          .Arity = {1, 1}, .ParseType = {kInteger, 4}, .Checks = {DateTimeText}, .Rule = Fixed,
          .Result = {kInteger, 4}, .Evaluate = EvaluateExtract, .Text = TExpTextForm::Extract};
}

// These entries differ in evaluator as well, since each unit is its own instance of
// EvaluateFromMSecs.
constexpr TExpFunctionDef FromMSecs(TExpOperator code, std::string_view name, TExpFunctionEvaluator evaluate) {
  return {.Code = code, .Name = name, .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kInteger, 4},
          .Checks = {Numeric}, .Rule = Fixed, .Result = {kInteger, 4}, .Evaluate = evaluate};
}

// The CURRENT_ entries state their type in ParseType alone, and it must match what their
// evaluators store: an int32 for date and time, a double for the timestamp.
constexpr TExpFunctionDef kDateFunctions[] = {
    Extract(eoExtractYear, "YEAR"),
    Extract(eoExtractMonth, "MONTH"),
    Extract(eoExtractWeek, "WEEK"),
    Extract(eoExtractDay, "DAY"),
    Extract(eoExtractDayOfWeek, "DAYOFWEEK"),
    Extract(eoExtractDayOfYear, "DAYOFYEAR"),
    Extract(eoExtractHour, "HOUR"),
    Extract(eoExtractMinute, "MINUTE"),
    Extract(eoExtractSecond, "SECOND"),
    Extract(eoExtractMSecond, "MSECOND"),
    FromMSecs(eoYearsFromMSecs, "YEARSFROMMSECS", EvaluateFromMSecs<YearsFromMSecs>),
    FromMSecs(eoDaysFromMSecs, "DAYSFROMMSECS", EvaluateFromMSecs<DaysFromMSecs>),
    FromMSecs(eoHoursFromMSecs, "HOURSFROMMSECS", EvaluateFromMSecs<HoursFromMSecs>),
    FromMSecs(eoMinsFromMSecs, "MINSFROMMSECS", EvaluateFromMSecs<MinsFromMSecs>),
    FromMSecs(eoSecsFromMSecs, "SECSFROMMSECS", EvaluateFromMSecs<SecsFromMSecs>),
    FromMSecs(eoMSecsFromMSecs, "MSECSFROMMSECS", EvaluateFromMSecs<MSecsFromMSecs>),
    {.Code = eoCurrentDate, .Name = "CURRENT_DATE", .Form = TExpCallForm::NoArguments, .ParseType = {kDate, 4},
     .Evaluate = EvaluateCurrentDate},
    {.Code = eoCurrentTime, .Name = "CURRENT_TIME", .Form = TExpCallForm::NoArguments, .ParseType = {kTime, 4},
     .Evaluate = EvaluateCurrentTime},
    {.Code = eoCurrentTimestamp, .Name = "CURRENT_TIMESTAMP", .Form = TExpCallForm::NoArguments,
     .ParseType = {kTimestamp, 8}, .Evaluate = EvaluateCurrentTimestamp},
};

}  // namespace date_defs

// The span refers to a constexpr array of static lifetime, so callers may keep it.
std::span<const TExpFunctionDef> DateFunctionDefs() { return date_defs::kDateFunctions; }

}  // namespace tarn
