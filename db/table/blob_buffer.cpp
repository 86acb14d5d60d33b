/*
 * Resizes an open BLOB's bytes, zero-filling growth and noting length changes.
 */
#include "db/table/blob_buffer.h"

namespace tarn {

void TBlobBuffer::SetSize(uint32_t n) {
  if (n == Data.size()) return;
  Modified = true;
  Data.resize(n, 0);
  if (n == 0) Data.shrink_to_fit();
}

}  // namespace tarn
