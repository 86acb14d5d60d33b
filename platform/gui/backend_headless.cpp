/*
 * Stands in for a display in tests: input comes from queued steps, and painted surfaces are only
 * counted or copied out. The loop takes a step each time it waits, and the helpers turn a point on
 * a control into window input for the application.
 */
#include "platform/gui/backend_headless.h"

#include "platform/gui/window_manager.h"

namespace gui {

void THeadlessBackend::Present(TWinControl*, const TPixelBuffer&, const TRect&) { ++presents_; }

bool THeadlessBackend::WaitForInput(int timeout_ms) {
  // A zero timeout is just a poll, so it leaves the script alone; steps run when the loop would
  // really wait.
  if (timeout_ms == 0) return true;
  if (script_.empty()) return false;
  auto step = std::move(script_.front());
  // Removed before it runs, because a step may open a modal loop that comes back here for the next
  // one.
  script_.pop_front();
  step();
  return true;
}

TBitmap RenderWindow(TWinControl* top) {
  TWindowManager& wm = TWindowManager::Instance();
  top->HandleNeeded();
  wm.PaintAll();
  TBitmap out(top->Width(), top->Height());
  if (TPixelBuffer* s = wm.Surface(top))
    for (int y = 0; y < std::min(s->Height(), out.Height()); ++y)
      for (int x = 0; x < std::min(s->Width(), out.Width()); ++x) out.Pixels().Set(x, y, s->Get(x, y));
  return out;
}

namespace {
// Goes through screen coordinates, so nesting does not matter: (5, 5) on a button at (10, 60) of a
// form becomes (15, 65).
TWinControl* TopAndPoint(TControl* control, int x, int y, TPoint* p) {
  TPoint offset;
  TWinControl* w = WindowOf(control, &offset);
  TWinControl* top = TWindowManager::TopLevelOf(w);
  TPoint screen = control->ClientToScreen({x, y});
  *p = top->ScreenToClient(screen);
  return top;
}
}  // namespace

void MouseDownAt(TControl* control, int x, int y, TMouseButton button) {
  TPoint p;
  TWinControl* top = TopAndPoint(control, x, y, &p);
  Application()->MouseMove(top, p.X, p.Y);
  Application()->MouseButton(top, button, true, p.X, p.Y);
}

void MouseUpAt(TControl* control, int x, int y, TMouseButton button) {
  TPoint p;
  TWinControl* top = TopAndPoint(control, x, y, &p);
  Application()->MouseButton(top, button, false, p.X, p.Y);
}

void MouseMoveTo(TControl* control, int x, int y) {
  TPoint p;
  TWinControl* top = TopAndPoint(control, x, y, &p);
  Application()->MouseMove(top, p.X, p.Y);
}

void ClickAt(TControl* control, int x, int y) {
  MouseDownAt(control, x, y);
  MouseUpAt(control, x, y);
}

void WheelAt(TControl* control, int x, int y, int delta) {
  TPoint p;
  TWinControl* top = TopAndPoint(control, x, y, &p);
  Application()->MouseWheel(top, p.X, p.Y, delta);
}

// Modifiers go down before the key and up after it in reverse order, so both key events see them
// held.
void PressKey(unsigned vk, TShiftState shift) {
  TApplication* app = Application();
  if (shift & ssShift) app->Key(VK_SHIFT, true);
  if (shift & ssCtrl) app->Key(VK_CONTROL, true);
  if (shift & ssAlt) app->Key(VK_MENU, true);
  app->Key(vk, true);
  app->Key(vk, false);
  if (shift & ssAlt) app->Key(VK_MENU, false);
  if (shift & ssCtrl) app->Key(VK_CONTROL, false);
  if (shift & ssShift) app->Key(VK_SHIFT, false);
}

}  // namespace gui
