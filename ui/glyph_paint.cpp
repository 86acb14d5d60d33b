/*
 * Paints small marks on a canvas from fixed pixel offsets, as filled polygons or single pixels.
 * The arrow and cross painters share one path: a GlyphScope sets the fill and later restores the
 * canvas, Centre gives an anchor point, theme and press shift it, and the shape is drawn around
 * it. The check-mark box is built in layers instead: outline, fill, mark, then the mouse-over
 * ring. NextCheckState supplies the state that such a box shows after a toggle.
 */
#include "ui/glyph_paint.h"

#include <vector>

#include "platform/gui/dc.h"
#include "platform/gui/region.h"
#include "ui/color_math.h"
#include "ui/frame_paint.h"

namespace ui {

using gui::TColor;
using gui::TPoint;

// Seven columns, x 3 to 9, of three stacked pixels each: the stroke falls until x 5 and then
// climbs to the right.
const TMarkPixel kCheckMarkPixels[21] = {
    {3, 5}, {3, 6}, {3, 7}, {4, 6}, {4, 7}, {4, 8}, {5, 7}, {5, 8}, {5, 9}, {6, 6}, {6, 7},
    {6, 8}, {7, 5}, {7, 6}, {7, 7}, {8, 4}, {8, 5}, {8, 6}, {9, 3}, {9, 4}, {9, 5}};

// The device is asked once, on the first call, and the answer is kept for the life of the process.
// NUMCOLORS is -1 for a device with more than 256 colours.
bool ScreenHasFullColor() {
  static const bool full = [] {
    gui::HDC dc = gui::CreateCompatibleDC(nullptr);
    bool result = gui::GetDeviceCaps(dc, gui::NUMCOLORS) == -1;
    gui::DeleteDC(dc);
    return result;
  }();
  return full;
}

namespace {

// Saves the brush colour and pen style, fills with the pen cleared.
class GlyphScope {
 public:
  // The old values are read before the new ones are set, so the destructor can put them back on
  // every return path. The cleared pen leaves polygons without an outline.
  GlyphScope(gui::TCanvas* c, bool enabled) : c_(c) {
    brush_ = c->Brush()->Color();
    pen_ = c->Pen()->Style();
    c->Brush()->SetColor(enabled ? TColor{0} : gui::clBtnShadow);
    c->Pen()->SetStyle(gui::psClear);
  }
  ~GlyphScope() {
    c_->Brush()->SetColor(brush_);
    c_->Pen()->SetStyle(pen_);
  }
  TColor Fill() const { return c_->Brush()->Color(); }

 private:
  gui::TCanvas* c_;
  TColor brush_;
  gui::TPenStyle pen_;
};

// An even height has no middle row, so the upper of the two is taken: rows 0 to 9 give Y = 5 - 1 =
// 4, while a height of 11 gives 5. An even width keeps the right-hand column.
TPoint Centre(const gui::TRect& r) {
  TPoint p{r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
  if ((r.Bottom - r.Top) % 2 == 0) --p.Y;
  return p;
}

void Row(gui::TCanvas* c, int x0, int x1, int y) {  // pixels x0..x1 inclusive
  for (int x = x0; x <= x1; ++x) c->SetPixel(x, y, c->Brush()->Color());
}

}  // namespace

void PaintDropDownArrow(gui::TCanvas* c, gui::TRect rect, bool themed, bool enabled,
                        bool pressed) {
  GlyphScope scope(c, enabled);
  TPoint p = Centre(rect);
  p.Y += themed ? 4 : 2;
  if (pressed) {
    ++p.X;
    ++p.Y;
  }
  const int x = p.X, y = p.Y;
  if (themed) {
    c->Polygon({{x, y}, {x - 4, y - 5}, {x - 3, y - 7}, {x, y - 3}, {x + 3, y - 7}, {x + 5, y - 5}});
    return;
  }
  // Built upwards from the tip: one pixel at y, then 3, 5 and 7 pixels, the widest row at y - 3.
  for (int i = 0; i < 4; ++i) Row(c, x - i, x + i, y - i);
}

void PaintDirectionArrow(gui::TCanvas* c, gui::TRect rect, int direction, bool themed,
                         bool enabled, bool pressed) {
  GlyphScope scope(c, enabled);
  TPoint p = Centre(rect);
  if (themed) {
    // The themed shapes are not centred on their anchor: (x, y) is the base line for up, the tip
    // for down and left, and the base for right. Each direction therefore has its own shift.
    static const int kMove[4][2] = {{0, 4}, {0, 2}, {-1, 0}, {-3, 0}};
    p.X += kMove[direction & 3][0];
    p.Y += kMove[direction & 3][1];
  } else if (direction <= 1) {
    p.Y += 1;
  } else {
    // Left and right arrows both cover x to x + 3, so stepping back 2 spreads them over centre - 2
    // to centre + 1.
    p.X -= 2;
  }
  if (enabled && pressed) {
    ++p.X;
    ++p.Y;
  }
  const int x = p.X, y = p.Y;
  if (themed) {
    std::vector<TPoint> pts;
    switch (direction) {
      case 0: pts = {{x, y - 5}, {x + 4, y}, {x + 1, y}, {x, y - 2}, {x - 1, y}, {x - 4, y}}; break;
      case 1: pts = {{x, y}, {x - 3, y - 4}, {x, y - 4}, {x, y - 3}, {x + 1, y - 4}, {x + 4, y - 4}}; break;
      case 2: pts = {{x, y}, {x + 4, y - 4}, {x + 4, y - 1}, {x + 3, y}, {x + 4, y + 1}, {x + 4, y + 4}}; break;
      default: pts = {{x + 4, y}, {x, y + 4}, {x, y + 1}, {x + 1, y}, {x, y - 1}, {x, y - 4}}; break;
    }
    c->Polygon(pts);
    return;
  }
  const TColor fill = c->Brush()->Color();
  // Each step draws a line of 2 * i + 1 pixels, so the lengths are 1, 3, 5 and 7. Up and left
  // start at the tip and move down or right; down and right start at the tip and move up or left.
  for (int i = 0; i < 4; ++i) {
    switch (direction) {
      case 0: Row(c, x - i, x + i, y - 3 + i); break;
      case 1: Row(c, x - i, x + i, y - i); break;
      case 2:
        for (int yy = y - i; yy <= y + i; ++yy) c->SetPixel(x + i, yy, fill);
        break;
      default:
        for (int yy = y - i; yy <= y + i; ++yy) c->SetPixel(x + 3 - i, yy, fill);
        break;
    }
  }
}

void PaintCloseCross(gui::TCanvas* c, gui::TRect rect, bool /*themed*/, bool enabled,
                     bool pressed) {
  GlyphScope scope(c, enabled);
  TPoint p = Centre(rect);
  if (enabled && pressed) {
    ++p.X;
    ++p.Y;
  }
  const int x = p.X, y = p.Y;
  c->Polygon({{x, y - 1}, {x + 3, y - 4}, {x + 5, y - 4}, {x + 5, y - 3}, {x + 2, y}, {x + 5, y + 4},
              {x + 5, y + 5}, {x + 3, y + 5}, {x, y + 1}, {x - 3, y + 5}, {x - 4, y + 5},
              {x - 4, y + 3}, {x - 1, y}, {x - 4, y - 3}, {x - 4, y - 4}, {x - 3, y - 5}});
}

void PaintGradientRing(gui::TCanvas* c, gui::TRect rect, TGradientDirection direction,
                       TColor start_color, TColor stop_color) {
  // Without full colour the ring is left out altogether, with no plain substitute.
  if (!ScreenHasFullColor()) return;
  gui::HDC dc = c->Handle();
  int saved = gui::SaveDC(dc);
  // Cutting out the interior lets a fill of the whole rectangle show as a 2-pixel ring; a 16 by 16
  // box loses its inner 12 by 12. The saved state is restored afterwards, or later drawing inside
  // the box would stay clipped.
  gui::ExcludeClipRect(dc, rect.Left + 2, rect.Top + 2, rect.Right - 2, rect.Bottom - 2);
  GradientFill(c, rect, direction, start_color, stop_color, 1);
  gui::RestoreDC(dc, saved);
}

void PaintCheckMarkBox(gui::TCanvas* c, gui::TRect rect, const TCheckMarkBox& b) {
  const bool hot_frame = b.DrawState == 2 && b.HotTrackStyle == htsFrame;
  gui::TRect inner = PaintOutlineBox(c, rect, hot_frame ? b.HotFrameColor : b.FrameColor);
  TColor fill;
  TColor mark = b.MarkColor;
  // Pressed and disabled decide the fill alone. Normal and mouse-over share the default branch,
  // where focus comes first: a focused read-only box shows FocusColor unless ReadOnlyColorOnFocus
  // is set.
  switch (b.DrawState) {
    case 1: fill = ShadeColor(b.FocusColor, 20); break;
    case 3:
      fill = b.DisabledColor;
      mark = gui::clBtnShadow;
      break;
    default:
      if (b.Focused) fill = b.ReadOnly && b.ReadOnlyColorOnFocus ? b.ReadOnlyColor : b.FocusColor;
      else fill = b.ReadOnly ? b.ReadOnlyColor : b.FillColor;
      break;
  }
  c->Brush()->SetStyle(gui::bsSolid);
  c->Brush()->SetColor(fill);
  c->FillRect(inner);
  if (b.State == cbChecked) {
    // The offsets count from the outer rectangle, not from inner, so the outline is already
    // included in them.
    for (const TMarkPixel& p : kCheckMarkPixels) c->SetPixel(rect.Left + p.X, rect.Top + p.Y, mark);
  } else if (b.State == cbGrayed) {
    gui::TRect g = inner;
    // The inset of 2 keeps the grayed block clear of the 2-pixel gradient ring that may be drawn
    // along the edge of inner.
    gui::InflateRect(g, -2, -2);
    c->Brush()->SetColor(mark);
    c->FillRect(g);
  }
  // Drawn last so that the fill cannot cover it. With htsFrame the outer outline already has the
  // hot colour, and this second outline inside it thickens the frame.
  if (b.DrawState == 2) {
    if (b.HotTrackStyle == htsInterior)
      PaintGradientRing(c, inner, gdDiagonalDown, b.HotGradientColor, b.HotFrameColor);
    else
      PaintOutlineBox(c, inner, b.HotFrameColor);
  }
}

// With allow_grayed off, a box that was set to grayed goes to checked on its first toggle and does
// not return to grayed by toggling.
TCheckBoxState NextCheckState(TCheckBoxState s, bool allow_grayed) {
  switch (s) {
    case cbUnchecked: return allow_grayed ? cbGrayed : cbChecked;
    case cbChecked: return cbUnchecked;
    default: return cbChecked;
  }
}

}  // namespace ui
