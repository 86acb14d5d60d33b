/*
 * Checks that index keys can be compared as plain bytes. The KeyOrderTest cases build values of
 * each tested field type, sort them and require the encoded keys to sort the same way; most go
 * through ExpectKeysSortLikeValues. The KeyBytesTest cases pin exact byte forms, round trips and
 * the edge rules of the comparing, counting, clearing and scrambling helpers.
 */
#include "db/engine/text/key_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/field_values.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"

namespace tarn::key_bytes_test {
namespace {

namespace T = TEngineDataType;

TFieldDescriptor Field(std::uint8_t type, std::uint16_t size = 0) {
  TFieldDescriptor f;
  f.SetDataType(type);
  f.SetSize(size);
  // Comes last because it works from the type and size already set in the descriptor.
  SetFieldPhysicalSize(f);
  return f;
}

// memcmp promises only the sign of its answer, so it is reduced to -1, 0 or 1 before it is
// compared with an expected order.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Encodes every value with EncodeFieldKey and checks that memcmp order of the
// keys is the order of the values, pair by pair over the sorted values.
template <typename V, typename Less>
void ExpectKeysSortLikeValues(std::uint8_t type, std::vector<V> values, Less less) {
  const TFieldDescriptor field = Field(type);
  const std::size_t n = GetFieldKeySize(field);
  // less must be a strict ordering over the values, so a NaN may not be among them.
  std::sort(values.begin(), values.end(), less);
  std::vector<std::vector<std::uint8_t>> keys;
  for (V v : values) {
    std::vector<std::uint8_t> key(n);
    EncodeFieldKey(field, &v, key.data(), 0, false);
    keys.push_back(key);
  }
  // Neighbours are enough: if each key is at or below the next, the whole run is in order. Equal
  // neighbours must give identical keys, not merely ordered ones.
  for (std::size_t i = 1; i < values.size(); ++i) {
    int value_order = less(values[i - 1], values[i]) ? -1 : (less(values[i], values[i - 1]) ? 1 : 0);
    int key_order = Sign(std::memcmp(keys[i - 1].data(), keys[i].data(), n));
    // A failed ASSERT leaves only this helper; the calling test goes on with its next type.
    ASSERT_EQ(key_order, value_order) << "type " << int(type) << " at " << i;
    // The engine's own comparison, ascending, has to agree with memcmp on the same bytes.
    ASSERT_EQ(CompareKeyBytes(keys[i - 1].data(), keys[i].data(), static_cast<std::uint16_t>(n), false),
              value_order);
  }
}

template <typename I>
std::vector<I> RandomIntegers(std::mt19937_64& rng, I low, I high) {
  // Drawn as long long, which holds the full range of every type used here, and then narrowed to
  // I.
  std::uniform_int_distribution<long long> d(low, high);
  // The ends of the range and the values around zero are put in by hand, since random draws would
  // seldom hit them. For Word, low is 0, so 1 stands in for -1, which would turn into 65535. Zero
  // goes in even when low is 1, so the date run also keys day 0.
  std::vector<I> v = {low, high, 0, -1 < low ? static_cast<I>(1) : static_cast<I>(-1), static_cast<I>(1)};
  for (int i = 0; i < 2000; ++i) v.push_back(static_cast<I>(d(rng)));
  return v;
}

TEST(KeyOrderTest, IntegerTypesSortLikeTheirValues) {
  // A fixed seed makes a failure repeat from run to run.
  std::mt19937_64 rng(12345);
  auto less = [](auto a, auto b) { return a < b; };
  ExpectKeysSortLikeValues(T::Integer, RandomIntegers<std::int32_t>(rng, INT32_MIN, INT32_MAX), less);
  ExpectKeysSortLikeValues(T::SmallInt, RandomIntegers<std::int16_t>(rng, INT16_MIN, INT16_MAX), less);
  ExpectKeysSortLikeValues(T::Word, RandomIntegers<std::uint16_t>(rng, 0, UINT16_MAX), less);
  ExpectKeysSortLikeValues(T::LargeInt, RandomIntegers<std::int64_t>(rng, INT64_MIN, INT64_MAX), less);
  // Dates are day numbers from 1 (0001-01-01) to 3,652,059 (9999-12-31).
  ExpectKeysSortLikeValues(T::Date, RandomIntegers<std::int32_t>(rng, 1, 3652059), less);
  // Times are milliseconds of the day.
  ExpectKeysSortLikeValues(T::Time, RandomIntegers<std::int32_t>(rng, 0, 86399999), less);
}

TEST(KeyOrderTest, FloatsAndTimestampsSortLikeTheirValuesWithBothZerosEqual) {
  std::mt19937_64 rng(777);
  // 0.0 and -0.0 are equal under less, so the helper demands the same key for both. The smallest
  // denormals, the largest finite values and the infinities cover the ends of the exponent range.
  std::vector<double> floats = {0.0, -0.0, 1.0, -1.0, -0.5, 0.5, std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  // Scaling by a random power of two spreads the values over many magnitudes and both signs; a
  // plain uniform draw would give nearly all of them exponents close to the top of its range.
  for (int i = 0; i < 2000; ++i) floats.push_back(std::ldexp(mantissa(rng), exponent(rng)));
  ExpectKeysSortLikeValues(T::Float, floats, [](double a, double b) { return a < b; });

  // Timestamps: day number x 86,400,000 + milliseconds.
  std::uniform_int_distribution<std::int64_t> day(1, 3652059), ms(0, 86399999);
  std::vector<double> stamps;
  // The largest stamp is about 3.2e14, well below 2^53, so the conversion to double is exact and
  // distinct stamps stay distinct.
  for (int i = 0; i < 2000; ++i) stamps.push_back(static_cast<double>(day(rng) * 86400000 + ms(rng)));
  ExpectKeysSortLikeValues(T::TimeStamp, stamps, [](double a, double b) { return a < b; });
}

TEST(KeyOrderTest, CurrencyAndBcdSortLikeTheirValues) {
  std::mt19937_64 rng(4242);
  std::vector<std::int64_t> raws = RandomIntegers<std::int64_t>(rng, INT64_MIN, INT64_MAX);
  std::vector<std::array<std::uint8_t, 8>> keys;
  std::sort(raws.begin(), raws.end());
  for (std::size_t i = 1; i < raws.size(); ++i) {
    std::uint8_t a[8], b[8];
    CurrencyToKeyBytes(raws[i - 1], a);
    CurrencyToKeyBytes(raws[i], b);
    // The raws are sorted, so a key may only rise or, for a repeated value, stay equal.
    ASSERT_EQ(Sign(std::memcmp(a, b, 8)), raws[i - 1] < raws[i] ? -1 : 0);
  }
  // BCD fields key through Currency.
  std::uniform_int_distribution<std::int64_t> d(-99999999999LL, 99999999999LL);
  std::vector<rtl::TBcd> bcds;
  for (int i = 0; i < 500; ++i) {
    rtl::TBcd bcd;
    // Each value starts as a Currency, so keying it through Currency again loses no digits that
    // BcdCompare would see.
    ASSERT_TRUE(rtl::CurrToBcd(rtl::Currency::FromRaw(d(rng)), bcd, 32, 4));
    bcds.push_back(bcd);
  }
  ExpectKeysSortLikeValues(T::Bcd, bcds, [](const rtl::TBcd& a, const rtl::TBcd& b) { return rtl::BcdCompare(a, b) < 0; });
}

TEST(KeyBytesTest, DocumentedForms) {
  struct Case {
    std::int32_t value;
    std::array<std::uint8_t, 4> bytes;
  };
  // The sign bit is flipped and the high byte goes first: -1 is FFFFFFFF and becomes 7FFFFFFF,
  // just below 80000000 for 0.
  const Case cases[] = {{-1, {0x7F, 0xFF, 0xFF, 0xFF}}, {0, {0x80, 0, 0, 0}}, {1, {0x80, 0, 0, 1}}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> key{};
    IntegerToKeyBytes(c.value, key.data());
    EXPECT_EQ(key, c.bytes) << c.value;
    EXPECT_EQ(IntegerFromKeyBytes(key.data()), c.value);
  }
  std::uint8_t zero[8], negative_zero[8];
  FloatToKeyBytes(0.0, zero);
  FloatToKeyBytes(-0.0, negative_zero);
  // The two zeros differ in their sign bit, so they must be brought to one form; otherwise equal
  // values would get different keys.
  const std::uint8_t expected_zero[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(zero, expected_zero, 8), 0);
  EXPECT_EQ(std::memcmp(negative_zero, expected_zero, 8), 0);
  std::uint8_t w[2];
  // An unsigned value needs no sign flip, only its high byte first.
  WordToKeyBytes(0x1234, w);
  EXPECT_EQ(w[0], 0x12);
  EXPECT_EQ(w[1], 0x34);
}

TEST(KeyBytesTest, KeysDecodeToTheirValues) {
  std::uint8_t k[8];
  for (std::int16_t v : {std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{32767}}) {
    SmallIntToKeyBytes(v, k);
    EXPECT_EQ(SmallIntFromKeyBytes(k), v);
  }
  for (std::int64_t v : {INT64_MIN, std::int64_t{-5}, std::int64_t{0}, INT64_MAX}) {
    LargeIntToKeyBytes(v, k);
    EXPECT_EQ(LargeIntFromKeyBytes(k), v);
    CurrencyToKeyBytes(v, k);
    EXPECT_EQ(CurrencyFromKeyBytes(k), v);
  }
  for (double v : {-1e300, -2.5, 0.0, 3.75, 1e-300}) {
    FloatToKeyBytes(v, k);
    // Compared exactly, as the encoding may not round. -0.0 is left out: it shares the key of 0.0,
    // so its sign cannot come back.
    EXPECT_EQ(FloatFromKeyBytes(k), v);
  }
  WordToKeyBytes(65535, k);
  EXPECT_EQ(WordFromKeyBytes(k), 65535);
}

TEST(KeyBytesTest, CompareKeyBytesRules) {
  const std::uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4}, hi[] = {0xFF};
  const std::uint8_t lo[] = {0x01};
  EXPECT_EQ(CompareKeyBytes(a, b, 0, false), 0);
  // A null first key answers 1 whatever else is passed: length 0 does not make it equal, and the
  // descending flag does not turn it into -1.
  EXPECT_EQ(CompareKeyBytes(nullptr, b, 0, false), 1);
  EXPECT_EQ(CompareKeyBytes(nullptr, b, 3, true), 1);
  // Only the first two bytes count here, so the difference in the third is not seen.
  EXPECT_EQ(CompareKeyBytes(a, b, 2, false), 0);
  EXPECT_EQ(CompareKeyBytes(a, b, 3, false), -1);
  EXPECT_EQ(CompareKeyBytes(a, b, 3, true), 1);
  EXPECT_EQ(CompareKeyBytes(hi, lo, 1, false), 1);  // unsigned bytes
}

TEST(KeyBytesTest, PrefixAndTrailingZeroCounts) {
  std::vector<std::uint8_t> x(300, 7), y(300, 7);
  // The count stops at 254 even though all 300 bytes match.
  EXPECT_EQ(CommonPrefixLength(x.data(), y.data(), 300), 254);
  EXPECT_EQ(CommonPrefixLength(x.data(), y.data(), 10), 10);
  y[5] = 8;
  EXPECT_EQ(CommonPrefixLength(x.data(), y.data(), 300), 5);
  std::vector<std::uint8_t> z(300, 0);
  z[0] = 1;
  // The pointer names the last byte and the count runs backwards. There are 299 zeros before z[0],
  // again capped at 254.
  EXPECT_EQ(CountTrailingZeroBytes(&z[299], 300), 254);
  EXPECT_EQ(CountTrailingZeroBytes(&z[3], 4), 3);
  // The length ends the count at 2, although the next byte down, z[1], is zero as well.
  EXPECT_EQ(CountTrailingZeroBytes(&z[3], 2), 2);
  std::uint8_t buf[4] = {1, 2, 3, 4};
  ClearBytes(buf, 3);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 4);
  EXPECT_EQ(NegateInteger(5), -5);
  EXPECT_EQ(NegateInteger(-7), 7);
  // The lowest integer has no positive counterpart and comes back unchanged.
  EXPECT_EQ(NegateInteger(INT32_MIN), INT32_MIN);
}

TEST(KeyBytesTest, XorScrambleIsItsOwnInverseAndSkipsWholeMultiplesOf65536) {
  std::vector<std::uint8_t> original(65537);
  // Multiplying by 31, an odd number, takes each run of 256 bytes through every byte value.
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<std::uint8_t> buf = original;
  // The low 16 bits of this length are zero, and the buffer has to stay as it was; one byte more
  // and the whole buffer is scrambled.
  XorScrambleBuffer(buf.data(), 65536, 0x12, 0x34);
  EXPECT_EQ(buf, original);
  XorScrambleBuffer(buf.data(), 65537, 0x12, 0x34);
  EXPECT_NE(buf.back(), original.back());  // runs over all 65,537 bytes
  XorScrambleBuffer(buf.data(), 65537, 0x12, 0x34);
  EXPECT_EQ(buf, original);
  buf = original;
  XorScrambleBuffer(buf.data(), 1, 0x12, 0x34);
  // With original[0] equal to 0 the result is 0x12 ^ 0x34 = 0x26.
  EXPECT_EQ(buf[0], original[0] ^ 0x12 ^ 0x34);
  EXPECT_TRUE(std::equal(buf.begin() + 1, buf.end(), original.begin() + 1));
}

}  // namespace
}  // namespace tarn::key_bytes_test
