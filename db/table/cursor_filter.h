// TCursorFilter: what the cursor asks of one filter on its records.
//
// The cursor owns its filter list, one record set per filter over physical
// record numbers, the combined visible-records set and the navigation over
// it; a filter answers whether one record image passes and builds its own
// record set.  The expression layer installs filters made from expressions
// or record callbacks through this interface.  Active filters are ANDed with
// the cursor's range: a record is visible when it is live, lies in the range
// and every active filter accepts it.
//
// BuildRecordSet receives Set sized to the table's physical record count and
// holding the candidate records; restricted says that only those are
// candidates (otherwise every live record is, and Set has every bit set).  On
// return Set holds the candidates that pass.  The default evaluates Accepts
// record by record through the cursor (TDataCursor::EvaluateRecords).
//
// A remote cursor hands its filters to the server: an expression filter goes
// over the wire as its serialized expression tree (WireTree); any other
// filter is a record callback that the server asks about each record.
#pragma once

#include <cstdint>
#include <vector>

#include "db/engine/storage/records_bitmap.h"

namespace tarn {

class TDataCursor;

// How far the table's indexes answer a filter: record by record, index
// ranges narrowing the records that are then evaluated, or index ranges alone.
enum class TOptimizeLevel : uint8_t { None = 0, Partial = 1, Full = 2 };

class TCursorFilter {
 public:
  virtual ~TCursorFilter() = default;
  // record: the record image (the cursor's record size); record_no: its
  // physical record number.
  virtual bool Accepts(const uint8_t* record, int32_t record_no) = 0;
  virtual void BuildRecordSet(TDataCursor& cursor, bool restricted);
  virtual TOptimizeLevel Level() const { return TOptimizeLevel::None; }

  bool Active = false;
  // Kept after the filters without the flag and, unless fully optimised,
  // built only over the records the filters before it passed.
  bool RunAfter = false;
  TRecordsBitmap Set;
  // The expression tree in its wire form for a peer of peer_version; false
  // for a filter that has none (a record callback).
  virtual bool WireTree(std::vector<uint8_t>& /*bytes*/, uint64_t /*peer_version*/) const {
    return false;
  }
  virtual bool IsRecordCallback() const { return true; }
  // Estimates counts and costs while the filter is optimised.
  bool UseCosts = false;
  // Remote cursors: the server's filter and its optimisation level.
  int32_t ServerHandle = 0;
  uint8_t OptimizeLevel = 0;
};

}  // namespace tarn
