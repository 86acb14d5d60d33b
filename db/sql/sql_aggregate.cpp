// Aggregate accumulation and the final average and standard deviation.
#include "db/sql/sql_aggregate.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/text/locale_text.h"
#include "db/engine/text/typed_values.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// Copies the bytes instead of casting the pointer, since a stored value may sit at an address not
// aligned for its type.
template <typename V>
V Load(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The width written is that of V. Callers name the type where the argument alone could select
// another width.
template <typename V>
void Store(uint8_t* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// BCD values are added, compared and averaged as 64-bit scaled integers and turned back into BCD
// only for storing.
rtl::Currency LoadCurrency(const uint8_t* p) { return BcdToCurrency(Load<rtl::TBcd>(p)); }

void StoreCurrency(uint8_t* p, rtl::Currency c, uint8_t scale) { Store(p, CurrencyToBcd(scale, c)); }

// The builtin returns true on overflow, and the store happens only after a sum that fits. With
// INT32_MAX in the accumulator and a value of 1, the result is false and INT32_MAX stays.
template <typename V>
bool AddChecked(uint8_t* acc, const uint8_t* value) {
  V r;
  if (__builtin_add_overflow(Load<V>(acc), Load<V>(value), &r)) return false;
  Store(acc, r);
  return true;
}

// The comparison is strict, so an equal value writes nothing. A float NaN compares false both
// ways: it never replaces the accumulator, and one already there stays.
template <typename V>
void KeepExtreme(uint8_t* acc, const uint8_t* value, bool want_max) {
  const V a = Load<V>(acc), v = Load<V>(value);
  if (want_max ? v > a : v < a) Store(acc, v);
}

// Strings and unlisted types give 0, so a copy of this width moves nothing for them.
std::size_t StoredWidth(uint8_t type) {
  switch (type) {
    case T::SmallInt:
    case T::Word:
    case T::Boolean: return 2;
    case T::Integer:
    case T::Date:
    case T::Time: return 4;
    case T::Float:
    case T::TimeStamp:
    case T::LargeInt: return 8;
    case T::Bcd: return sizeof(rtl::TBcd);
    default: return 0;
  }
}

// SMALLINT and WORD have no case here and would be passed over with true; such values must go
// through WidenSumValue first. Float sums are not checked for range.
bool Sum(uint8_t type, uint8_t* acc, const uint8_t* value, uint8_t scale) {
  switch (type) {
    case T::Integer:
    case T::Date:
    case T::Time: return AddChecked<int32_t>(acc, value);
    case T::LargeInt: return AddChecked<int64_t>(acc, value);
    case T::Float:
    case T::TimeStamp: Store(acc, Load<double>(acc) + Load<double>(value)); return true;
    case T::Bcd: {
      int64_t r;
      if (__builtin_add_overflow(LoadCurrency(acc).raw, LoadCurrency(value).raw, &r)) return false;
      StoreCurrency(acc, rtl::Currency::FromRaw(r), scale);
      return true;
    }
    default: return true;
  }
}

// For strings the accumulator must have room for the longest value and its terminator, as strcpy
// checks no length. LocaleCompare gets the new value first, so a positive result means that it
// sorts after the kept one.
void Extreme(uint8_t type, bool first, uint8_t* acc, const uint8_t* value, uint8_t scale, int32_t locale,
             bool want_max) {
  if (type == T::String) {
    const char* a = reinterpret_cast<const char*>(acc);
    const char* v = reinterpret_cast<const char*>(value);
    const int c = first ? 0 : LocaleCompare(locale, v, a, false);
    if (first || (want_max ? c > 0 : c < 0)) std::strcpy(reinterpret_cast<char*>(acc), v);
    return;
  }
  // The first value is copied byte for byte, BCD included; only later BCD winners pass through
  // currency and are stored with the given scale.
  if (first) {
    std::memcpy(acc, value, StoredWidth(type));
    return;
  }
  switch (type) {
    case T::SmallInt: KeepExtreme<int16_t>(acc, value, want_max); break;
    case T::Word: KeepExtreme<uint16_t>(acc, value, want_max); break;
    case T::Integer:
    case T::Date:
    case T::Time: KeepExtreme<int32_t>(acc, value, want_max); break;
    case T::Float:
    case T::TimeStamp: KeepExtreme<double>(acc, value, want_max); break;
    case T::LargeInt: KeepExtreme<int64_t>(acc, value, want_max); break;
    case T::Bcd: {
      const rtl::Currency a = LoadCurrency(acc), v = LoadCurrency(value);
      if (want_max ? v.raw > a.raw : v.raw < a.raw) StoreCurrency(acc, v, scale);
      break;
    }
    default: break;
  }
}

}  // namespace

// The trailing space lets a column name follow directly.
const char* AggregateTitle(TAggregateKind kind) {
  switch (kind) {
    case TAggregateKind::Sum: return "Sum Of ";
    case TAggregateKind::RunSum: return "Running Sum Of ";
    case TAggregateKind::Min: return "Min Of ";
    case TAggregateKind::Max: return "Max Of ";
    case TAggregateKind::Avg: return "Average Of ";
    case TAggregateKind::StdDev: return "StdDev Of ";
    case TAggregateKind::Count: return "Count Of ";
    default: return "";
  }
}

// Must agree case by case with WidenSumValue, which writes the form that this type promises.
uint8_t WidenedSumType(uint8_t value_type) {
  switch (value_type) {
    case T::SmallInt:
    case T::Word: return T::Integer;
    case T::Integer: return T::LargeInt;
    default: return value_type;
  }
}

// DATE and TIME values are still 4 bytes after WidenSumValue. They must be extended to 8 before
// they are added here, because a LARGEINT accumulator reads 8 bytes from the value.
uint8_t AverageSumType(uint8_t sum_type) {
  switch (sum_type) {
    case T::Integer:
    case T::Date:
    case T::Time:
    case T::LargeInt: return T::LargeInt;
    default: return sum_type;
  }
}

// The source type decides how the value is extended: the bytes FF FF become -1 as SMALLINT but
// 65535 as WORD.
void WidenSumValue(uint8_t value_type, const uint8_t* value, uint8_t* dest) {
  switch (value_type) {
    case T::SmallInt: Store<int32_t>(dest, Load<int16_t>(value)); break;
    case T::Word: Store<int32_t>(dest, Load<uint16_t>(value)); break;
    case T::Integer: Store<int64_t>(dest, Load<int32_t>(value)); break;
    default: std::memcpy(dest, value, StoredWidth(value_type)); break;
  }
}

double AggregateValueAsFloat(uint8_t type, const uint8_t* value) {
  switch (type) {
    case T::SmallInt: return Load<int16_t>(value);
    case T::Word: return Load<uint16_t>(value);
    case T::Integer:
    case T::Date:
    case T::Time: return Load<int32_t>(value);
    // A double holds integers exactly up to 2^53; larger ones are rounded.
    case T::LargeInt: return static_cast<double>(Load<int64_t>(value));
    case T::Bcd: return static_cast<double>(LoadCurrency(value).raw) / rtl::Currency::kScale;
    case T::Float:
    case T::TimeStamp: return Load<double>(value);
    default: return 0.0;
  }
}

// The type describes both the accumulator and the value. STDDEV ignores it and treats both as
// doubles, while COUNT keeps a 32-bit number and never reads the value. Only the summing kinds can
// return false.
bool AccumulateAggregate(TAggregateKind kind, uint8_t type, bool first, uint8_t* accumulator,
                         const uint8_t* value, uint8_t scale, int32_t locale) {
  switch (kind) {
    case TAggregateKind::Sum:
    case TAggregateKind::RunSum:
    case TAggregateKind::Avg:
      // Copying the first value means that the accumulator needs no clearing beforehand.
      if (first) {
        std::memcpy(accumulator, value, StoredWidth(type));
        return true;
      }
      return Sum(type, accumulator, value, scale);
    case TAggregateKind::Min: Extreme(type, first, accumulator, value, scale, locale, false); return true;
    case TAggregateKind::Max: Extreme(type, first, accumulator, value, scale, locale, true); return true;
    // Adds only what it is given. FinishStdDev also needs the sum of squares, so the caller has to
    // keep a second accumulator for it.
    case TAggregateKind::StdDev:
      Store(accumulator, (first ? 0.0 : Load<double>(accumulator)) + Load<double>(value));
      return true;
    case TAggregateKind::Count: Store<int32_t>(accumulator, (first ? 0 : Load<int32_t>(accumulator)) + 1); return true;
    default: return true;
  }
}

void FinishAverage(uint8_t sum_type, const uint8_t* sum, int32_t n, uint8_t result_type, uint8_t scale,
                   uint8_t* result) {
  switch (sum_type) {
    case T::LargeInt: {
      // Integer division drops the fraction toward zero, so -3 over 2 gives -1. The average of
      // 32-bit values lies between the smallest and the largest of them, so it fits the narrower
      // store below.
      const int64_t avg = n == 0 ? 0 : Load<int64_t>(sum) / n;
      if (result_type == T::LargeInt) Store<int64_t>(result, avg);
      else Store<int32_t>(result, static_cast<int32_t>(avg));
      break;
    }
    case T::Float:
    case T::TimeStamp: Store<double>(result, n == 0 ? 0.0 : Load<double>(sum) / n); break;
    case T::Bcd: {
      const int64_t raw = LoadCurrency(sum).raw;
      int64_t q = 0;
      if (n != 0) {
        // With raw 5 and n 2, q is 2 and r is 1; twice r reaches n, so q becomes 3. With raw -5, q
        // goes from -2 to -3. The signs are compared because q may be 0 and then shows no
        // direction.
        q = raw / n;
        const int64_t r = raw % n;
        // Round halves away from zero to the nearest 0.0001.
        if (2 * (r < 0 ? -r : r) >= (n < 0 ? -static_cast<int64_t>(n) : n)) q += (raw < 0) != (n < 0) ? -1 : 1;
      }
      StoreCurrency(result, rtl::Currency::FromRaw(q), scale);
      break;
    }
    default: break;
  }
}

// For the values 2 and 4 the sum is 6 and the sum of squares 20, so the variance is (20 - 36 / 2)
// / 1 = 2. Fewer than two values return early, as n - 1 would be 0. A NaN variance fails the
// comparison and also gives 0.
double FinishStdDev(double sum, double sum_of_squares, int32_t n) {
  if (n <= 1) return 0.0;
  const double variance = (sum_of_squares - sum * sum / n) / (n - 1);
  return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

}  // namespace tarn
