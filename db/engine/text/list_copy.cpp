/*
 * Rebuilds the destination from the source, leaving a self-copy alone because Clear would empty
 * both.
 */
#include "db/engine/text/list_copy.h"

namespace tarn {

void CopyListItems(const rtl::TList& source, rtl::TList& destination) {
  if (&source == &destination) return;
  destination.Clear();
  destination.SetCapacity(source.Capacity());
  for (void* item : source.List()) destination.Add(item);
}

}  // namespace tarn
