// Frame painters of the framed controls.  Each paints into rect on the canvas
// with MoveTo/LineTo (end points not drawn) and returns the rectangle left inside
// the lines it drew; sides outside the chosen set are neither drawn nor shrunk.
// A line colour of clNone is not drawn (the side still shrinks).
#pragma once

#include "platform/gui/canvas.h"
#include "platform/gui/types.h"
#include "ui/frame_types.h"

namespace ui {

using gui::TCanvas;
using gui::TRect;

TRect PaintSides(TCanvas* canvas, TRect rect, gui::TColor top_left, gui::TColor bottom_right,
                 TSides sides);
TRect PaintBevelRings(TCanvas* canvas, TRect rect, gui::TColor top_left,
                      gui::TColor bottom_right, int count, TSides sides);
TRect PaintCtl3DSides(TCanvas* canvas, TRect rect, bool lowered, TSides sides);
TRect PaintButtonFrameSides(TCanvas* canvas, TRect rect, bool down, TSides sides);
TRect PaintButtonFrame(TCanvas* canvas, TRect rect, bool down);
TRect PaintColorButtonFrameSides(TCanvas* canvas, TRect rect, gui::TColor face, bool down,
                                 TSides sides);
TRect PaintColorButtonFrame(TCanvas* canvas, TRect rect, gui::TColor face, bool down);
// The etched line of grooves and bumps: outer colour a, inner colour b.
TRect PaintEtchedSides(TCanvas* canvas, TRect rect, gui::TColor a, gui::TColor b, TSides sides);
TRect PaintStyledFrameSides(TCanvas* canvas, TRect rect, TFrameStyle style, TSides sides);
TRect PaintStyledFrame(TCanvas* canvas, TRect rect, TFrameStyle style);
TRect PaintColorStyledFrameSides(TCanvas* canvas, TRect rect, gui::TColor face,
                                 TFrameStyle style, TSides sides);
TRect PaintColorStyledFrame(TCanvas* canvas, TRect rect, gui::TColor face, TFrameStyle style);
TRect PaintOutlineBox(TCanvas* canvas, TRect rect, gui::TColor color);
void PaintDottedHorzLine(TCanvas* canvas, int x1, int x2, int y);
void PaintDottedVertLine(TCanvas* canvas, int x, int y1, int y2);
TRect PaintDottedFocusRect(TCanvas* canvas, TRect rect);
TRect PaintRoundedFlatFrame(TCanvas* canvas, TRect rect, gui::TColor color, TSides sides);
// A one-pixel rectangle with its four corner pixels left out.
TRect PaintFlatRectangle(TCanvas* canvas, TRect rect, gui::TColor color);

struct TInnerOuterBorder {
  TFrameStyle Outer = fsNone;
  TFrameStyle Inner = fsNone;
  int BorderWidth = 0;
  TSides Sides = sdAllSides;
  int BevelWidth = 1;
  gui::TColor BorderColor = 0;
  gui::TColor Highlight = 0;
  gui::TColor Shadow = 0;
  gui::TColor FlatColor = 0;
  int FlatAdjustment = 0;
  gui::TColor Color = 0;
  gui::TColor ParentColor = 0;
  bool Transparent = false;
  bool FlatRectangle = false;
};
// The composite border of panels, labels and progress bars.
TRect PaintInnerOuterBorder(TCanvas* canvas, TRect rect, const TInnerOuterBorder& b);

}  // namespace ui
