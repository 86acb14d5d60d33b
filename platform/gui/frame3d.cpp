/*
 * Draws nested bevel rings with a one-pixel pen, treating right and bottom as inclusive until the
 * loop ends.
 */
#include "platform/gui/frame3d.h"

namespace gui {

void Frame3D(TCanvas* canvas, TRect& rect, TColor top_color, TColor bottom_color, int width) {
  canvas->Pen()->SetWidth(1);
  --rect.Bottom;
  --rect.Right;
  while (width-- > 0) {
    TPoint top_right{rect.Right, rect.Top}, bottom_left{rect.Left, rect.Bottom};
    canvas->Pen()->SetColor(top_color);
    canvas->Polyline({bottom_left, rect.TopLeft(), top_right});
    canvas->Pen()->SetColor(bottom_color);
    // The polyline leaves out its end point, so it runs one pixel further.
    --bottom_left.X;
    canvas->Polyline({top_right, rect.BottomRight(), bottom_left});
    InflateRect(rect, -1, -1);
  }
  ++rect.Bottom;
  ++rect.Right;
}

}  // namespace gui
