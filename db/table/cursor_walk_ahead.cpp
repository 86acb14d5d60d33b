// TDataCursor: read-ahead of a walk in key order.
//
// Leaves: the leaf a walk steps to is read with the pages after it when it
// lies a few pages on in the walk's direction (an index built or filled in
// key order, alone or beside others): the walk then reads many leaves with
// one transfer instead of one each.  The run waits outside the page cache
// until the walk asks for its pages, so that each takes the key layout of
// the index that asks (TBufferedFile's image read-ahead).
#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"

namespace tarn {

namespace {
// How far past the leaf it leaves the next leaf of a walk may lie to be read
// ahead: the leaves of a table's indexes, filled together in key order, lie
// one after the other's in turn.
constexpr int32_t kLeafReach = 8;
}  // namespace

bool TDataCursor::GetNextLeaf(int32_t from, int32_t n, TPage*& page) {
  TReadDirection ahead = TReadDirection::None;
  if (n > from && n - from <= kLeafReach) ahead = TReadDirection::Forward;
  if (n < from && from - n <= kLeafReach) ahead = TReadDirection::Backward;
  if (ahead == TReadDirection::None) return GetIndexPage(n, page);
  page = nullptr;
  auto* file = static_cast<TIndexFile*>(table_->IndexFile.get());
  if (n < 1 || static_cast<uint32_t>(n) > file->GetBlockCount()) RaiseError(TARN_INDEXCORRUPT);
  TBuffer* b = nullptr;
  ++page_reads_;
  if (!table_->GetIndexPageAhead(this, idx_.Number, static_cast<uint32_t>(n), ahead, b)) return false;
  page = static_cast<TPage*>(b);
  return true;
}

}  // namespace tarn
