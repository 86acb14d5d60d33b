/*
 * Forwards the pointer-based routines to TCriticalSection; Lock and Unlock dereference their
 * argument, so it must come from Allocate and not yet be freed.
 */
#include "platform/os/critical_section.h"

namespace os {

TCriticalSection* AllocateCriticalSection() { return new TCriticalSection(); }

void InitCriticalSection(TCriticalSection*) {}

void LockCriticalSection(TCriticalSection* section) { section->Enter(); }

void UnlockCriticalSection(TCriticalSection* section) { section->Leave(); }

void DoneCriticalSection(TCriticalSection*) {}

void FreeCriticalSection(TCriticalSection*& section) {
  delete section;
  section = nullptr;
}

}  // namespace os
