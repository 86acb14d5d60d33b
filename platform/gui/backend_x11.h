// The X11 back end: one X window per top-level window (form, dialog, hint or
// popup).  Exposure repaints through the same canvas code as the headless back
// end and copies the window's surface with XPutImage; pointer and keyboard
// events become the same input calls (and so the same window messages); the
// window manager's close button sends WM_CLOSE.  The clock runs in real time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/gui/backend.h"

namespace gui {

class TX11Backend : public TBackend {
 public:
  // Opens the display (empty: $DISPLAY); raises EInvalidOperation on failure.
  explicit TX11Backend(const std::string& display_name = "");
  ~TX11Backend() override;
  TX11Backend(const TX11Backend&) = delete;
  TX11Backend& operator=(const TX11Backend&) = delete;

  void WindowCreated(TWinControl* top) override;
  void WindowDestroyed(TWinControl* top) override;
  void WindowShown(TWinControl* top, bool visible) override;
  void WindowBoundsChanged(TWinControl* top) override;
  void WindowCaptionChanged(TWinControl* top) override;
  void Present(TWinControl* top, const TPixelBuffer& surface, const TRect& dirty) override;
  bool WaitForInput(int timeout_ms) override;
  void SetCursorShape(TCursor c) override;
  void Beep() override;
  bool RealTime() const override { return true; }
  // Xft.dpi from the server's resources when set, else the screen's width in
  // pixels over its width in millimetres.
  int PixelsPerInch() const override;

  // The X display (Display*) and a top-level's X window id (0 when none).
  void* NativeDisplay() const;
  unsigned long NativeWindow(TWinControl* top) const;
  // True once the window has been mapped and exposed.
  bool Exposed(TWinControl* top) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gui
