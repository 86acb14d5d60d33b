// TCursorFilter: what the cursor asks of one filter on its records.
//
// The cursor owns its filter list, the visible-records bitmap over physical
// record numbers and the navigation over it; a filter only answers whether a
// record image passes.  The expression layer installs filters made from
// expressions or record callbacks through this interface.  Active filters are
// ANDed: a record is visible when it is live and every active filter accepts it.
#pragma once

#include <cstdint>

namespace tarn {

class TCursorFilter {
 public:
  virtual ~TCursorFilter() = default;
  // record: the record image (the cursor's record size); record_no: its
  // physical record number.
  virtual bool Accepts(const uint8_t* record, int32_t record_no) = 0;
  bool Active = false;
};

}  // namespace tarn
