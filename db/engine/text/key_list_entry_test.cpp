#include "db/engine/text/key_list_entry.h"

#include <gtest/gtest.h>

#include "db/engine/text/key_bytes.h"
#include "db/engine/text/list_copy.h"

namespace tarn {
namespace {

// A cursor whose index compares its keys descending over a set length.
class TDescendingOrder : public TKeyOrder {
 public:
  explicit TDescendingOrder(std::uint16_t length) : length_(length) {}
  std::uint16_t CurrentKeyLength() const override { return length_; }
  int CompareKeys(const std::uint8_t* left, const std::uint8_t* right,
                  std::uint16_t length) const override {
    return CompareKeyBytes(left, right, length, true);
  }

 private:
  std::uint16_t length_;
};

TEST(KeyListEntryTest, TheEntrysCursorComparesOverItsCurrentKeyLength) {
  const TDescendingOrder two(2), three(3);
  const std::uint8_t key[] = {5, 5, 9};
  const struct {
    const TKeyOrder* cursor;
    std::vector<std::uint8_t> entry;
    int expected;
  } cases[] = {
      {&two, {5, 5, 1}, 0},     // the third byte lies past the key length
      {&three, {5, 5, 1}, 1},   // descending: the smaller byte sorts later
      {&three, {5, 6, 9}, -1},
      {&three, {5, 5, 9}, 0},
      {&three, {5, 5}, -1},     // a shorter entry with an equal prefix sorts first
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareKeyEntry(TKeyListEntry{c.cursor, c.entry}, key), c.expected)
        << c.entry.size() << " bytes over " << c.cursor->CurrentKeyLength();
}

TEST(CopyListItemsTest, TheDestinationBecomesAnExactCopy) {
  int a = 1, b = 2, c = 3;
  rtl::TList source, destination;
  source.SetCapacity(40);
  source.Add(&a);
  source.Add(nullptr);
  source.Add(&b);
  for (int i = 0; i < 100; ++i) destination.Add(&c);  // more room than the source has
  CopyListItems(source, destination);
  EXPECT_EQ(destination.List(), source.List());
  EXPECT_EQ(destination.Capacity(), 40);
  CopyListItems(destination, destination);  // onto itself: unchanged
  EXPECT_EQ(destination.List(), source.List());
}

}  // namespace
}  // namespace tarn
