// TBackend: what the GUI layer needs from a display: windows for top-level
// controls, presenting their surfaces, and waiting for input.  The headless back
// end (backend_headless.h) and the X11 back end (backend_x11.h) implement it;
// with none installed the layer behaves as headless without scripted input.
#pragma once

#include "platform/gui/cursor.h"
#include "platform/gui/pixel_buffer.h"
#include "platform/gui/types.h"

namespace gui {

class TWinControl;

// The resolution that sizes in pixels are given at, and the one a display
// reports when it cannot tell its own.
constexpr int kDefaultPixelsPerInch = 96;

class TBackend {
 public:
  virtual ~TBackend() = default;
  virtual void WindowCreated(TWinControl*) {}
  virtual void WindowDestroyed(TWinControl*) {}
  virtual void WindowShown(TWinControl*, bool /*visible*/) {}
  virtual void WindowBoundsChanged(TWinControl*) {}
  virtual void WindowCaptionChanged(TWinControl*) {}
  // The surface of top changed inside dirty (surface coordinates).
  virtual void Present(TWinControl* top, const TPixelBuffer& surface, const TRect& dirty) = 0;
  // Delivers pending input; waits up to timeout_ms for some when there is none.
  // Returns false when no input can ever arrive (nothing to wait for).
  virtual bool WaitForInput(int timeout_ms) = 0;
  virtual void SetCursorShape(TCursor) {}
  // The system's warning sound.
  virtual void Beep() {}
  // True when the clock is the real one (timers fire as time passes).
  virtual bool RealTime() const { return false; }
  // The display's logical dots per inch, which every canvas reports and every
  // size given at 96 dots per inch is scaled by.
  virtual int PixelsPerInch() const { return kDefaultPixelsPerInch; }
};

}  // namespace gui
