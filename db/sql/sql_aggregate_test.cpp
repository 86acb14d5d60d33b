// Aggregate values: accumulation by kind and type, sums that would leave their
// type's range, exact averages over many 32-bit values, and the final
// standard deviation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "db/engine/core/field_descriptor.h"
#include "db/sql/sql_aggregate.h"

namespace tarn {
namespace {

namespace T = TEngineDataType;
using K = TAggregateKind;

// The 40 bytes have room for the widest fixed form, the 34-byte BCD, and the bytes after the value
// are zero.
template <typename V>
std::array<uint8_t, 40> Bytes(V v) {
  std::array<uint8_t, 40> b{};
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// V must match the width that the accumulator was written with; a wider type would take in the
// zero bytes behind it.
template <typename V>
V Read(const std::array<uint8_t, 40>& b) {
  V v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

// Folds values into one accumulator the way group rows are merged.
template <typename V>
std::pair<V, bool> Fold(K kind, uint8_t type, std::vector<V> values) {
  std::array<uint8_t, 40> acc{};
  bool ok = true;
  // Only index 0 counts as first. The loop stops at the first sum that fails, so the pair then
  // holds the accumulator from before the failed value.
  for (std::size_t i = 0; i < values.size() && ok; ++i) {
    auto v = Bytes(values[i]);
    ok = AccumulateAggregate(kind, type, i == 0, acc.data(), v.data(), 0, 0);
  }
  return {Read<V>(acc), ok};
}

TEST(Aggregates, NumericKindsAccumulateByType) {
  EXPECT_EQ(Fold<int32_t>(K::Sum, T::Integer, {1, 2, 3}), std::make_pair(6, true));
  // With only negative values, a maximum that started from the zeroed buffer would wrongly come
  // out as 0.
  EXPECT_EQ(Fold<int32_t>(K::Min, T::Integer, {-4, -9, -1}), std::make_pair(-9, true));
  EXPECT_EQ(Fold<int32_t>(K::Max, T::Integer, {-4, -9, -1}), std::make_pair(-1, true));
  EXPECT_EQ(Fold<int16_t>(K::Min, T::SmallInt, {5, -3, 7}), std::make_pair<int16_t>(-3, true));
  EXPECT_EQ(Fold<uint16_t>(K::Max, T::Word, {5, 65535, 7}), std::make_pair<uint16_t>(65535, true));
  // 2^40 + 5 does not fit 32 bits, so the sum must be carried in the full width.
  EXPECT_EQ(Fold<int64_t>(K::Sum, T::LargeInt, {int64_t{1} << 40, 5}), std::make_pair((int64_t{1} << 40) + 5, true));
  EXPECT_EQ(Fold<double>(K::Sum, T::Float, {1.5, 2.25}), std::make_pair(3.75, true));
  EXPECT_EQ(Fold<double>(K::Max, T::TimeStamp, {1.5, 2.25, -1.0}), std::make_pair(2.25, true));
  EXPECT_EQ(Fold<int32_t>(K::Count, T::Integer, {9, 9, 9, 9}), std::make_pair(4, true));
}

TEST(Aggregates, IntegerSumsReportLeavingTheirRange) {
  // One step past each end of the range must be reported; the value left in the accumulator is not
  // checked here.
  EXPECT_FALSE(Fold<int32_t>(K::Sum, T::Integer, {INT32_MAX, 1}).second);
  EXPECT_FALSE(Fold<int32_t>(K::RunSum, T::Integer, {INT32_MIN, -1}).second);
  EXPECT_FALSE(Fold<int64_t>(K::Sum, T::LargeInt, {INT64_MAX, 1}).second);
  // SMALLINT values are summed in their widened INTEGER form and do not wrap.
  std::array<uint8_t, 40> acc{}, v{};
  // Three times 30000 is 90000, past both 32767 and 65535. The type passed on is the widened one,
  // to match the 4 bytes that WidenSumValue wrote.
  for (int i = 0; i < 3; ++i) {
    auto small = Bytes<int16_t>(30000);
    WidenSumValue(T::SmallInt, small.data(), v.data());
    ASSERT_TRUE(AccumulateAggregate(K::Sum, WidenedSumType(T::SmallInt), i == 0, acc.data(), v.data(), 0, 0));
  }
  EXPECT_EQ(Read<int32_t>(acc), 90000);
}

TEST(Aggregates, StringExtremesUseTheLocaleOrder) {
  std::array<uint8_t, 40> acc{};
  // "pear" comes first and is taken as it is; compared with the empty buffer, no word would sort
  // lower. "apple" then replaces it, while "zebra" and "mango" do not.
  for (const char* s : {"pear", "apple", "zebra", "mango"}) {
    std::array<uint8_t, 40> v{};
    std::strcpy(reinterpret_cast<char*>(v.data()), s);
    AccumulateAggregate(K::Min, T::String, std::strcmp(s, "pear") == 0, acc.data(), v.data(), 0, 0);
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(acc.data()), "apple");
}

TEST(Aggregates, AveragesAreExactOverManyDates) {
  // 3,000 dates near the year 2000 sum past 2^31; the 64-bit sum keeps them.
  std::array<uint8_t, 40> sum{}, widened{};
  const uint8_t sum_type = AverageSumType(T::Date);
  ASSERT_EQ(sum_type, T::LargeInt);
  // The dates alternate between 730000 and 730001 and sum to 2,190,001,500, above the 32-bit limit
  // of 2,147,483,647. The average of 730000.5 is cut to 730000. Each value is passed in 64-bit
  // form because the accumulator type is LARGEINT.
  for (int i = 0; i < 3000; ++i) {
    auto d = Bytes<int64_t>(730000 + i % 2);
    ASSERT_TRUE(AccumulateAggregate(K::Avg, sum_type, i == 0, sum.data(), d.data(), 0, 0));
  }
  std::array<uint8_t, 40> out{};
  FinishAverage(sum_type, sum.data(), 3000, T::Date, 0, out.data());
  EXPECT_EQ(Read<int32_t>(out), 730000);
  (void)widened;
  // The cases cover what the dates do not: integer averages cut toward zero for both signs, a
  // float average that keeps its fraction, and a count of 0.
  struct TCase {
    uint8_t sum_type, result_type;
    std::array<uint8_t, 40> sum;
    int32_t n;
    double expected;
  };
  const std::vector<TCase> cases = {
      {T::LargeInt, T::LargeInt, Bytes<int64_t>(3), 2, 1},
      {T::LargeInt, T::LargeInt, Bytes<int64_t>(-3), 2, -1},
      {T::Float, T::Float, Bytes<double>(3.0), 2, 1.5},
      {T::Float, T::Float, Bytes<double>(3.0), 0, 0},
  };
  for (const TCase& c : cases) {
    std::array<uint8_t, 40> r{};
    FinishAverage(c.sum_type, c.sum.data(), c.n, c.result_type, 0, r.data());
    // The result has to be read back in the type it was stored in; both are 8 bytes, so a mix-up
    // would give a wrong number without any error.
    const double got = c.result_type == T::Float ? Read<double>(r) : static_cast<double>(Read<int64_t>(r));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Aggregates, StandardDeviationIsSampleAndNeverNaN) {
  // The values 2 and 4 have this sum and sum of squares; dividing by n - 1 gives a variance of 2,
  // where dividing by n would give 1.
  EXPECT_DOUBLE_EQ(FinishStdDev(6, 20, 2), std::sqrt(2.0));
  EXPECT_EQ(FinishStdDev(5, 25, 1), 0.0);
  // Three equal values whose squares round: the variance comes out as a tiny
  // negative number, which counts as 0.
  const double x = 0.1;
  EXPECT_EQ(FinishStdDev(3 * x, 3 * (x * x) - 1e-18, 3), 0.0);
  // 1e8 squared over 10 is 1e15, the same as the sum of squares, so two large numbers cancel and
  // the root must still be a number.
  EXPECT_FALSE(std::isnan(FinishStdDev(1e8, 1e15, 10)));
}

}  // namespace
}  // namespace tarn
