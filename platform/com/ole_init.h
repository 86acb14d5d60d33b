// OLE initialisation of a thread, kept as a per-thread counter.
//
// OleInitialize answers S_OK for the first call on a thread and S_FALSE for
// each further one; OleUninitialize undoes one call (extra calls are ignored).
// Objects can be created only on a thread whose counter is above 0.
#pragma once

#include "platform/com/hresult.h"

namespace com {

HRESULT OleInitialize();
void OleUninitialize();
int OleInitCount();

}  // namespace com
