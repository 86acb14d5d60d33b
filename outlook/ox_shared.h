// Start-up and shut-down of the automation client's layer.
//
// OxSharedInitialize (once per process, before the program's main work, on the
// GUI thread): looks up the extended creation routine (remote activation) and
// keeps it when the system offers it, installs the layer's handler for
// late-bound calls by DISPID, and initialises OLE for the thread.
// OxSharedFinalize removes the handler and uninitialises OLE.
// OxCreateInstanceEx answers the routine found at start-up, or nullptr.
#pragma once

#include "platform/com/class_registry.h"

namespace ox {

void OxSharedInitialize();
void OxSharedFinalize();
com::CoCreateInstanceExProc OxCreateInstanceEx();

}  // namespace ox
