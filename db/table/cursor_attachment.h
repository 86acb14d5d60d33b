// TCursorAttachment: what a higher layer keeps for one cursor while it is
// open.
//
// The engine component's record-event adapters show a cursor's record to
// events through a wrapper of their own; the cursor holds it in this slot so
// that it goes when the cursor closes (or is destroyed) and a program that
// opens and closes tables many times does not pile up wrappers.
#pragma once

#include "db/engine/attachment.h"

namespace tarn {

using TCursorAttachment = TAttachment;

}  // namespace tarn
