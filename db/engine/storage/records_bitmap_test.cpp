#include "db/engine/storage/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tarn {
namespace {

// The bitmap's observable state as a vector of record flags (index 0 unused).
std::vector<bool> Flags(const TRecordsBitmap& b) {
  std::vector<bool> flags(b.Size() + 1, false);
  for (int32_t n = 1; n <= b.Size(); ++n) flags[n] = b.IsRecordSet(n);
  return flags;
}

TEST(RecordsBitmapTest, SizeFortyHasTwoWords) {
  TRecordsBitmap b;
  b.SetSize(40);
  EXPECT_EQ(b.WordCount(), 2);
  EXPECT_EQ(b.PartialBits(), 8);
  EXPECT_EQ(b.RoundedSize(), 64);
  b.SetAll();
  EXPECT_EQ(b.CountSet(), 40);
  EXPECT_EQ(b.Bits()[1], 0xFFu);
  b.InvertAll();
  EXPECT_EQ(b.CountSet(), 0);
}

TEST(RecordsBitmapTest, ShrinkingClearsRecordsAboveTheNewSize) {
  TRecordsBitmap b;
  b.SetSize(100);
  for (int32_t n : {10, 40, 60, 90}) b.SetRecord(n);
  b.SetSize(50);
  EXPECT_TRUE(b.IsRecordSet(10));
  EXPECT_TRUE(b.IsRecordSet(40));
  EXPECT_EQ(b.CountSet(), 2);
  const uint32_t allocated = b.Allocated();
  b.SetSize(100);
  EXPECT_EQ(b.Allocated(), allocated);  // storage never shrank
  EXPECT_FALSE(b.IsRecordSet(60));
  EXPECT_FALSE(b.IsRecordSet(90));
  EXPECT_EQ(b.CountSet(), 2);
}

TEST(RecordsBitmapTest, FindNextAndPrior) {
  TRecordsBitmap b;
  b.SetSize(200);
  for (int32_t n : {1, 5, 33, 64, 65, 200}) b.SetRecord(n);
  struct Case {
    int32_t from, k;
    bool forward, found;
    int32_t result;
  };
  const Case cases[] = {
      {0, 1, true, true, 1},      {0, 3, true, true, 33},    {1, 1, true, true, 5},
      {0, 6, true, true, 200},    {0, 7, true, false, 0},    {200, 1, true, false, 200},
      {65, 1, true, true, 200},   {1, 1, false, false, 1},   {2, 1, false, true, 1},
      {201, 1, false, true, 200}, {200, 3, false, true, 33}, {64, 4, false, false, 64},
      {33, 2, false, true, 1},    {-5, 1, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " k=" << c.k << (c.forward ? " next" : " prior"));
    int32_t n = c.from;
    const bool found = c.forward ? b.FindNext(n, c.k) : b.FindPrior(n, c.k);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(n, c.found ? c.result : c.from);
  }
}

TEST(RecordsBitmapTest, RecordsOutsideTheSizeAreIgnored) {
  TRecordsBitmap b;
  b.SetSize(33);
  b.SetRecord(0);
  b.SetRecord(34);
  b.SetRecord(64);
  b.SetRecord(-1);
  EXPECT_EQ(b.CountSet(), 0);
  EXPECT_FALSE(b.IsRecordSet(34));
  TRecordsBitmap empty;
  int32_t n = 0;
  EXPECT_FALSE(empty.FindNext(n, 1));
  n = 5;
  EXPECT_FALSE(empty.FindPrior(n, 1));
  EXPECT_EQ(empty.CountSet(), 0);
  empty.SetAll();
  empty.InvertAll();
  EXPECT_EQ(empty.CountSet(), 0);
}

// A set over a large table that holds a few records, or all of them, keeps
// no word per 32 records: sizing, setting all, intersecting, walking and
// clearing cost in proportion to the records it holds.
TEST(RecordsBitmapTest, AFewRecordsOfALargeTableTakeNoWords) {
  constexpr int32_t kLarge = 4000000;
  TRecordsBitmap all, found, combined;
  all.SetSize(kLarge);
  all.SetAll();
  found.SetSize(kLarge);
  found.ClearAll();
  for (int32_t n : {3999999, 17, 2500000, 17}) found.SetRecord(n);
  combined.SetSize(kLarge);
  combined.SetAll();
  combined.AndWith(all);
  combined.AndWith(found);
  EXPECT_EQ(all.CountSet(), kLarge);
  EXPECT_EQ(combined.CountSet(), 3);
  int32_t n = 0;
  std::vector<int32_t> walked;
  while (combined.FindNext(n, 1)) walked.push_back(n);
  EXPECT_EQ(walked, (std::vector<int32_t>{17, 2500000, 3999999}));
  n = kLarge + 1;
  ASSERT_TRUE(combined.FindPrior(n, 2));
  EXPECT_EQ(n, 2500000);
  combined.ClearRecord(2500000);
  EXPECT_FALSE(combined.IsRecordSet(2500000));
  EXPECT_TRUE(combined.IsRecordSet(3999999));
  all.ClearRecord(kLarge);  // taken at the end of an all-set mark
  all.SetSize(kLarge + 10);
  EXPECT_EQ(all.CountSet(), kLarge - 1);
  EXPECT_FALSE(all.IsRecordSet(kLarge + 5));
  for (const TRecordsBitmap* b : {&all, &found, &combined}) EXPECT_LT(b->Allocated(), 1024u);
  // Asked for its words, the set makes them, with the same records.
  EXPECT_EQ(combined.Bits()[(17 - 1) / 32], 1u << ((17 - 1) % 32));
  EXPECT_EQ(combined.CountSet(), 2);
}

// Records set out of order, many times over, in a set large enough for its
// list to outgrow the words: the same set whichever form holds it.
TEST(RecordsBitmapTest, AListOutgrowingItsWordsKeepsItsRecords) {
  std::mt19937 random(7);
  TRecordsBitmap b;
  b.SetSize(10000);
  b.ClearAll();
  std::vector<bool> model(10001, false);
  for (int step = 0; step < 2000; ++step) {
    const int32_t n = std::uniform_int_distribution<int32_t>(1, 10000)(random);
    b.SetRecord(n);
    model[n] = true;
    if (step % 97 == 0) ASSERT_EQ(Flags(b), model) << "step " << step;
  }
  EXPECT_EQ(Flags(b), model);
}

// The list's last record answers tests, sets and clears without a search
// while the list is in order; out of order, or full, the search and the
// words take over with the same records.  Each case asks its question
// first, before anything puts the list in order again.
TEST(RecordsBitmapTest, AListAnswersAtItsEndAsInTheMiddle) {
  struct TStep {
    bool set;
    int32_t n;
  };
  const struct {
    std::vector<TStep> steps;
    int32_t asked;
    bool listed;
  } cases[] = {
      {{{true, 50}, {true, 10}}, 50, true},
      {{{true, 50}, {true, 10}, {false, 50}}, 50, true},
      {{{true, 50}, {true, 10}, {true, 60}}, 60, true},
      {{{true, 5}, {false, 5}, {false, 5}, {true, 7}}, 5, true},
      {{{true, 7}, {true, 9}, {false, 9}, {true, 9}}, 9, true},
      {{{true, 1}, {true, 2}, {false, 3}}, 2, true},
      {{{true, 10}, {true, 10}}, 10, true},
      {{{true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}}, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "asked " << c.asked << " after " << c.steps.size() << " steps");
    TRecordsBitmap b;
    b.SetSize(128);  // four words: the list holds at most four records
    std::vector<bool> model(129, false);
    for (const TStep& step : c.steps) {
      if (step.set) b.SetRecord(step.n);
      else b.ClearRecord(step.n);
      model[step.n] = step.set;
    }
    EXPECT_EQ(b.IsRecordSet(c.asked), model[c.asked]);
    EXPECT_EQ(Flags(b), model);
    EXPECT_EQ(b.CountSet(), static_cast<int32_t>(std::count(model.begin(), model.end(), true)));
    EXPECT_EQ(b.IsListed(), c.listed);
  }
}

// Random operations against a std::vector<bool> model.
TEST(RecordsBitmapTest, AgreesWithAModelOverRandomOperations) {
  std::mt19937 random(20261212);
  TRecordsBitmap a, b;
  std::vector<bool> ma(1, false), mb(1, false);  // index 0 unused
  auto resize = [](std::vector<bool>& m, int32_t size) { m.resize(size + 1, false); };
  auto model_size = [](const std::vector<bool>& m) { return static_cast<int32_t>(m.size()) - 1; };
  auto pick = [&](int32_t size) {
    return std::uniform_int_distribution<int32_t>(-2, size + 3)(random);
  };
  for (int step = 0; step < 20000; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 13)(random);
    TRecordsBitmap& x = (step & 1) ? a : b;
    std::vector<bool>& m = (step & 1) ? ma : mb;
    const int32_t size = model_size(m);
    switch (op) {
      case 0: {
        const int32_t s = std::uniform_int_distribution<int32_t>(0, 300)(random);
        x.SetSize(s);
        // Records above a smaller size are gone for good.
        resize(m, s);
        break;
      }
      case 1:
      case 2:
      case 3: {
        const int32_t n = pick(size);
        x.SetRecord(n);
        if (n >= 1 && n <= size) m[n] = true;
        break;
      }
      case 4: {
        const int32_t n = pick(size);
        x.ClearRecord(n);
        if (n >= 1 && n <= size) m[n] = false;
        break;
      }
      case 5:
        x.InvertAll();
        for (int32_t n = 1; n <= size; ++n) m[n] = !m[n];
        break;
      case 6:
        x.ClearAll();
        std::fill(m.begin(), m.end(), false);
        break;
      case 7:
        x.SetAll();
        for (int32_t n = 1; n <= size; ++n) m[n] = true;
        break;
      case 8:
      case 9: {
        TRecordsBitmap& y = (step & 1) ? b : a;
        const std::vector<bool>& my = (step & 1) ? mb : ma;
        const int32_t ysize = model_size(my);
        if (op == 8) {
          x.AndWith(y);
          for (int32_t n = 1; n <= size; ++n) m[n] = m[n] && n <= ysize && my[n];
        } else {
          x.OrWith(y);
          for (int32_t n = 1; n <= size; ++n) m[n] = m[n] || (n <= ysize && my[n]);
        }
        break;
      }
      case 10: {
        TRecordsBitmap& y = (step & 1) ? b : a;
        x.Assign(y);
        m = (step & 1) ? mb : ma;
        break;
      }
      case 11:
      case 12: {
        int32_t n = pick(size);
        const int32_t k = std::uniform_int_distribution<int32_t>(1, 40)(random);
        const int32_t from = n;
        // The model's answer.
        int32_t expected = from;
        bool expect_found = false;
        int32_t seen = 0;
        if (op == 11) {
          for (int32_t r = std::max(from + 1, 1); r <= size; ++r) {
            if (m[r] && ++seen == k) {
              expected = r;
              expect_found = true;
              break;
            }
          }
          ASSERT_EQ(x.FindNext(n, k), expect_found) << "step " << step;
        } else {
          for (int32_t r = std::min(from - 1, size); r >= 1; --r) {
            if (m[r] && ++seen == k) {
              expected = r;
              expect_found = true;
              break;
            }
          }
          ASSERT_EQ(x.FindPrior(n, k), expect_found) << "step " << step;
        }
        ASSERT_EQ(n, expected) << "step " << step;
        break;
      }
      case 13: {
        int32_t count = 0;
        for (int32_t n = 1; n <= size; ++n) count += m[n];
        ASSERT_EQ(x.CountSet(), count) << "step " << step;
        break;
      }
    }
    ASSERT_EQ(x.Size(), model_size(m));
    ASSERT_EQ(Flags(x), m) << "step " << step << " op " << op;
  }
}

// A walk over a listed set steps from the record it found last, while the
// set changes around it (a record added just ahead or behind, the record
// found last or the next one taken away, the list unsorted for a while):
// every step finds what a model finds, and the set answers for the record
// found and the one before it as the model does.
TEST(RecordsBitmapTest, AWalkOverAListFindsEachNextRecordWhileTheListChanges) {
  constexpr int32_t kSize = 100000;
  std::mt19937 random(20261216);
  TRecordsBitmap set;
  set.SetSize(kSize);
  std::vector<bool> model(kSize + 1, false);
  for (int32_t n = 500; n < 800; n += 3) {
    set.SetRecord(n);
    model[n] = true;
  }
  auto expected_from = [&](int32_t from, bool forward) {
    for (int32_t r = forward ? from + 1 : from - 1; r >= 1 && r <= kSize; r += forward ? 1 : -1)
      if (model[r]) return r;
    return 0;
  };
  for (int pass = 0; pass < 40; ++pass) {
    const bool forward = pass % 2 == 0;
    int32_t n = forward ? 0 : kSize + 1;
    for (int step = 0;; ++step) {
      const int32_t expected = expected_from(n, forward);
      const bool found = forward ? set.FindNext(n, 1) : set.FindPrior(n, 1);
      ASSERT_EQ(found, expected != 0) << "pass " << pass << " step " << step;
      if (!found) break;
      ASSERT_EQ(n, expected) << "pass " << pass << " step " << step;
      ASSERT_TRUE(set.IsRecordSet(n)) << "pass " << pass << " step " << step;
      if (n > 1) ASSERT_EQ(set.IsRecordSet(n - 1), model[n - 1]) << "pass " << pass << " step " << step;
      // Now and then the set changes around the walk's place.
      const int change = std::uniform_int_distribution<int>(0, 9)(random);
      const int32_t near = n + std::uniform_int_distribution<int32_t>(-4, 4)(random);
      if (near < 1 || near > kSize) continue;
      if (change == 0) {
        set.SetRecord(near);
        model[near] = true;
      } else if (change == 1) {
        set.ClearRecord(near);
        model[near] = false;
      }
    }
  }
  EXPECT_TRUE(set.IsListed());
}

}  // namespace
}  // namespace tarn
