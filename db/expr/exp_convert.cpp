/*
 * Turns raw field values of one type into another. The central routine converts in place: one
 * buffer holds the source on entry and the target on return, and false means there was no usable
 * result. A wrapper for expression nodes supplies a scratch buffer and turns false into NULL,
 * while the saturating numeric route reads and writes through separate pointers, clamps to the
 * nearest limit and reports the loss in a flag. Small readers give arithmetic and comparison a
 * common integer, extended float or Currency view of a value. Decimals pass through Currency, so
 * at most four places survive.
 */
#include "db/expr/exp_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/text/canonical_text.h"
#include "db/engine/text/typed_values.h"
#include "db/engine/text/user_format_text.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/float_exceptions.h"
#include "platform/rtl/number_text.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {



// Copies the bytes because the buffers needn't be aligned for T, and a cast pointer would be
// undefined; Store does the same the other way.
template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Types other than the three narrow integers accept everything, since v is already a 64-bit value.
bool InRange(std::uint8_t type, std::int64_t v) {
  switch (type) {
    case kSmallInt: return v >= INT16_MIN && v <= INT16_MAX;
    case kWord: return v >= 0 && v <= UINT16_MAX;
    case kInteger: return v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
  }
}

// Casts without checking, so the value must have passed InRange or been clamped before. Any type
// but the three named ones writes 8 bytes.
void StoreInteger(std::uint8_t* p, std::uint8_t type, std::int64_t v) {
  switch (type) {
    case kSmallInt: Store<std::int16_t>(p, static_cast<std::int16_t>(v)); break;
    case kWord: Store<std::uint16_t>(p, static_cast<std::uint16_t>(v)); break;
    case kInteger: Store<std::int32_t>(p, static_cast<std::int32_t>(v)); break;
    default: Store<std::int64_t>(p, v); break;
  }
}

// Text written into the buffer, cut to what target_size holds.
bool StoreText(std::uint8_t* p, std::uint16_t target_size, const std::string& text) {
  // One byte is kept for the terminator: a target size of 5 stores "False" as "Fals". The cut
  // still counts as success. Even with size 0 the zero is written, so the buffer needs at least
  // one byte.
  std::size_t n = std::min<std::size_t>(text.size(), target_size > 0 ? target_size - 1u : 0u);
  std::memcpy(p, text.data(), n);
  p[n] = 0;
  return true;
}

// Returns a copy, which lets the caller overwrite the same buffer with the converted value.
// Without a zero inside size bytes, all of them are text.
std::string TextOf(const std::uint8_t* p, std::uint16_t size) {
  const void* zero = std::memchr(p, 0, size);
  return std::string(reinterpret_cast<const char*>(p),
                     zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : size);
}

// A double truncated toward zero into 64 bits; false outside the range or NaN.
bool TruncToInt64(long double v, std::int64_t& out) {
  if (!std::isfinite(v)) return false;
  long double t = std::trunc(v);
  // Checked after truncation and before the cast, which would be undefined outside the range. The
  // upper bound is exclusive because 2^63 itself doesn't fit.
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) return false;
  out = static_cast<std::int64_t>(t);
  return true;
}

// Returns true in every case, so that converters can end with it as their own result.
bool StoreCurrency(std::uint8_t* p, rtl::Currency c, int scale) {
  rtl::TBcd bcd = CurrencyToBcd(scale, c);
  std::memcpy(p, &bcd, sizeof bcd);
  return true;
}

// Subtracting kDayOffset turns the stored day number into the day count that the date formatter
// takes.
std::string DateText(std::int32_t day) { return DateToCanonicalText(static_cast<double>(day - kDayOffset)); }
// The formatter takes a fraction of a day: 43,200,000 ms becomes 0.5.
std::string TimeText(std::int64_t ms) { return TimeToCanonicalText(true, static_cast<double>(ms) / kMSecsPerDay); }

// The text is copied out of buf first, because buf also receives the result. Text that can't be
// read as a number or a Boolean stores a zero value and returns false.
bool ConvertFromString(std::uint8_t* buf, std::uint16_t source_size, std::uint8_t target_scale,
                       std::uint16_t target_size, std::uint8_t target) {
  std::string text = TextOf(buf, source_size);
  switch (target) {
    case kDate:
    case kTime:
    case kTimestamp: {
      // The parser replaces the text by the value in the same buffer. At least 16 bytes, filled
      // with zeros, keep the text terminated and leave room for an 8-byte Timestamp even when the
      // text is empty.
      std::vector<std::uint8_t> scratch(std::max<std::size_t>(text.size() + 1, 16), 0);
      std::memcpy(scratch.data(), text.data(), text.size());
      bool ok = ParseCanonicalDateTimeValue(scratch.data(), target, scratch.size());
      std::memcpy(buf, scratch.data(), target == kTimestamp ? 8 : 4);
      return ok;
    }
    case kBoolean:
      try {
        Store<std::uint16_t>(buf, CanonicalTextToBoolean(text) ? 1 : 0);
        return true;
      } catch (const rtl::Exception&) {
        Store<std::uint16_t>(buf, 0);
        return false;
      }
    case kSmallInt:
    case kWord:
    case kInteger: {
      std::int32_t v = 0;
      // All three types are parsed as 32-bit numbers and then checked against their own range:
      // '70000' parses, but exceeds a Word's 65535, so 0 is stored and false returned.
      bool ok = rtl::TryStrToInt(text, v) && InRange(target, v);
      StoreInteger(buf, target, ok ? v : 0);
      return ok;
    }
    case kLargeInt: {
      std::int64_t v = 0;
      bool ok = rtl::TryStrToInt64(text, v);
      Store<std::int64_t>(buf, ok ? v : 0);
      return ok;
    }
    case kFloat:
      try {
        Store<double>(buf, CanonicalTextToFloat(text));
        return true;
      } catch (const rtl::Exception&) {
        Store<double>(buf, 0.0);
        return false;
      }
    case kBcd: {
      rtl::Currency c;
      if (!rtl::TryStrToCurr(text, c)) {
        std::memset(buf, 0, 34);
        return false;
      }
      return StoreCurrency(buf, c, target_scale);
    }
    case kBytes:
    case kVarBytes:
      return true;  // the text's bytes as they are
    default:
      std::memset(buf, 0, target_size);
      return false;
  }
}

bool ConvertFromIntegral(std::uint8_t source, std::uint8_t* buf, std::uint8_t target_scale,
                         std::uint16_t target_size, std::uint8_t target) {
  // Read before anything is written, because source and result share buf.
  std::int64_t v = Int64ValueOfType(source, buf);
  switch (target) {
    case kString: return StoreText(buf, target_size, rtl::IntToStr(v));
    case kBoolean: Store<std::uint16_t>(buf, v != 0 ? 1 : 0); return true;
    case kSmallInt:
    case kWord:
    case kInteger:
    case kLargeInt:
      // Out of range means failure with a zeroed target, not wrapping: -1 doesn't convert to a
      // Word.
      if (!InRange(target, v)) {
        std::memset(buf, 0, target_size);
        return false;
      }
      StoreInteger(buf, target, v);
      return true;
    case kFloat: Store<double>(buf, static_cast<double>(v)); return true;
    case kBcd:
      // Comparing v with the limits divided by the scale avoids an overflow in the test itself,
      // and guarantees that the multiplication below fits.
      if (v > rtl::Currency::MaxValue().raw / rtl::Currency::kScale ||
          v < rtl::Currency::MinValue().raw / rtl::Currency::kScale) {
        std::memset(buf, 0, 34);
        return false;
      }
      return StoreCurrency(buf, rtl::Currency::FromRaw(v * rtl::Currency::kScale), target_scale);
    case kBytes:
    case kVarBytes: return true;
    default: std::memset(buf, 0, target_size); return false;
  }
}

bool ConvertToIntegralFrom(long double v, std::uint8_t* buf, std::uint16_t target_size, std::uint8_t target) {
  std::int64_t i = 0;
  if (!TruncToInt64(v, i) || !InRange(target, i)) {
    std::memset(buf, 0, target_size);
    return false;
  }
  StoreInteger(buf, target, i);
  return true;
}

}  // namespace

// Converts buf in place, so it must have room for the source as well as for the target, including
// a text's terminator. On false the target holds no meaningful value and the caller decides what
// that means, as AssignConvertedValue does by storing NULL.
bool ConvertFieldValue(std::uint8_t source, std::uint16_t source_size, std::uint8_t /*source_scale*/,
                       std::uint8_t* buf, std::uint8_t target_scale, std::uint16_t target_size,
                       std::uint8_t target) {
  // Equal types keep their bytes, so a BCD is not brought to target_scale here. Only a string too
  // long for its target is cut, by a zero in the target's last byte.
  if (source == target) {
    if (source == kString && target_size < source_size && target_size > 0) buf[target_size - 1] = 0;
    return true;
  }
  // A BLOB is reported as converted with its bytes untouched, whatever the target.
  if (source == kBlob) return true;
  try {
    switch (source) {
      case kString: return ConvertFromString(buf, source_size, target_scale, target_size, target);
      case kDate: {
        std::int32_t day = Load<std::int32_t>(buf);
        if (target == kString) {
          // StoreText runs first and writes an empty text; the && false then turns its true into a
          // failure. The same form is used below wherever a value has no text.
          if (day < 1 || day > kLastDay) return StoreText(buf, target_size, "") && false;
          return StoreText(buf, target_size, DateText(day));
        }
        if (target == kTimestamp) {
          Store<double>(buf, day * kMSecsPerDay);
          return true;
        }
        if (target == kBytes || target == kVarBytes) return true;
        break;
      }
      case kTime: {
        std::int32_t ms = Load<std::int32_t>(buf);
        if (target == kString) {
          // A time of day runs from 0 to 86,399,999 ms.
          if (ms < 0 || ms >= 86400000) return StoreText(buf, target_size, "") && false;
          return StoreText(buf, target_size, TimeText(ms));
        }
        if (target == kTimestamp) {
          // A Time has no date, so it is put on the current day, and the same value gives a
          // different Timestamp tomorrow. kDayOffset brings the library's day count to the stored
          // numbering.
          std::int32_t today = static_cast<std::int32_t>(std::floor(rtl::Date())) + kDayOffset;
          Store<double>(buf, today * kMSecsPerDay + ms);
          return true;
        }
        if (target == kBytes || target == kVarBytes) return true;
        break;
      }
      case kTimestamp: {
        double v = std::round(Load<double>(buf));
        // Tested before the check for finite values, so raw bytes pass through unchanged and
        // unrounded.
        if (target == kBytes || target == kVarBytes) return true;
        if (!std::isfinite(v)) break;
        // Rounding down instead of toward zero keeps the time part from going negative: -1 ms
        // gives day -1 and 86,399,999 ms.
        double day = std::floor(v / kMSecsPerDay);
        std::int64_t ms = static_cast<std::int64_t>(v - day * kMSecsPerDay);
        if (target == kString) {
          if (day < 1 || day > kLastDay) return StoreText(buf, target_size, "") && false;
          return StoreText(buf, target_size, DateText(static_cast<std::int32_t>(day)) + " " + TimeText(ms));
        }
        if (target == kDate) {
          Store<std::int32_t>(buf, static_cast<std::int32_t>(day));
          return true;
        }
        if (target == kTime) {
          Store<std::int32_t>(buf, static_cast<std::int32_t>(ms));
          return true;
        }
        break;
      }
      case kBoolean: {
        bool b = Load<std::uint16_t>(buf) != 0;
        switch (target) {
          case kString: return StoreText(buf, target_size, b ? "True" : "False");
          case kSmallInt: case kWord: case kInteger: case kLargeInt: StoreInteger(buf, target, b ? 1 : 0); return true;
          case kFloat: Store<double>(buf, b ? 1.0 : 0.0); return true;
          case kBcd: return StoreCurrency(buf, rtl::Currency::FromRaw(b ? rtl::Currency::kScale : 0), target_scale);
          case kBytes: case kVarBytes: return true;
          default: break;
        }
        break;
      }
      case kSmallInt:
      case kInteger:
      case kWord:
      case kLargeInt:
        return ConvertFromIntegral(source, buf, target_scale, target_size, target);
      case kFloat: {
        double v = Load<double>(buf);
        switch (target) {
          case kString:
            if (!std::isfinite(v)) return StoreText(buf, target_size, "") && false;
            return StoreText(buf, target_size, FloatToCanonicalText(v));
          case kBoolean: Store<std::uint16_t>(buf, v != 0.0 ? 1 : 0); return true;
          case kSmallInt: case kWord: case kInteger: case kLargeInt:
            return ConvertToIntegralFrom(v, buf, target_size, target);
          case kBcd: {
            rtl::Currency c;
            // Takes the value already multiplied by the scale, and fails when the result is no
            // valid Currency.
            if (!rtl::Currency::TryFromScaledDouble(v * rtl::Currency::kScale, c)) {
              std::memset(buf, 0, 34);
              return false;
            }
            return StoreCurrency(buf, c, target_scale);
          }
          case kBytes: case kVarBytes: return true;
          default: break;
        }
        break;
      }
      case kBcd: {
        rtl::TBcd bcd;
        std::memcpy(&bcd, buf, sizeof bcd);
        // The digits are decoded only when they are valid. Otherwise the text, integer and float
        // targets below report failure.
        bool valid = rtl::IsValidBcd(bcd);
        rtl::Currency c = valid ? BcdToCurrency(bcd) : rtl::Currency{};
        switch (target) {
          case kString:
            if (!valid) return StoreText(buf, target_size, "") && false;
            return StoreText(buf, target_size, rtl::CurrToStr(c));
          case kBoolean: Store<std::uint16_t>(buf, c.raw != 0 ? 1 : 0); return true;
          case kSmallInt: case kWord: case kInteger: case kLargeInt:
            if (!valid) break;
            // Trunc drops the decimals first, so 2.75 is stored as 2.
            return ConvertToIntegralFrom(static_cast<long double>(c.Trunc()), buf, target_size, target);
          case kFloat:
            Store<double>(buf, valid ? c.ToDouble() : 0.0);
            return valid;
          case kBytes: case kVarBytes: return true;
          default: break;
        }
        break;
      }
      case kBytes:
      case kVarBytes:
        // Raw bytes are handed to any type but a BLOB as they are, with a zero in the last byte
        // when they are longer than the target.
        if (target == kBlob) break;
        if (source_size > target_size && target_size > 0) buf[target_size - 1] = 0;
        return true;
      default:
        return true;
    }
  } catch (const rtl::Exception&) {
  }
  // Reached by every pair that broke out of the switch and by every library exception caught
  // above: the target is zeroed and the conversion reported as failed.
  std::memset(buf, 0, target_size);
  return false;
}

// The target's type, size and scale must be set beforehand, as they steer the conversion. A source
// that is NULL or can't be converted makes the target NULL; the caller sees no return code.
void AssignConvertedValue(TExpToken& target, const TExpToken& source) {
  if (source.IsNull) {
    // A string keeps the size its type gave it, which the next value is
    // converted to; a BLOB is sized by each value it takes.
    if (target.DataType == kBlob) target.SetValueSize(1);
    target.IsNull = true;
    target.ClearValue();
  } else if (source.DataType == kBlob || target.DataType == kBlob) {
    if (target.DataType == kString) {
      // Copies no more than the smaller of the two sizes, and the last byte is then forced to
      // zero, so the string ends inside its buffer.
      std::size_t n = static_cast<std::size_t>(std::max(0, std::min(source.Size, target.Size)));
      std::memcpy(target.Value.data(), source.Value.data(), n);
      if (target.Size > 0) target.Value[target.Size - 1] = 0;
    } else {
      // A target that isn't a string takes the source's size and its bytes without conversion.
      target.SetValueSize(source.Size);
      std::memcpy(target.Value.data(), source.Value.data(), static_cast<std::size_t>(std::max(0, source.Size)));
    }
  } else {
    // Room for both values and a terminator whatever their sizes.
    std::size_t scratch_size =
        static_cast<std::size_t>(std::max({513, source.Size, target.Size})) + 1;
    // ConvertFieldValue overwrites its buffer, and the source is const, so the work is done on a
    // copy.
    std::vector<std::uint8_t> scratch(scratch_size, 0);
    std::memcpy(scratch.data(), source.Value.data(), static_cast<std::size_t>(std::max(0, source.Size)));
    // Sizes are passed on as 16 bits. Clamping makes 70,000 into 65,535, where a plain cast would
    // leave 4,464.
    auto clamp16 = [](std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
    if (ConvertFieldValue(source.DataType, clamp16(source.Size), source.Scale, scratch.data(), target.Scale,
                          clamp16(target.Size), target.DataType)) {
      std::memcpy(target.Value.data(), scratch.data(), static_cast<std::size_t>(std::max(0, target.Size)));
      if (target.DataType == kString && target.Size > 0) target.Value[target.Size - 1] = 0;
    } else {
      target.ClearValue();
      target.IsNull = true;
    }
  }
  // A Boolean copied from another Boolean may hold any nonzero word; this makes it 1. It runs for
  // NULL targets too.
  if (target.DataType == kBoolean) target.Set<std::uint16_t>(NormalizeBooleanWord(target.Get<std::uint16_t>()));
}

bool ConvertNumericSaturating(std::uint8_t source, const void* source_value, std::uint8_t target, bool& overflow,
                              void* target_value, std::uint8_t target_scale) {
  overflow = false;
  auto* out = static_cast<std::uint8_t*>(target_value);
  const auto* in = static_cast<const std::uint8_t*>(source_value);
  if (IsIntegral(target) || target == kBoolean) {
    long double v;
    if (source == kBoolean) v = Load<std::uint16_t>(in) != 0 ? 1 : 0;
    else if (IsIntegral(source)) v = static_cast<long double>(Int64ValueOfType(source, in));
    else if (source == kFloat || source == kBcd) v = NumericValueAsFloat(source, in);
    else return false;
    if (target == kBoolean) {
      if (!IsIntegral(source)) return false;
      Store<std::uint16_t>(out, v != 0 ? 1 : 0);
      return true;
    }
    // Infinity and NaN become 0, which differs from v, so the next line sets the flag for them
    // too.
    long double t = std::isfinite(v) ? std::trunc(v) : 0;
    if (t != v) overflow = true;
    const auto [lo, hi] = IntegralRange(target);
    if (t < lo) { t = lo; overflow = true; }
    if (t > hi) { t = hi; overflow = true; }
    StoreInteger(out, target, static_cast<std::int64_t>(t));
    return true;
  }
  switch (target) {
    case kFloat:
      if (!IsIntegral(source) && source != kBcd) return false;
      Store<double>(out, static_cast<double>(NumericValueAsFloat(source, in)));
      return true;
    case kBcd: {
      long double v;
      if (IsIntegral(source) || source == kFloat) v = NumericValueAsFloat(source, in);
      else return false;
      rtl::Currency c;
      // An unrepresentable value is replaced by the Currency limit on its side. One that misses a
      // whole raw unit, such as 1.00005 with its 10000.5 units, is stored but flagged.
      if (!rtl::Currency::TryFromScaledDouble(static_cast<double>(v * rtl::Currency::kScale), c)) {
        c = v < 0 ? rtl::Currency::MinValue() : rtl::Currency::MaxValue();
        overflow = true;
      } else if (static_cast<long double>(c.raw) != v * rtl::Currency::kScale) {
        overflow = true;
      }
      StoreCurrency(out, c, target_scale);
      return true;
    }
    case kDate: {
      if (source != kTimestamp) return false;
      double v = std::round(Load<double>(in));
      double day = std::floor(v / kMSecsPerDay);
      // A time of day is lost in a Date, so a Timestamp at noon gives its day with the flag set.
      if (v != day * kMSecsPerDay) overflow = true;
      Store<std::int32_t>(out, static_cast<std::int32_t>(day));
      return true;
    }
    case kTimestamp:
      if (source != kDate) return false;
      Store<double>(out, Load<std::int32_t>(in) * kMSecsPerDay);
      return true;
    default:
      return false;
  }
}

// The plain value, not scaled: a BCD with raw 15000 gives 1.5. Types that aren't numeric give 0,
// which can't be told from a real zero, so callers check the type first.
long double NumericValueAsFloat(std::uint8_t type, const void* value) {
  const auto* p = static_cast<const std::uint8_t*>(value);
  switch (type) {
    case kSmallInt: return Load<std::int16_t>(p);
    case kInteger: return Load<std::int32_t>(p);
    case kWord: return Load<std::uint16_t>(p);
    case kLargeInt: return static_cast<long double>(Load<std::int64_t>(p));
    case kFloat: return Load<double>(p);
    case kBcd: return static_cast<long double>(BcdValueToCurrency(p).raw) / rtl::Currency::kScale;
    default: return 0;
  }
}

// Float and BCD have no case here and give 0, so their values have to go through
// NumericValueAsFloat.
std::int64_t Int64ValueOfType(std::uint8_t type, const void* value) {
  const auto* p = static_cast<const std::uint8_t*>(value);
  switch (type) {
    case kSmallInt: return Load<std::int16_t>(p);
    case kInteger: return Load<std::int32_t>(p);
    case kWord: return Load<std::uint16_t>(p);
    case kLargeInt: return Load<std::int64_t>(p);
    default: return 0;
  }
}

// Keeps the low 32 bits of a LargeInt without an error: 4294967297 gives 1.
std::int32_t IntegerValueOfType(std::uint8_t type, const void* value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Int64ValueOfType(type, value)));
}

std::uint16_t NormalizeBooleanWord(std::uint16_t value) { return value != 0 ? 1 : 0; }

int IntegerSign(std::int32_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Copies a whole TBcd, so value must point to that many bytes. The digits aren't checked here,
// unlike in ConvertFieldValue.
rtl::Currency BcdValueToCurrency(const void* value) {
  rtl::TBcd bcd;
  std::memcpy(&bcd, value, sizeof bcd);
  return BcdToCurrency(bcd);
}

// dest must have room for a whole TBcd. No alignment is needed, as the bytes are copied.
void StoreCurrencyAsBcd(void* dest, rtl::Currency value, int decimals) {
  rtl::TBcd bcd = CurrencyToBcd(decimals, value);
  std::memcpy(dest, &bcd, sizeof bcd);
}

}  // namespace tarn
