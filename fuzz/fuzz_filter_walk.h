// Shared by the filter fuzz targets: a new filter of a cursor is activated,
// the cursor's records are walked both ways (bounded), and the filter is
// dropped, so the next input finds the cursor as this one did.
#pragma once

#include <exception>
#include <vector>

#include "db/table/data_cursor.h"

namespace fuzz {

inline void WalkAndDropFilter(tarn::TDataCursor& cursor, tarn::TCursorFilter* filter) {
  constexpr int kMaxRecords = 100;
  try {
    cursor.ActivateFilter(filter);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.GetRecordCount();
    cursor.SetToBegin();
    for (int n = 0; n < kMaxRecords && cursor.GetNextRecord(record.data()) == tarn::rrOk; ++n) {
    }
    cursor.SetToEnd();
    for (int n = 0; n < kMaxRecords && cursor.GetPriorRecord(record.data()) == tarn::rrOk; ++n) {
    }
  } catch (const std::exception&) {
  }
  cursor.DropFilter(filter);
  cursor.SetToBegin();
}

}  // namespace fuzz
