// TDataCursor: read-ahead of a walk in key order.
//
// Leaves: the leaf a walk steps to is read with the pages after it when it
// lies a few pages on in the walk's direction (an index built or filled in
// key order, alone or beside others): the walk then reads many leaves with
// one transfer instead of one each.  The run waits outside the page cache
// until the walk asks for its pages, so that each takes the key layout of
// the index that asks (TBufferedFile's image read-ahead).
//
// Records: a record the cache misses is read with the physically consecutive
// records of the following entries of its leaf.  When it lies in the run
// read ahead last or next to it (records stored about in key order: a table
// loaded in that order, a few records changed since), the walk reads on past
// the leaf: a run twice as long as the last, up to what the file reads in
// one transfer.  A record far from the last run (a point lookup, a
// random-ordered index) starts again from its leaf's run.
#include <algorithm>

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

uint32_t TDataCursor::WalkRecordRun(int32_t record, uint32_t in_leaf, uint32_t file_count,
                                    TReadDirection direction) {
  uint32_t run = in_leaf;
  if (walk_run_.Count != 0) {
    const int64_t span = walk_run_.Count;
    const int64_t near_first = walk_run_.First - span;
    const int64_t near_last = walk_run_.First + 2 * span - 1;
    if (record >= near_first && record <= near_last)
      run = static_cast<uint32_t>(std::min<int64_t>(file_count, std::max<int64_t>(in_leaf, 2 * span)));
  }
  // A backward run ends at the record: at most the records before it.
  const bool forward = direction == TReadDirection::Forward;
  if (!forward) run = std::min<uint32_t>(run, static_cast<uint32_t>(std::max(record, 1)));
  run = std::max<uint32_t>(run, 1);
  walk_run_.First = forward ? record : record - static_cast<int32_t>(run) + 1;
  walk_run_.Count = run;
  return run;
}

}  // namespace tarn
