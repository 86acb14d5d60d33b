// TCursorAttachment: what a higher layer keeps for one cursor while it is
// open.
//
// The engine component's record-event adapters show a cursor's record to
// events through a wrapper of their own; the cursor holds it in this slot so
// that it goes when the cursor closes (or is destroyed) and a program that
// opens and closes tables many times does not pile up wrappers.  A cursor
// holds at most one attachment; the layer that attaches it knows its type.
#pragma once

namespace tarn {

class TCursorAttachment {
 public:
  TCursorAttachment() = default;
  virtual ~TCursorAttachment() = default;
  TCursorAttachment(const TCursorAttachment&) = delete;
  TCursorAttachment& operator=(const TCursorAttachment&) = delete;
};

}  // namespace tarn
