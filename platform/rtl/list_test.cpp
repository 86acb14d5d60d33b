/*
 * Checks TList by filling it with pointers to digits and comparing its contents as short strings.
 * P turns a digit into a pointer, V turns it back, and Dump writes a list as one character per
 * slot. Error cases run from a table, and a subclass that logs its notifications shows their
 * order.
 */
#include "platform/rtl/list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

// Static storage, so the pointers outlive every list and nothing has to be freed.
int ints[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
void* P(int i) { return &ints[i]; }
int V(void* p) { return *static_cast<int*>(p); }

// A null slot shows as "-", which keeps gaps visible.
std::string Dump(const TList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += l.Items(i) ? char('0' + V(l.Items(i))) : '-';
  return s;
}

TEST(TList, AddInsertDeleteRemoveIndexOf) {
  TList l;
  EXPECT_EQ(l.Add(P(1)), 0);
  EXPECT_EQ(l.Add(P(3)), 1);
  l.Insert(1, P(2));
  l.Insert(0, P(0));
  l.Insert(4, P(4));
  EXPECT_EQ(Dump(l), "01234");
  EXPECT_EQ(l.IndexOf(P(3)), 3);
  EXPECT_EQ(l.IndexOf(P(9)), -1);
  l.Delete(0);
  // After Delete(0) the list is "1234", so 3 is found at index 2.
  EXPECT_EQ(l.Remove(P(3)), 2);
  EXPECT_EQ(l.Remove(P(3)), -1);
  EXPECT_EQ(Dump(l), "124");
  EXPECT_EQ(V(l.First()), 1);
  EXPECT_EQ(V(l.Last()), 4);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(TList, IndexErrorsNameTheIndex) {
  TList l;
  l.Add(P(0));
  // The operations share one list that holds a single item, so index 1 is already out of range,
  // while Insert would still accept it.
  struct {
    std::function<void()> op;
    const char* message;
  } cases[] = {
      {[&] { l.Items(1); }, "List index out of bounds (1)"},
      {[&] { l.Items(-1); }, "List index out of bounds (-1)"},
      {[&] { l.Delete(5); }, "List index out of bounds (5)"},
      {[&] { l.Insert(2, nullptr); }, "List index out of bounds (2)"},
      {[&] { l.Exchange(0, 3); }, "List index out of bounds (3)"},
      {[&] { l.Move(0, 1); }, "List index out of bounds (1)"},
      {[&] { l.SetItems(7, nullptr); }, "List index out of bounds (7)"},
      {[&] { l.SetCapacity(0); }, "List capacity out of bounds (0)"},
      {[&] { TList e; e.First(); }, "List index out of bounds (0)"},
  };
  for (auto& c : cases) {
    try {
      c.op();
      // Reached only when the operation did not throw.
      ADD_FAILURE() << c.message;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // The failed operations must have left the list as it was.
  EXPECT_EQ(l.Count(), 1);
}

TEST(TList, ExchangeMovePackSetCount) {
  TList l;
  for (int i = 0; i < 5; ++i) l.Add(P(i));
  l.Exchange(0, 4);
  EXPECT_EQ(Dump(l), "41230");
  l.Move(0, 4);
  EXPECT_EQ(Dump(l), "12304");
  l.Move(3, 0);
  EXPECT_EQ(Dump(l), "01234");
  l.SetCount(7);
  EXPECT_EQ(Dump(l), "01234--");
  l.SetItems(1, nullptr);
  l.Pack();
  EXPECT_EQ(Dump(l), "0234");
  l.SetCount(2);
  EXPECT_EQ(Dump(l), "02");
  l.SetCapacity(100);
  EXPECT_GE(l.Capacity(), 100);
  l.SetCapacity(2);
  EXPECT_EQ(Dump(l), "02");
}

TEST(TList, SortIsStableAndUsesTheCompareFunction) {
  TList l;
  for (int i : {5, 3, 9, 1, 7, 2}) l.Add(P(i));
  l.Sort([](void* a, void* b) { return V(a) - V(b); });
  EXPECT_EQ(Dump(l), "123579");
  // Compare by parity only: equal items keep their order.
  l.Sort([](void* a, void* b) { return V(a) % 2 - V(b) % 2; });
  EXPECT_EQ(Dump(l), "213579");
}

// Logs "+", "-" or "x" with the item's digit for added, deleted and extracted.
class OwningList : public TList {
 public:
  // Clear must run here: once the base destructor starts, calls to Notify no longer reach this
  // override.
  ~OwningList() override { Clear(); }
  std::string log;

 protected:
  void Notify(void* item, TListNotification action) override {
    log += (action == lnAdded ? '+' : action == lnDeleted ? '-' : 'x');
    log += char('0' + V(item));
  }
};

TEST(TList, NotifyReportsAddDeleteExtract) {
  OwningList l;
  l.Add(P(1));
  l.Add(P(2));
  l.Add(nullptr);
  l.Insert(0, P(3));
  l.Delete(0);
  EXPECT_EQ(l.Extract(P(2)), P(2));
  EXPECT_EQ(l.Extract(P(2)), nullptr);
  l.SetItems(0, P(4));
  l.Add(P(5));
  l.Clear();
  // The null item leaves no entry. SetItems reports the old item before the new one ("-1+4"), and
  // Clear works from the end ("-5-4").
  EXPECT_EQ(l.log, "+1+2+3-3x2-1+4+5-5-4");
}

}  // namespace
}  // namespace rtl
