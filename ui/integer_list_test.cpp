/*
 * Tests TVnIntegerList through its public methods. ListOf builds the starting lists, and a table
 * of single operations compares both the error text and the values left behind. The other tests
 * follow the index answered for a duplicate, the way the two bounds move each other, and the rules
 * for storing, reading and assigning.
 */
#include "ui/integer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {
namespace {

using V = std::vector<std::int32_t>;

// Sets the bounds while the list is still empty, so no present value can refuse them. The values
// then go through Add: a start with duplicates would shrink, and one outside the range would
// throw.
TVnIntegerList ListOf(const V& values, std::int32_t min = 0, std::int32_t max = 0) {
  TVnIntegerList l;
  l.SetMax(max);
  l.SetMin(min);
  for (std::int32_t v : values) l.Add(v);
  return l;
}

TEST(IntegerList, OperationsAndTheirFailuresLeaveTheListAsItWas) {
  // One operation on a fresh list; after holds the values expected whether op succeeds or throws.
  struct Case {
    const char* what;
    V start;
    std::int32_t min, max;
    std::function<void(TVnIntegerList&)> op;
    V after;
    const char* error;  // nullptr: succeeds
  } cases[] = {
      {"add anything without a range", {}, 0, 0, [](TVnIntegerList& l) { l.Add(-2147483647); }, {-2147483647}, nullptr},
      {"add out of range", {5}, 1, 10, [](TVnIntegerList& l) { l.Add(11); }, {5}, "Value must be within 1..10"},
      {"put out of range", {5}, 1, 10, [](TVnIntegerList& l) { l.Put(0, 0); }, {5}, "Value must be within 1..10"},
      {"put keeps duplicates", {5, 6}, 0, 0, [](TVnIntegerList& l) { l.Put(1, 5); }, {5, 5}, nullptr},
      {"insert at count appends", {5}, 0, 0, [](TVnIntegerList& l) { l.Insert(1, 7); }, {5, 7}, nullptr},
      {"insert past count", {5}, 0, 0, [](TVnIntegerList& l) { l.Insert(2, 7); }, {5}, "List index out of bounds (2)"},
      {"insert below 0", {5}, 0, 0, [](TVnIntegerList& l) { l.Insert(-1, 7); }, {5}, "List index out of bounds (-1)"},
      {"insert a duplicate", {5, 6}, 0, 0, [](TVnIntegerList& l) { l.Insert(0, 6); }, {5, 6}, nullptr},
      {"delete", {5, 6, 7}, 0, 0, [](TVnIntegerList& l) { l.Delete(1); }, {5, 7}, nullptr},
      {"read past the end", {5}, 0, 0, [](TVnIntegerList& l) { l.Items(1); }, {5}, "List index out of bounds (1)"},
      {"move", {5, 6, 7}, 0, 0, [](TVnIntegerList& l) { l.Move(0, 2); }, {6, 7, 5}, nullptr},
      {"exchange", {5, 6, 7}, 0, 0, [](TVnIntegerList& l) { l.Exchange(0, 2); }, {7, 6, 5}, nullptr},
      {"sort", {7, -1, 5, 0}, 0, 0, [](TVnIntegerList& l) { l.Sort(); }, {-1, 0, 5, 7}, nullptr},
      {"min above a value", {5}, 0, 10, [](TVnIntegerList& l) { l.SetMin(6); }, {5},
       "Unable to set new minimum value.\rList contains values below 6"},
      {"max below a value", {5}, 0, 10, [](TVnIntegerList& l) { l.SetMax(4); }, {5},
       "Unable to set new maximum value.\rList contains values above 4"},
  };
  for (const Case& c : cases) {
    TVnIntegerList l = ListOf(c.start, c.min, c.max);
    if (c.error) {
      // EOutOfRange derives from EListError, so this one handler covers range and index errors
      // alike.
      try {
        c.op(l);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const rtl::EListError& e) {
        EXPECT_EQ(e.Message(), c.error) << c.what;
      }
    } else {
      c.op(l);
    }
    // Runs on both paths, which is what proves that a failed operation changed nothing.
    EXPECT_EQ(l.Values(), c.after) << c.what;
  }
}

TEST(IntegerList, AnIgnoredDuplicateAnswersItsIndex) {
  TVnIntegerList l = ListOf({4, 8, 15});
  EXPECT_EQ(l.Add(8), 1);
  // 16 is new and goes to the end, so the answer is the old count, 3.
  EXPECT_EQ(l.Add(16), 3);
  EXPECT_EQ(l.Values(), (V{4, 8, 15, 16}));
  EXPECT_EQ(l.IndexOf(15), 2);
  EXPECT_EQ(l.IndexOf(23), -1);
}

TEST(IntegerList, BoundsDragEachOtherAndOutOfRangeIsAListError) {
  TVnIntegerList l;
  l.SetMin(20);  // above Max: Max follows
  EXPECT_EQ(l.Min(), 20);
  EXPECT_EQ(l.Max(), 20);
  l.Add(-5);  // Min = Max: no range
  // No value lies below -10, so the bound is accepted, and -10..20 is now an active range.
  l.SetMin(-10);
  EXPECT_EQ(l.Max(), 20);
  EXPECT_THROW(l.SetMax(-20), EOutOfRange);  // -5 lies above
  EXPECT_EQ(l.Max(), 20);
  // Allowed because only values above the new bound count, and -5 equals it.
  l.SetMax(-5);
  EXPECT_EQ(l.Max(), -5);
  try {
    // -5 lies below -4, so this must throw and leave Min at -10.
    l.SetMin(-4);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EListError&) {  // EOutOfRange is a list error
  }
  EXPECT_EQ(l.Min(), -10);
}

TEST(IntegerList, StoredFormAndAssign) {
  TVnIntegerList plain = ListOf({3, 1});
  EXPECT_FALSE(plain.MinStored());
  EXPECT_FALSE(plain.MaxStored());
  EXPECT_TRUE(plain.IntegersStored(nullptr));
  EXPECT_FALSE(TVnIntegerList().IntegersStored(nullptr));
  // The same two values in two orders: only the list in the same order counts as equal to plain.
  TVnIntegerList same = ListOf({3, 1}), other = ListOf({1, 3});
  EXPECT_FALSE(plain.IntegersStored(&same));
  EXPECT_TRUE(plain.IntegersStored(&other));
  // Not an integer list, so the values count as stored even when there are none.
  rtl::TPersistent stranger;
  EXPECT_TRUE(TVnIntegerList().IntegersStored(&stranger));

  TVnIntegerList read;
  // The bounds go in before the values, so 1..9 is in force while they are added; the second 2 is
  // dropped as a duplicate.
  read.ReadMin(1);
  read.ReadMax(9);
  read.ReadIntegers({2, 2, 9});
  EXPECT_EQ(read.Values(), (V{2, 9}));
  EXPECT_TRUE(read.MinStored() && read.MaxStored());
  // Assign copies the values only, and refuses all of them when one breaks the range.
  TVnIntegerList copy = ListOf({4});
  // copy has bounds 0 and 0, hence no range, and takes both values in place of its 4.
  copy.Assign(&read);
  EXPECT_EQ(copy.Values(), (V{2, 9}));
  EXPECT_EQ(copy.Min(), 0);
  TVnIntegerList narrow = ListOf({4}, 1, 5);
  // 2 fits 1..5 but 9 does not; the 4 survives because the check precedes the clearing.
  EXPECT_THROW(narrow.Assign(&read), EOutOfRange);
  EXPECT_EQ(narrow.Values(), (V{4}));
  EXPECT_EQ(narrow.Min(), 1);
}

}  // namespace
}  // namespace ui
