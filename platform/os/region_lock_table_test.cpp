/*
 * Checks the lock table with small hand-made layouts and then with a long random run against a
 * simple model. The layouts sit on the places where the arithmetic changes: neighbouring ranges,
 * word and page edges, and the largest offset. Several tests read Count after a refused call, to
 * show that nothing was altered. The random test keeps its own owner for each byte and compares
 * every answer and the total number of locks after each step.
 */
#include "platform/os/region_lock_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace os {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(RegionLockTableTest, RefusesOverlapsAcceptsNeighbours) {
  TRegionLockTable table;
  ASSERT_TRUE(table.Add(10, 10));  // 10..19
  ASSERT_TRUE(table.Add(30, 5));   // 30..34
  struct Case {
    int64_t offset, length;
    bool free;
  };
  // The first case ends at 9, touching 10 without overlap, while length 11 reaches it. The case
  // 15..34 meets both ranges, and 5..104 encloses both, so an overlap is found even when neither
  // end of the request lies in a held range.
  const Case cases[] = {
      {0, 10, true},  {0, 11, false}, {19, 1, false}, {20, 10, true},
      {20, 11, false}, {15, 20, false}, {35, 1, true}, {5, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(!table.Overlaps(c.offset, c.length), c.free);
  }
  EXPECT_FALSE(table.Add(15, 10));
  EXPECT_EQ(table.Count(), 2u);
}

TEST(RegionLockTableTest, RemoveNeedsTheExactLock) {
  TRegionLockTable table;
  ASSERT_TRUE(table.Add(10, 10));
  // Neither the tail 11..19 nor the front 10..18 may be cut out of the lock 10..19.
  EXPECT_FALSE(table.Remove(11, 9));
  EXPECT_FALSE(table.Remove(10, 9));
  EXPECT_TRUE(table.Remove(10, 10));
  EXPECT_FALSE(table.Remove(10, 10));
  EXPECT_EQ(table.Count(), 0u);
}

TEST(RegionLockTableTest, RangesRunUpToTheLargestOffset) {
  TRegionLockTable table;
  EXPECT_TRUE(TRegionLockTable::IsValidRange(kMax, 1));
  EXPECT_TRUE(TRegionLockTable::IsValidRange(0, kMax));
  // This ends exactly on the largest offset: length - 1 equals kMax - 1, and so does the room left
  // after offset 1. Starting at 2 leaves one byte too few.
  EXPECT_TRUE(TRegionLockTable::IsValidRange(1, kMax));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(kMax, 2));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(2, kMax));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(-1, 1));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(0, 0));
  EXPECT_TRUE(table.Add(kMax - 10, 11));
  EXPECT_FALSE(table.Add(kMax, 1));
  // Covers 0 to kMax - 11, so it touches the range above without overlapping it.
  EXPECT_TRUE(table.Add(0, kMax - 10));
  table.Clear();
  EXPECT_TRUE(table.Add(kMax, 1));
}

// A range taken over the caller's own bytes: refused when the count of bytes
// inside is not the caller's or another range overlaps; once held, it refuses
// every byte inside, and its removal keeps exactly the bytes asked for.
TEST(RegionLockTableTest, ARangeIsTakenOverOwnBytesAndDroppedKeepingSome) {
  struct Case {
    int64_t offset, length;
    std::size_t own;
    bool taken;
  };
  // The range 115..194 leaves byte 110 outside and stops before 200, so two own bytes are right.
  // The range 100..109 stops just before 110 and so has none.
  const Case cases[] = {
      {100, 100, 3, true},   // bytes 110, 120, 130 are the caller's
      {100, 100, 2, false},  // one of them is someone else's
      {100, 100, 4, false},
      {115, 80, 2, true},    // 120, 130 inside
      {100, 10, 0, true},
      {100, 1, 0, false},    // one byte is no range
      {195, 20, 0, false},   // reaches into the range at 200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TRegionLockTable table;
    for (int64_t b : {110, 120, 130}) ASSERT_TRUE(table.Add(b, 1));
    ASSERT_TRUE(table.Add(200, 10));
    EXPECT_EQ(table.AddOver(c.offset, c.length, c.own), c.taken);
    EXPECT_EQ(table.Holds(c.offset, c.length), c.taken);
    if (!c.taken) continue;
    // No one-byte lock is on this offset in the accepted cases, so the refusal comes from the
    // range itself.
    EXPECT_FALSE(table.Add(c.offset + 1, 1));
    // For the range starting at 115 both entries are 120, which tries a repeated offset. For
    // 100..109 the entry 120 lies outside and must be passed over, while 105 gains a lock it did
    // not have.
    const int64_t keep[] = {120, c.offset + 5};
    // A length that is one too long names no held lock; the exact call below still succeeds, so
    // this one changed nothing.
    EXPECT_FALSE(table.RemoveOver(c.offset, c.length + 1, keep, 2));
    ASSERT_TRUE(table.RemoveOver(c.offset, c.length, keep, 2));
    EXPECT_FALSE(table.Holds(c.offset, c.length));
    for (int64_t b : {110, 120, 130}) {
      const bool inside = b >= c.offset && b < c.offset + c.length;
      // Bytes outside the range keep their locks, and of those inside just 120 was asked for.
      EXPECT_EQ(table.Holds(b, 1), !inside || b == 120) << b;
    }
    EXPECT_TRUE(table.Holds(c.offset + 5, 1));
    EXPECT_TRUE(table.Holds(200, 10));
  }
}

TEST(RegionLockTableTest, BytesAreCountedInAnyRangeOfPages) {
  TRegionLockTable table;
  // Bytes 0 and 63 are the ends of the first word, 64 starts the second, and 4095 and 4096 lie on
  // both sides of a page edge.
  const int64_t bytes[] = {0, 63, 64, 4095, 4096, 5000, 1 << 20, (1 << 20) + 1};
  for (int64_t b : bytes) ASSERT_TRUE(table.Add(b, 1));
  struct Case {
    int64_t offset, length;
    std::size_t count;
  };
  // The range 0..4095 is a full page and gives its stored count of 4. The range 4095..4096 takes
  // one bit from each of two pages. The range from 5001 ends at 529288, before 1 << 20, so it
  // finds none.
  const Case cases[] = {{0, 1, 1},       {0, 64, 2},          {1, 63, 1},
                        {0, 4096, 4},    {4095, 2, 2},        {0, 1 << 21, 8},
                        {5001, 1 << 19, 0}, {(1 << 20) + 1, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(table.CountBytesIn(c.offset, c.length), c.count) << c.offset;
  }
}

TEST(RegionLockTableTest, CoveringRunsAreDroppedWholeOrNotAtAll) {
  TRegionLockTable table;
  for (int64_t b = 4000; b < 4200; ++b) {  // one-byte locks across a page boundary
    if (b != 4150) {
      ASSERT_TRUE(table.Add(b, 1));
    }
  }
  ASSERT_TRUE(table.Add(4200, 10));  // 4200..4209
  struct Case {
    int64_t offset, length;
    bool covered;
  };
  // A request from 4201 fails because it begins inside a range, not at its start. From 4190, ten
  // bytes and the range reach 4209, and the free byte 4210 refuses the rest.
  const Case cases[] = {
      {4000, 150, true},  {4000, 151, false}, {4151, 59, true},  {4151, 58, false},
      {3999, 2, false},   {4095, 2, true},    {4200, 10, true},  {4201, 9, false},
      {4149, 1, true},    {4150, 1, false},   {4190, 21, false}, {-1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " length " << c.length);
    EXPECT_EQ(table.Covers(c.offset, c.length), c.covered);
  }
  EXPECT_FALSE(table.RemoveCovering(4100, 100));
  // There are 199 one-byte locks, since 4150 was left out, and one range.
  EXPECT_EQ(table.Count(), 200u);
  EXPECT_TRUE(table.RemoveCovering(4151, 59));
  // The 49 bytes 4151..4199 and the range went, 50 locks in all.
  EXPECT_EQ(table.Count(), 150u);
  EXPECT_FALSE(table.Overlaps(4150, 100));
  EXPECT_TRUE(table.Overlaps(4149, 2));
  EXPECT_TRUE(table.Add(kMax - 1, 1));
  EXPECT_TRUE(table.Add(kMax, 1));
  // Walks a run up to the largest offset, where stepping one byte further would overflow.
  EXPECT_TRUE(table.Covers(kMax - 1, 2));
  EXPECT_TRUE(table.RemoveCovering(kMax - 1, 2));
  EXPECT_EQ(table.Count(), 150u);
}

// Random locks, unlocks and probes near page boundaries agree with a plain
// byte map that records which lock holds each byte.
TEST(RegionLockTableTest, AgreesWithAByteMapOverRandomCalls) {
  // The span is 7892..8491, so calls fall on both sides of the page edge at 8192.
  constexpr int64_t kBase = 8192 - 300;
  constexpr int kSpan = 600;
  TRegionLockTable table;
  std::vector<int64_t> owner(kSpan, -1);  // byte -> start of the lock holding it
  std::vector<int64_t> length_of(kSpan, 0);
  // The fixed seed repeats the same calls in each run, so a failing step can be found again.
  std::mt19937 rng(7);
  auto free_bytes = [&](int64_t at, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
      if (owner[at + i] >= 0) return false;
    return true;
  };
  auto covered = [&](int64_t at, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      const int64_t o = owner[at + i];
      // A free byte has owner -1, which is below at, so this one test rejects both free bytes and
      // locks that start before the range.
      if (o < at || o + length_of[o] > at + n) return false;
    }
    return true;
  };
  for (int step = 0; step < 20000; ++step) {
    const int64_t n = rng() % 3 == 0 ? 1 + rng() % 40 : 1;
    // Keeps at + n below kSpan, so the model is not indexed past its end.
    const int64_t at = static_cast<int64_t>(rng() % (kSpan - n));
    SCOPED_TRACE(::testing::Message() << "step " << step << " at " << kBase + at << " length " << n);
    switch (rng() % 5) {
      case 0:
      case 1: {
        const bool added = table.Add(kBase + at, n);
        ASSERT_EQ(added, free_bytes(at, n));
        if (added) {
          for (int64_t i = 0; i < n; ++i) owner[at + i] = at;
          length_of[at] = n;
        }
        break;
      }
      case 2: {
        // length_of keeps old values after a removal, so it is read after owner shows that a lock
        // starts here.
        const bool held = owner[at] == at && length_of[at] == n;
        ASSERT_EQ(table.Remove(kBase + at, n), held);
        if (held)
          for (int64_t i = 0; i < n; ++i) owner[at + i] = -1;
        break;
      }
      case 3: {
        const bool whole = covered(at, n);
        ASSERT_EQ(table.RemoveCovering(kBase + at, n), whole);
        if (whole)
          for (int64_t i = 0; i < n; ++i) owner[at + i] = -1;
        break;
      }
      default:
        ASSERT_EQ(table.Overlaps(kBase + at, n), !free_bytes(at, n));
        ASSERT_EQ(table.Holds(kBase + at, n), owner[at] == at && length_of[at] == n);
    }
    std::size_t count = 0;
    // A lock is counted once, at the byte that is its own start.
    for (int64_t i = 0; i < kSpan; ++i) count += owner[i] == i ? 1 : 0;
    ASSERT_EQ(table.Count(), count);
  }
}

}  // namespace
}  // namespace os
