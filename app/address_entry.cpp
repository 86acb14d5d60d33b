/*
 * Weighs address book entries by owner, flags and what the run has written. MayChange judges the
 * fields that ReadAddressEntry fills, and ChooseEntry asks it about one entry after another until
 * one can be taken.
 */
#include "app/address_entry.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace app {

bool MayChange(const TAddressEntry& entry, std::int32_t user_id) {
  if (entry.CreatedBy == user_id) return true;
  // Comes after the owner's test, so that privacy shuts out other users but not the owner.
  if (entry.Private) return false;
  return entry.CreatedBy == 0 || entry.CanUpdate;
}

bool OwnedByAnotherUser(const TAddressEntry& entry, std::int32_t user_id) {
  return entry.CreatedBy != 0 && entry.CreatedBy != user_id;
}

TAddressEntry ReadAddressEntry(const data::TDataSet& book) {
  TAddressEntry entry;
  entry.AddressID = book.FieldByName("AddressID")->AsInteger();
  entry.CreatedBy = book.FieldByName("CreatedBy")->AsInteger();
  entry.Private = book.FieldByName("Private")->AsBoolean();
  entry.CanUpdate = book.FieldByName("CanUpdate")->AsBoolean();
  return entry;
}

TChosenEntry ChooseEntry(const std::vector<TAddressEntry>& named, std::int32_t user_id,
                         const std::set<std::int32_t>& written) {
  TChosenEntry chosen;
  for (const TAddressEntry& entry : named) {
    if (!MayChange(entry, user_id)) continue;
    if (written.count(entry.AddressID) != 0) {
      // Remembered, not final: a later entry that is still unwritten replaces this answer.
      chosen.Choice = TEntryChoice::ecWrittenByThisRun;
      continue;
    }
    chosen.Choice = TEntryChoice::ecEntry;
    chosen.AddressID = entry.AddressID;
    return chosen;
  }
  return chosen;
}

}  // namespace app
