/*
 * Implements the panel's property setters, its client-area inset and its painting. Setters that
 * alter the frame go through Changed, which lays out the children again and repaints.
 * AdjustClientRect and Paint both work from the same bevel and border fields and must agree on the
 * total inset, or aligned children would cover the frame or leave a gap.
 */
#include "platform/gui/panel.h"

#include "platform/gui/draw_text.h"

namespace gui {

TCustomPanel::TCustomPanel(rtl::TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csOpaque |
                  csDoubleClicks | csReplicatable);
  StoreBounds(Left(), Top(), 185, 41);
  SetParentColor(false);
  SetColor(clBtnFace);
}

void TCustomPanel::Changed() {
  Realign();
  Invalidate();
}

// Only the caption moves, so a repaint is enough and the children are not realigned.
void TCustomPanel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}
void TCustomPanel::SetBevelInner(TBevelCut b) {
  if (b == bevel_inner_) return;
  bevel_inner_ = b;
  Changed();
}
void TCustomPanel::SetBevelOuter(TBevelCut b) {
  if (b == bevel_outer_) return;
  bevel_outer_ = b;
  Changed();
}
// Widths below 1 are ignored, not clamped; a bevel is removed with bvNone instead.
void TCustomPanel::SetBevelWidth(int w) {
  if (w == bevel_width_ || w < 1) return;
  bevel_width_ = w;
  Changed();
}
void TCustomPanel::SetBorderWidth(int w) {
  if (w == border_width_ || w < 0) return;
  border_width_ = w;
  Changed();
}

// With both bevels, BevelWidth 2 and BorderWidth 3, each side loses 3 + 2 + 2 = 7 pixels, so 185 x
// 41 becomes 171 x 27.
void TCustomPanel::AdjustClientRect(TRect& rect) const {
  InflateRect(rect, -border_width_, -border_width_);
  int bevel = 0;
  if (bevel_outer_ != bvNone) bevel += bevel_width_;
  if (bevel_inner_ != bvNone) bevel += bevel_width_;
  InflateRect(rect, -bevel, -bevel);
}

void TCustomPanel::Paint() {
  // Indexed by TAlignment, so the order must follow that enum.
  static const unsigned kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  auto colors = [](TBevelCut b, TColor& top, TColor& bottom) {
    // Any cut but bvLowered, bvSpace included, gets the raised colours.
    top = b == bvLowered ? clBtnShadow : clBtnHighlight;
    bottom = b == bvLowered ? clBtnHighlight : clBtnShadow;
  };
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  TColor top, bottom;
  if (bevel_outer_ != bvNone) {
    colors(bevel_outer_, top, bottom);
    Frame3D(c, r, top, bottom, bevel_width_);
  }
  Frame3D(c, r, Color(), Color(), border_width_);
  if (bevel_inner_ != bvNone) {
    colors(bevel_inner_, top, bottom);
    Frame3D(c, r, top, bottom, bevel_width_);
  }
  c->Brush()->SetColor(Color());
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(r);
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(Font());
  DrawText(c->Handle(), Caption(), &r, DT_EXPANDTABS | DT_SINGLELINE | DT_VCENTER | kAlign[alignment_]);
}

void TCustomPanel::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_TEXTCHANGED:
    case CM_BORDERCHANGED:
      Invalidate();
      break;
    case WM_SIZE:
      if (full_repaint_) Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::Dispatch(m);
}

}  // namespace gui
