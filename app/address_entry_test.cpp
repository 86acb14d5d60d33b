// Which entries of a name the import may change, and which one it updates.
#include "app/address_entry.h"

#include <gtest/gtest.h>

namespace app::address_entry_test {
namespace {

// The logged-in user in both tables; 0 stands for nobody and 2 for another user.
constexpr std::int32_t kUser = 1;

TEST(AddressEntry, MayChangeTable) {
  struct Case {
    TAddressEntry entry;
    bool may_change;
  } cases[] = {
      {{1, kUser, false, false}, true},   // the user's own
      {{1, kUser, true, false}, true},    // the user's own, private
      {{1, 0, false, false}, true},       // nobody's
      {{1, 0, true, true}, false},        // nobody's but private
      {{1, 2, false, true}, true},        // another user's, updatable
      {{1, 2, false, false}, false},      // another user's, not updatable
      {{1, 2, true, true}, false},        // another user's, private
      {{1, 2, true, false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayChange(c.entry, kUser), c.may_change)
        << c.entry.CreatedBy << " " << c.entry.Private << " " << c.entry.CanUpdate;
    // User 2 is the only other user in the table, so this comparison gives the right answer for
    // each row, nobody's entries included.
    EXPECT_EQ(OwnedByAnotherUser(c.entry, kUser), c.entry.CreatedBy == 2) << c.entry.CreatedBy;
  }
}

// With shared entry 11 and own entry 12, written {11} passes over 11 and answers 12. Written {11,
// 12} leaves nothing to update, so the answer is ecWrittenByThisRun with the ID still 0.
TEST(AddressEntry, ChooseEntryTable) {
  // CanUpdate is set here too, so it is the private flag alone that rules this entry out. The
  // three IDs differ so that the answer shows which entry was taken.
  const TAddressEntry theirs_private{10, 2, true, true};
  const TAddressEntry theirs_shared{11, 2, false, true};
  const TAddressEntry mine{12, kUser, false, false};
  struct Case {
    std::vector<TAddressEntry> named;
    std::set<std::int32_t> written;
    TEntryChoice choice;
    std::int32_t address_id;
  } cases[] = {
      {{}, {}, TEntryChoice::ecNone, 0},
      {{theirs_private}, {}, TEntryChoice::ecNone, 0},
      {{theirs_private, mine}, {}, TEntryChoice::ecEntry, 12},
      {{theirs_shared, mine}, {}, TEntryChoice::ecEntry, 11},
      {{theirs_shared, mine}, {11}, TEntryChoice::ecEntry, 12},
      {{theirs_shared, mine}, {11, 12}, TEntryChoice::ecWrittenByThisRun, 0},
      {{theirs_private, mine}, {12}, TEntryChoice::ecWrittenByThisRun, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TChosenEntry got = ChooseEntry(c.named, kUser, c.written);
    // The index is printed because the cases have no names.
    EXPECT_EQ(got.Choice, c.choice) << i;
    EXPECT_EQ(got.AddressID, c.address_id) << i;
  }
}

}  // namespace
}  // namespace app::address_entry_test
