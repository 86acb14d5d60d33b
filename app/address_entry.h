// The AddressBook entries that bear a contact's name, as the import weighs
// them: which of them the logged-in user may change, and which one a contact
// updates.
//
// MayChange follows Larkspan's rights: a user may change their own entries,
// entries of nobody (no CreatedBy) that are not private, and another user's
// entries that are not private and whose owner let others update them
// (CanUpdate).  Other entries are, for the import, as if they did not exist:
// it never changes them and never tells of them.
//
// ReadAddressEntry takes an entry from the current record of a dataset over
// AddressBook (an empty CreatedBy is nobody's, an empty flag false).
//
// ChooseEntry answers, of the entries of one name in the look-up's order, the
// first that the user may change and that the running import has not yet
// written (added or updated), so that no contact of a run overwrites another
// of the same run.  When none is left but the run wrote one of that name, the
// answer says so, for the memo.  An update of another user's entry keeps its
// owner and its two flags (OwnedByAnotherUser tells such an entry).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace data {
class TDataSet;
}

namespace app {

struct TAddressEntry {
  std::int32_t AddressID = 0;
  std::int32_t CreatedBy = 0;  // 0: nobody's
  bool Private = false;
  bool CanUpdate = false;
};

bool MayChange(const TAddressEntry& entry, std::int32_t user_id);
bool OwnedByAnotherUser(const TAddressEntry& entry, std::int32_t user_id);
TAddressEntry ReadAddressEntry(const data::TDataSet& book);

enum class TEntryChoice {
  ecNone,               // no entry of the name that the user may change
  ecEntry,              // AddressID names the entry to update
  ecWrittenByThisRun,   // only entries that this run has already written
};

struct TChosenEntry {
  TEntryChoice Choice = TEntryChoice::ecNone;
  std::int32_t AddressID = 0;
};

TChosenEntry ChooseEntry(const std::vector<TAddressEntry>& named, std::int32_t user_id,
                         const std::set<std::int32_t>& written);

}  // namespace app
