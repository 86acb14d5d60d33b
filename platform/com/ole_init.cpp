/*
 * Counts initialisations per thread; thread_local storage needs no lock, and surplus
 * OleUninitialize calls leave 0.
 */
#include "platform/com/ole_init.h"

namespace com {

namespace {
thread_local int t_init_count = 0;
}

HRESULT OleInitialize() { return ++t_init_count == 1 ? S_OK : S_FALSE; }

void OleUninitialize() {
  if (t_init_count > 0) --t_init_count;
}

int OleInitCount() { return t_init_count; }

}  // namespace com
