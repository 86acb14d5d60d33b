/*
 * Paints a control's frame into its window's device context and asks for that frame to be
 * repainted. PaintFramedControl picks the normal or the hot settings and hands them to
 * PaintControlFrame, which erases and draws at once; RefreshWindowFrame only invalidates, so its
 * drawing happens later.
 */
#include "ui/control_frame.h"

#include "platform/gui/dc.h"
#include "platform/gui/region.h"
#include "platform/gui/window_manager.h"
#include "ui/frame_paint.h"

namespace ui {

void PaintControlFrame(gui::TCanvas* canvas, int width, int height, TFrameStyle style, gui::TColor color,
                       gui::TColor frame_color, TSides sides, bool keep_background) {
  const gui::TRect rect{0, 0, width, height};
  // Erasing covers all four sides even when fewer are drawn, so the sides left out show the
  // control's colour.
  if (!keep_background) PaintBevelRings(canvas, rect, color, color, 2, sdAllSides);
  switch (style) {
    case fsFlat: PaintSides(canvas, rect, frame_color, frame_color, sides); break;
    case fsFlatBold: PaintBevelRings(canvas, rect, frame_color, frame_color, 2, sides); break;
    default:
      if (color == gui::clWindow)
        PaintStyledFrameSides(canvas, rect, style, sides);
      else
        PaintColorStyledFrameSides(canvas, rect, color, style, sides);
      break;
  }
}

void RefreshWindowFrame(gui::TWinControl* window, const gui::TRect& rect) {
  if (!window || !window->HandleAllocated()) return;
  gui::HDC dc = gui::GetWindowDC(window);
  gui::TRect box;
  const int kind = gui::GetClipBox(dc, &box);
  // The result is already in kind, so the context is given back before the early return.
  gui::ReleaseDC(window, dc);
  if (kind == gui::RGN_ERROR || kind == gui::NULLREGION) return;
  gui::RedrawWindow(window, &rect, nullptr, gui::RDW_FRAME | gui::RDW_INVALIDATE);
}

void PaintFramedControl(gui::TWinControl* control, const TControlFrameSettings& s, bool hot) {
  if (!s.FrameVisible || s.Themed() || !control->HandleAllocated()) return;
  gui::HDC dc = gui::GetWindowDC(control);
  {
    gui::TCanvas canvas;
    canvas.SetHandle(dc);
    const bool use_hot = s.FrameHotTrack && hot;
    PaintControlFrame(&canvas, control->Width(), control->Height(), use_hot ? s.FrameHotStyle : s.FrameStyle,
                      control->Color(), use_hot ? s.FrameHotColor : s.FrameColor, s.FrameSides, false);
    // Detach the context before the canvas is destroyed: it belongs to the window and goes back
    // through ReleaseDC below.
    canvas.SetHandle(nullptr);
  }
  gui::ReleaseDC(control, dc);
}

}  // namespace ui
