/*
 * Keeps tab regions in a list ordered by the last Add; Lookup leaves that order alone. Items leave
 * only through DropLast, which also deletes the region, so a handle from Lookup is good only until
 * its item is dropped.
 */
#include "ui/tab_region_cache.h"

#include "platform/gui/gdi_object.h"

namespace ui {

gui::HRGN TVnTabRegionCache::Lookup(const gui::TRect& rect) const {
  for (const Item& item : items_)
    if (item.key == rect) return item.region;
  return nullptr;
}

void TVnTabRegionCache::Add(const gui::TRect& rect, gui::HRGN region) {
  bool found = false;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->key != rect) continue;
    items_.splice(items_.begin(), items_, it);
    found = true;
    break;
  }
  if (!found) items_.push_front(Item{rect, region});
  // -1 needs its own test, because every count is greater than -1.
  if (capacity_ != -1 && Count() > capacity_) DropLast();
}

void TVnTabRegionCache::DropLast() {
  gui::DeleteObject(items_.back().region);
  items_.pop_back();
}

void TVnTabRegionCache::Clear() {
  while (!items_.empty()) DropLast();
}

void TVnTabRegionCache::SetCapacity(int capacity) {
  if (capacity < -1 || capacity == 0)
    throw EVnTabControlError("Capacity must be -1 (to cache all regions) or > 0");
  if (capacity == capacity_) return;
  capacity_ = capacity;
  if (capacity_ == -1) return;
  while (Count() > capacity_) DropLast();
}

}  // namespace ui
