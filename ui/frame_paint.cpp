/*
 * Draws bevelled, etched, rounded and dotted frames line by line on a canvas. The straight frames
 * are built from PaintSides: its shrunken result is the rectangle of the next ring, so a frame
 * grows from the outside in. Style painters choose the line colours either from the system colours
 * or from tints and shades of a face colour, then hand over to the ring and etching painters.
 * PaintInnerOuterBorder chains an outer style, a plain band and an inner style in the same way. No
 * state is kept here, but the canvas pen is left with the last colour and position used.
 */
#include "ui/frame_paint.h"

#include "ui/color_math.h"

namespace ui {

using gui::clNone;
using gui::TColor;

// Gives the thickness per side that PaintInnerOuterBorder uses up for a style, so layout code can
// find the inner edge without painting. Keep the two in step: if a painter's shrinkage changes
// here alone, contents overlap the frame or leave a gap.
int FrameStyleWidth(TFrameStyle style, int bevel_width) {
  switch (style) {
    case fsNone: return 0;
    case fsFlat: return 1;
    case fsStatus:
    case fsPopup: return bevel_width;
    // Two-ring, etched, bold and rounded styles all take two pixels, whatever the bevel width.
    default: return 2;
  }
}

namespace {

// The end point is not drawn, so callers pass one past the last pixel: x1 = 0, x2 = 6 colours
// pixels 0 to 5.
void Line(TCanvas* c, TColor color, int x1, int y1, int x2, int y2) {
  c->Pen()->SetColor(color);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

TColor StyleTopLeft(TFrameStyle s) {
  // Indexed by the enumerator's value, so the entries must follow the declaration order of
  // TFrameStyle, and likewise in StyleBottomRight. A style inserted in the enum needs an entry in
  // both tables.
  static const TColor kColors[] = {gui::clWindow,     gui::cl3DDkShadow, gui::clBtnShadow,
                                   gui::clBtnHighlight, gui::clBtnShadow,  clNone,
                                   gui::cl3DDkShadow, clNone,            gui::clBtnShadow,
                                   gui::clBtnHighlight, gui::clBtnShadow};
  // Styles beyond fsFlatBold have no entry; the bound keeps them from reading past the array.
  return s <= fsFlatBold ? kColors[s] : clNone;
}

TColor StyleBottomRight(TFrameStyle s) {
  static const TColor kColors[] = {gui::clWindow,     gui::cl3DDkShadow, gui::clBtnHighlight,
                                   gui::clBtnShadow,  gui::clBtnHighlight, clNone,
                                   gui::clBtnFace,    clNone,            gui::clBtnHighlight,
                                   gui::clBtnShadow,  gui::clBtnShadow};
  return s <= fsFlatBold ? kColors[s] : clNone;
}

// The second ring starts from what the first left over. On a side that is not chosen nothing
// shrinks, so both rings' lines run up to that edge.
TRect TwoRings(TCanvas* c, TRect r, TColor otl, TColor obr, TColor itl, TColor ibr, TSides s) {
  r = PaintSides(c, r, otl, obr, s);
  return PaintSides(c, r, itl, ibr, s);
}

}  // namespace

TRect PaintSides(TCanvas* canvas, TRect r, TColor top_left, TColor bottom_right, TSides sides) {
  if (top_left != clNone) {
    if (HasSide(sides, sdLeft)) Line(canvas, top_left, r.Left, r.Top, r.Left, r.Bottom);
    if (HasSide(sides, sdTop)) Line(canvas, top_left, r.Left, r.Top, r.Right, r.Top);
  }
  // Drawn after the top and left lines, so this colour wins the shared corners. With all sides of
  // {0,0,4,3}, pixels (3,0) and (0,2) get bottom_right, and only (0,0) is a top_left corner.
  if (bottom_right != clNone) {
    if (HasSide(sides, sdRight))
      Line(canvas, bottom_right, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
    if (HasSide(sides, sdBottom))
      Line(canvas, bottom_right, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
  }
  // Shrinking depends on the side alone, not on the colour, so a style with clNone lines still
  // keeps its place in the layout.
  if (HasSide(sides, sdLeft)) ++r.Left;
  if (HasSide(sides, sdTop)) ++r.Top;
  if (HasSide(sides, sdRight)) --r.Right;
  if (HasSide(sides, sdBottom)) --r.Bottom;
  return r;
}

TRect PaintBevelRings(TCanvas* canvas, TRect rect, TColor top_left, TColor bottom_right,
                      int count, TSides sides) {
  canvas->Pen()->SetWidth(1);
  // Each pass works on the rectangle the last one returned; a count of zero or less draws nothing
  // and returns rect unchanged. Two rings on the left side alone turn {0,0,20,10} into
  // {2,0,20,10}.
  for (int i = 0; i < count; ++i) rect = PaintSides(canvas, rect, top_left, bottom_right, sides);
  return rect;
}

// Lowering swaps the light and dark edges and also which dark shade lies outside: the outer ring
// is clBtnShadow when lowered but cl3DDkShadow when raised.
TRect PaintCtl3DSides(TCanvas* canvas, TRect rect, bool lowered, TSides sides) {
  if (lowered)
    return TwoRings(canvas, rect, gui::clBtnShadow, gui::clBtnHighlight, gui::cl3DDkShadow,
                    gui::cl3DLight, sides);
  return TwoRings(canvas, rect, gui::cl3DLight, gui::cl3DDkShadow, gui::clBtnHighlight,
                  gui::clBtnShadow, sides);
}

TRect PaintButtonFrameSides(TCanvas* canvas, TRect rect, bool down, TSides sides) {
  // A pressed button has the same colour on opposite edges, so it reads as sunk flat and not as
  // lit from the top left.
  if (down)
    return TwoRings(canvas, rect, gui::clBtnText, gui::clBtnText, gui::clBtnShadow,
                    gui::clBtnShadow, sides);
  return TwoRings(canvas, rect, gui::clBtnHighlight, gui::cl3DDkShadow, gui::cl3DLight,
                  gui::clBtnShadow, sides);
}

TRect PaintButtonFrame(TCanvas* canvas, TRect rect, bool down) {
  return PaintButtonFrameSides(canvas, rect, down, sdAllSides);
}

TRect PaintColorButtonFrameSides(TCanvas* canvas, TRect rect, TColor face, bool down,
                                 TSides sides) {
  if (down) {
    TColor d100 = ShadeColor(face, 100), d50 = ShadeColor(face, 50);
    return TwoRings(canvas, rect, d100, d100, d50, d50, sides);
  }
  return TwoRings(canvas, rect, TintColor(face, 100), ShadeColor(face, 100), TintColor(face, 40),
                  ShadeColor(face, 50), sides);
}

TRect PaintColorButtonFrame(TCanvas* canvas, TRect rect, TColor face, bool down) {
  return PaintColorButtonFrameSides(canvas, rect, face, down, sdAllSides);
}

// Draws the same outline twice, one pixel apart: b shifted down and right, then a over it. In a 6
// by 5 rectangle with all sides, b covers columns 1 to 5 and rows 1 to 4, a covers columns 0 to 4
// and rows 0 to 3.
TRect PaintEtchedSides(TCanvas* c, TRect r, TColor a, TColor b, TSides s) {
  bool left = HasSide(s, sdLeft), top = HasSide(s, sdTop), right = HasSide(s, sdRight),
       bottom = HasSide(s, sdBottom);
  // The shifted outlines each miss the end pixel of some lines, so these single pixels fill the
  // gaps. With only the top side, a stops before the last column and b starts at the second, hence
  // a at (Right - 1, Top) and b at (Left, Top + 1).
  if (right) c->SetPixel(r.Right - 1, r.Top, b);
  if (top && !right) c->SetPixel(r.Right - 1, r.Top, a);
  if (bottom) c->SetPixel(r.Left, r.Bottom - 1, b);
  if (left && !bottom) c->SetPixel(r.Left, r.Bottom - 1, a);
  if (top && !left) c->SetPixel(r.Left, r.Top + 1, b);
  if (left && !top) c->SetPixel(r.Left + 1, r.Top, b);
  if (bottom && !right) c->SetPixel(r.Right - 1, r.Bottom - 2, a);
  if (right && !bottom) c->SetPixel(r.Right - 2, r.Bottom - 1, a);
  TRect inner{r.Left + 1, r.Top + 1, r.Right, r.Bottom};
  PaintSides(c, inner, b, b, s);
  gui::OffsetRect(inner, -1, -1);
  // Must come after the b outline, because a has to win where the two cross, such as pixel (4,1)
  // of the 6 by 5 example.
  PaintSides(c, inner, a, a, s);
  if (left) r.Left += 2;
  if (top) r.Top += 2;
  if (right) r.Right -= 2;
  if (bottom) r.Bottom -= 2;
  return r;
}

TRect PaintStyledFrameSides(TCanvas* canvas, TRect rect, TFrameStyle style, TSides sides) {
  switch (style) {
    case fsNone: return rect;
    case fsFlat:
    case fsStatus:
    case fsPopup:
      // Status and popup get a single line here; PaintInnerOuterBorder handles them itself to draw
      // BevelWidth rings.
      return PaintSides(canvas, rect, StyleTopLeft(style), StyleBottomRight(style), sides);
    case fsLowered:
    case fsRaised: return PaintCtl3DSides(canvas, rect, style == fsLowered, sides);
    case fsButtonDown:
    case fsButtonUp: return PaintButtonFrameSides(canvas, rect, style == fsButtonDown, sides);
    case fsFlatBold:
      return PaintBevelRings(canvas, rect, StyleTopLeft(style), StyleBottomRight(style), 2, sides);
    case fsGroove:
    case fsBump:
      return PaintEtchedSides(canvas, rect, StyleTopLeft(style), StyleBottomRight(style), sides);
    // Nothing is drawn or shrunk, since the rounded frame needs a line colour that this function
    // does not receive; PaintInnerOuterBorder calls PaintRoundedFlatFrame for it.
    case fsFlatRounded: return rect;
  }
  return rect;
}

TRect PaintStyledFrame(TCanvas* canvas, TRect rect, TFrameStyle style) {
  return PaintStyledFrameSides(canvas, rect, style, sdAllSides);
}

TRect PaintColorStyledFrameSides(TCanvas* c, TRect r, TColor face, TFrameStyle style,
                                 TSides s) {
  // The number is the strength of the shade or tint, computed from face, so the frame follows the
  // control's own colour instead of the system scheme.
  TColor d50 = ShadeColor(face, 50), d100 = ShadeColor(face, 100);
  TColor l50 = TintColor(face, 50), l100 = TintColor(face, 100);
  switch (style) {
    case fsNone: return r;
    case fsFlat: return PaintSides(c, r, d50, d50, s);
    case fsGroove: return PaintEtchedSides(c, r, d50, l100, s);
    case fsLowered: return TwoRings(c, r, d50, l100, d100, l50, s);
    case fsRaised: return TwoRings(c, r, l50, d100, l100, d50, s);
    case fsButtonDown:
    case fsButtonUp: return PaintColorButtonFrameSides(c, r, face, style == fsButtonDown, s);
    case fsStatus: return PaintSides(c, r, d50, l100, s);
    case fsPopup: return PaintSides(c, r, l100, d50, s);
    case fsFlatBold: return PaintBevelRings(c, r, d50, d50, 2, s);
    // A bump is the groove with its two colours exchanged.
    default: return PaintEtchedSides(c, r, l100, d50, s);
  }
}

TRect PaintColorStyledFrame(TCanvas* canvas, TRect rect, TColor face, TFrameStyle style) {
  return PaintColorStyledFrameSides(canvas, rect, face, style, sdAllSides);
}

TRect PaintOutlineBox(TCanvas* canvas, TRect rect, TColor color) {
  return PaintSides(canvas, rect, color, color, sdAllSides);
}

void PaintDottedHorzLine(TCanvas* canvas, int x1, int x2, int y) {
  // Starts one pixel in and excludes x2: x1 = 0, x2 = 6 sets pixels 1, 3 and 5. Pixels are set
  // directly in black, so the pen plays no part.
  for (int x = x1 + 1; x < x2; x += 2) canvas->SetPixel(x, y, 0);
}

void PaintDottedVertLine(TCanvas* canvas, int x, int y1, int y2) {
  for (int y = y1 + 1; y < y2; y += 2) canvas->SetPixel(x, y, 0);
}

// The top-left corner stays blank because both lines through it start one pixel in; whether the
// other corners get a dot depends on the width and height being odd or even.
TRect PaintDottedFocusRect(TCanvas* canvas, TRect r) {
  PaintDottedVertLine(canvas, r.Left, r.Top, r.Bottom);
  PaintDottedVertLine(canvas, r.Right - 1, r.Top, r.Bottom);
  PaintDottedHorzLine(canvas, r.Left, r.Right, r.Top);
  PaintDottedHorzLine(canvas, r.Left, r.Right, r.Bottom - 1);
  gui::InflateRect(r, -1, -1);
  return r;
}

TRect PaintRoundedFlatFrame(TCanvas* c, TRect r, TColor color, TSides s) {
  bool left = HasSide(s, sdLeft), top = HasSide(s, sdTop), right = HasSide(s, sdRight),
       bottom = HasSide(s, sdBottom);
  // A line stops two pixels short only at a corner where the neighbouring side is drawn too;
  // otherwise it runs to the rectangle's edge.
  int y1 = top ? r.Top + 2 : r.Top, y2 = bottom ? r.Bottom - 2 : r.Bottom;
  int x1 = left ? r.Left + 2 : r.Left, x2 = right ? r.Right - 2 : r.Right;
  if (left) Line(c, color, r.Left, y1, r.Left, y2);
  if (right) Line(c, color, r.Right - 1, y1, r.Right - 1, y2);
  if (top) Line(c, color, x1, r.Top, x2, r.Top);
  if (bottom) Line(c, color, x1, r.Bottom - 1, x2, r.Bottom - 1);
  // One diagonal pixel joins two lines. For {0,0,6,5} the left line is row 2, the top line columns
  // 2 and 3, and (1,1) links them.
  if (left && top) c->SetPixel(r.Left + 1, r.Top + 1, color);
  if (top && right) c->SetPixel(r.Right - 2, r.Top + 1, color);
  if (right && bottom) c->SetPixel(r.Right - 2, r.Bottom - 2, color);
  if (bottom && left) c->SetPixel(r.Left + 1, r.Bottom - 2, color);
  if (left) r.Left += 2;
  if (top) r.Top += 2;
  if (right) r.Right -= 2;
  if (bottom) r.Bottom -= 2;
  return r;
}

TRect PaintFlatRectangle(TCanvas* c, TRect r, TColor color) {
  Line(c, color, r.Left, r.Top + 1, r.Left, r.Bottom - 1);
  Line(c, color, r.Left + 1, r.Top, r.Right - 1, r.Top);
  Line(c, color, r.Right - 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  Line(c, color, r.Left + 1, r.Bottom - 1, r.Right - 1, r.Bottom - 1);
  gui::InflateRect(r, -1, -1);
  return r;
}

TRect PaintInnerOuterBorder(TCanvas* c, TRect r, const TInnerOuterBorder& b) {
  const TColor e = ShiftColorLuminance(b.FlatColor, b.FlatAdjustment);
  const TSides s = b.Sides;
  // Tells whether anything lies between the outer ring and the contents, which decides the colour
  // just inside a rounded outer frame.
  const bool bordered = b.BorderWidth > 0 || b.Inner != fsNone;
  switch (b.Outer) {
    case fsFlat: r = PaintSides(c, r, e, e, s); break;
    case fsFlatBold: r = PaintBevelRings(c, r, e, e, 2, s); break;
    case fsFlatRounded: {
      if (!b.Transparent) {
        // The rounded frame leaves pixels uncovered, so its two-pixel band is filled first: parent
        // colour outside the curve, then border or control colour inside it. r itself is not
        // advanced, so that the frame lands on top of both rings.
        TRect in = PaintSides(c, r, b.ParentColor, b.ParentColor, s);
        TColor ring = bordered ? b.BorderColor : b.Color;
        PaintSides(c, in, ring, ring, s);
      } else if (bordered) {
        TRect in = r;
        gui::InflateRect(in, -1, -1);
        PaintSides(c, in, b.BorderColor, b.BorderColor, s);
      }
      r = PaintRoundedFlatFrame(c, r, e, s);
      break;
    }
    case fsPopup: r = PaintBevelRings(c, r, b.Highlight, b.Shadow, b.BevelWidth, s); break;
    case fsStatus: r = PaintBevelRings(c, r, b.Shadow, b.Highlight, b.BevelWidth, s); break;
    default: r = PaintStyledFrameSides(c, r, b.Outer, s); break;
  }
  // With a one-pixel popup outside, a border of 3 and a one-pixel status inside, {0,0,20,20}
  // becomes {1,1,19,19}, {4,4,16,16} and finally {5,5,15,15}.
  if (b.BorderWidth > 0) r = PaintBevelRings(c, r, b.BorderColor, b.BorderColor, b.BorderWidth, s);
  switch (b.Inner) {
    case fsFlat:
      // This variant draws and shrinks all four sides, whatever b.Sides holds.
      if (b.FlatRectangle) return PaintFlatRectangle(c, r, e);
      return PaintSides(c, r, e, e, s);
    case fsFlatBold: return PaintBevelRings(c, r, e, e, 2, s);
    case fsFlatRounded: {
      // Here the surroundings are the border band, so BorderColor fills outside the curve, even
      // for a transparent control; only the ring inside is skipped then.
      TRect in = PaintSides(c, r, b.BorderColor, b.BorderColor, s);
      if (!b.Transparent) PaintSides(c, in, b.Color, b.Color, s);
      return PaintRoundedFlatFrame(c, r, e, s);
    }
    case fsPopup: return PaintBevelRings(c, r, b.Highlight, b.Shadow, b.BevelWidth, s);
    case fsStatus: return PaintBevelRings(c, r, b.Shadow, b.Highlight, b.BevelWidth, s);
    default: return PaintStyledFrameSides(c, r, b.Inner, s);
  }
}

}  // namespace ui
