// TBeaconFormatterList: a list that owns its formatters.  Clear frees the first
// item until the list is empty; destroying the list clears it.
#pragma once

#include "platform/rtl/list.h"

namespace beacon {

// A formatter turns a value into message text; the list only owns them.
class TBeaconFormatter {
 public:
  virtual ~TBeaconFormatter() = default;
};

class TBeaconFormatterList : public rtl::TList {
 public:
  TBeaconFormatterList() = default;
  ~TBeaconFormatterList() override { Clear(); }
  void Clear() override {
    while (Count() > 0) {
      auto* item = static_cast<TBeaconFormatter*>(Items(0));
      Delete(0);
      delete item;
    }
    rtl::TList::Clear();
  }
};

}  // namespace beacon
