/*
 * Holds one process-wide look-up result and pairs the late-bound call hook with OLE's
 * initialisation in a start and a stop.
 */
#include "outlook/ox_shared.h"

#include <atomic>

#include "platform/com/late_bound.h"
#include "platform/com/ole_init.h"

namespace ox {

namespace {

// Written only in OxSharedInitialize, so switching extended creation on or off later shows here
// only after the next start.
std::atomic<com::CoCreateInstanceExProc> g_create_ex{nullptr};

// The layer's late-bound call handler; it behaves as the platform's own.
com::OleVariant OxDispCallByID(com::IDispatch* object, com::DISPID id, std::uint16_t flags,
                               std::span<const com::OleVariant> args) {
  return com::DefaultDispCallByID(object, id, flags, args);
}

}  // namespace

void OxSharedInitialize() {
  g_create_ex = com::FindCoCreateInstanceEx();
  com::SetDispCallByIDHook(&OxDispCallByID);
  com::OleInitialize();
}

void OxSharedFinalize() {
  com::SetDispCallByIDHook(nullptr);
  com::OleUninitialize();
}

com::CoCreateInstanceExProc OxCreateInstanceEx() { return g_create_ex; }

}  // namespace ox
