// Bounds of the visible entries in the active index: a walk under a filter
// whose set came from a key range of that index starts and stops at the
// range instead of stepping over every hidden entry outside it.
#include "db/table/data_cursor.h"
#include "db/table/table_change_counts.h"

namespace tarn {

const TDataCursor::TVisibleBounds* TDataCursor::VisibleBounds(bool check) {
  TVisibleBounds& b = visible_bounds_;
  if (!bitmap_nav_ || range_active_ || IsPhysicalOrder()) return nullptr;
  if (!b.Checked || b.Index != idx_.Number) {
    if (!check) return nullptr;
    BoundVisibleEntries();
  }
  if (!b.Valid || b.At.Changes != DataChangeCount(*table_) || b.At.Writes != table_->GetDataWriteCount())
    return nullptr;
  return &b;
}

bool TDataCursor::BeyondBounds(const TVisibleBounds& bounds, TWalkPos& pos, bool forward) const {
  const uint8_t* key = pos.Page->GetKey(pos.Entry);
  if (forward) return PastHigh(key, bounds.High);
  if (bounds.Low.Key == nullptr) return false;
  const int c = CompareKeys(key, bounds.Low.Key, bounds.Low.Length);
  return bounds.Low.Inclusive ? c < 0 : c <= 0;
}

TDataCursor::TStep TDataCursor::SeekBoundsEdge(const TVisibleBounds& bounds, bool last, TWalkPos& pos) {
  bool found = false;
  if (!last) {
    const TStep r = SeekBound(bounds.Low, false, pos, found);
    if (r != TStep::Ok) return r;
    if (!found) return TStep::Fail;
    return BeyondBounds(bounds, pos, true) ? TStep::Fail : TStep::Ok;
  }
  // The last entry within: the one before the first past the high bound,
  // or the index's last when none is past it.
  TStep r = SeekBound(bounds.High, true, pos, found);
  if (r != TStep::Ok) return r;
  r = found ? StepPrior(pos) : DescendEdge(true, pos);
  if (r != TStep::Ok) return r;
  return BeyondBounds(bounds, pos, false) ? TStep::Fail : TStep::Ok;
}

}  // namespace tarn
