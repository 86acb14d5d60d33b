// The bar of rows kept as the first TOP rows (see sql_top_bar.h).
#include "db/sql/sql_top_bar.h"

#include "db/engine/storage/index_descriptor.h"
#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"

namespace tarn {

TTopBar::TTopBar(TDataCursor& result) : r_(result) {
  TDataTable* table = r_.Table();
  if (table == nullptr || table->GetBlobFieldCount() != 0) return;
  const TIndexDescriptor primary(table->GetIndexDef(0));
  // Ordering fields first, the RecordID last.
  usable_ = primary.FieldCount() > 1 && primary.FieldNumber(primary.FieldCount()) == -1;
}

bool TTopBar::Excludes(const std::uint8_t* row) {
  // Only Raise sets set_, and it sizes key_ and bar_ first, so this test must come before the key
  // is built.
  if (!set_ || r_.GetActiveIndex() != 0 || r_.KeepRecordIDs) return false;
  r_.BuildKey(row, key_.data());
  return r_.CompareKeys(key_.data(), bar_.data(), length_) > 0;
}

void TTopBar::Skip() { r_.Table()->NextRecordID(); }

void TTopBar::Raise(std::uint8_t* scratch) {
  // Cleared first, so that each early return below leaves no bar and Excludes answers false for
  // every row.
  set_ = false;
  if (!usable_ || r_.GetActiveIndex() != 0) return;
  r_.SetToEnd();
  if (r_.GetPriorRecord(scratch) != rrOk) return;
  const TIndexDescriptor primary(r_.Table()->GetIndexDef(0));
  // Leaves the closing RecordID out of the comparison: with two ordering fields FieldCount is 3,
  // and 2 is passed.
  length_ = r_.PartialKeyLength(primary.FieldCount() - 1, 0);
  bar_.resize(r_.GetKeyLength());
  key_.resize(r_.GetKeyLength());
  r_.BuildKey(scratch, bar_.data());
  set_ = length_ > 0;
}

}  // namespace tarn
