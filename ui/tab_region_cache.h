// TVnTabRegionCache: the polygon regions of tabs, keyed by the tab's client
// rectangle, most recently used first.
//
// Add moves a known rectangle to the front (the region passed in is then not
// kept) or puts a new item in front; beyond Capacity the last item is dropped,
// one per Add.  Capacity -1 keeps every region; 0 or below -1 is refused with
// EVnTabControlError.  The cache owns the regions.
#pragma once

#include <list>

#include "platform/gui/region.h"
#include "platform/gui/types.h"
#include "platform/rtl/exception.h"

namespace ui {

class EVnTabControlError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TVnTabRegionCache {
 public:
  TVnTabRegionCache() = default;
  TVnTabRegionCache(const TVnTabRegionCache&) = delete;
  TVnTabRegionCache& operator=(const TVnTabRegionCache&) = delete;
  ~TVnTabRegionCache() { Clear(); }

  gui::HRGN Lookup(const gui::TRect& rect) const;
  void Add(const gui::TRect& rect, gui::HRGN region);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }
  void SetCapacity(int capacity);

 private:
  struct Item {
    gui::TRect key;
    gui::HRGN region;
  };
  void DropLast();
  std::list<Item> items_;
  int capacity_ = 1;
};

}  // namespace ui
