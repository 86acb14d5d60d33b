// CopyListItems: makes one pointer list an exact copy of another.
//
// The destination is cleared, takes the source's capacity, and then holds the
// same item pointers in the same order (the items themselves are shared, not
// copied).
#pragma once

#include "platform/rtl/list.h"

namespace tarn {

void CopyListItems(const rtl::TList& source, rtl::TList& destination);

}  // namespace tarn
