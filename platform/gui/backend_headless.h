// The headless back end: windows exist only as surfaces, the clock stands still
// unless the test advances it, and input is injected.
//
// Render(form) paints what is pending and returns a copy of the form's surface.
// Script(step) queues a step (typically injected input) that runs when the
// message loop waits for input — this is how a modal dialog under test gets
// answered.  The free functions inject input at a control's client coordinates
// through the application's normal input path.
#pragma once

#include <deque>
#include <functional>

#include "platform/gui/application.h"
#include "platform/gui/backend.h"
#include "platform/gui/bitmap.h"

namespace gui {

class THeadlessBackend : public TBackend {
 public:
  void Present(TWinControl* top, const TPixelBuffer& surface, const TRect& dirty) override;
  bool WaitForInput(int timeout_ms) override;
  void Script(std::function<void()> step) { script_.push_back(std::move(step)); }
  size_t PendingSteps() const { return script_.size(); }
  int PresentCount() const { return presents_; }
  void SetCursorShape(TCursor c) override { cursor_ = c; }
  TCursor CursorShape() const { return cursor_; }
  // Beeps are counted, not heard.
  void Beep() override { ++beeps_; }
  int BeepCount() const { return beeps_; }
  // 96 unless a test sets another resolution.
  int PixelsPerInch() const override { return pixels_per_inch_; }
  void SetPixelsPerInch(int dpi) { pixels_per_inch_ = dpi; }

 private:
  std::deque<std::function<void()>> script_;
  int presents_ = 0;
  int beeps_ = 0;
  int pixels_per_inch_ = kDefaultPixelsPerInch;
  TCursor cursor_ = crDefault;
};

// Paints everything pending and copies the top-level window's surface.
TBitmap RenderWindow(TWinControl* top);

// Input at client coordinates (x, y) of control.
void MouseDownAt(TControl* control, int x, int y, TMouseButton button = mbLeft);
void MouseUpAt(TControl* control, int x, int y, TMouseButton button = mbLeft);
void MouseMoveTo(TControl* control, int x, int y);
void ClickAt(TControl* control, int x, int y);
void WheelAt(TControl* control, int x, int y, int delta);
// A key press (down and up) with modifiers held (ssShift, ssCtrl, ssAlt).
void PressKey(unsigned vk, TShiftState shift = 0);

}  // namespace gui
