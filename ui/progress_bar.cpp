/*
 * Turns a count of finished parts into a whole percentage and paints it as a bar. The part setters
 * feed SetPercent, which stores the value, calls OnChange and repaints; the appearance setters
 * store and invalidate. Paint draws the border, an optional inner band and the bar into a bitmap,
 * with the painter picked by style, and copies the result to the control's canvas. A linked frame
 * controller can push border and colour settings in through FrameControllerChanged.
 */
#include "ui/progress_bar.h"

#include <cmath>

#include "platform/gui/bitmap.h"
#include "ui/assertion.h"
#include "ui/frame_paint.h"

namespace ui {

TVnProgressBar::TVnProgressBar(rtl::TComponent* owner)
    : gui::TGraphicControl(owner), TFrameStyleProperties(kDefaultFrameStyle) {
  SetControlStyle(ControlStyle() | gui::csOpaque);
  // The base version is called directly, so this class's orientation logic does not run; 200 by 24
  // matches the horizontal default.
  gui::TGraphicControl::SetBounds(Left(), Top(), 200, 24);
  Font()->SetColor(bar_color_);
}

TVnProgressBar::~TVnProgressBar() { frame_.Release(); }

void TVnProgressBar::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TGraphicControl::Notification(component, operation);
  if (operation == rtl::opRemove) frame_.Forget(component);
}

void TVnProgressBar::SetTotalParts(std::uint32_t value) {
  if (value == total_parts_) return;
  total_parts_ = value;
  if (!HasState(rtl::csLoading)) {
    parts_complete_ = 0;
    SetPercent(0);
  }
}

void TVnProgressBar::SetPartsComplete(std::uint32_t value) {
  if (value == parts_complete_) return;
  // The limit comes before the loading test, so it holds during loading too: with a total still at
  // 0, any count is stored as 0.
  parts_complete_ = value > total_parts_ ? total_parts_ : value;
  // A zero total leaves the percentage alone and avoids a division by zero.
  if (HasState(rtl::csLoading) || total_parts_ == 0) return;
  double p = std::nearbyint(static_cast<double>(parts_complete_) / total_parts_ * 100.0);
  if (p > 65535) throw ERangeError();
  SetPercent(static_cast<int>(p));
}

void TVnProgressBar::SetPercent(int value) {
  if (value == percent_) return;
  percent_ = value;
  // percent_ is already new here, so a handler that sets the same percentage again returns at once
  // instead of recursing.
  if (OnChange) OnChange(this, percent_);
  Repaint();
}

void TVnProgressBar::SetBarStyle(TBarStyle value) {
  if (value == bar_style_) return;
  bar_style_ = value;
  // Overwrites any earlier ShowPercent and InteriorOffset, so callers must set those after the
  // style.
  show_percent_ = value != bsLED;
  interior_offset_ = value == bsLED ? 1 : 0;
  Invalidate();
}

void TVnProgressBar::SetBarColor(gui::TColor v) {
  if (v == bar_color_) return;
  bar_color_ = v;
  Font()->SetColor(v);
  Invalidate();
}

void TVnProgressBar::FrameControllerChanged() {
  TVnFrameController* c = frame_.Controller();
  if (c == nullptr || !c->FrameVisible()) return;
  TakeControllerFrame(frame_, *c);
  if (frame_.Wants(fcpColor)) SetBackColor(c->Color());
  if (frame_.Wants(fcpParentColor)) SetParentColor(c->ParentColor());
  Invalidate();
}

void TVnProgressBar::SetBounds(int left, int top, int width, int height) {
  gui::TGraphicControl::SetBounds(left, top, width, height);
  // A square counts as horizontal, and an orientation set by hand is replaced here.
  SetOrientation(height > width ? orVertical : orHorizontal);
}

void TVnProgressBar::Paint() {
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // Everything is drawn off screen first, so the control changes in one copy rather than layer by
  // layer.
  gui::TBitmap off(w, h, gui::pf24bit);
  gui::TCanvas* c = off.Canvas();
  c->Font()->Assign(Font());
  gui::TRect r{0, 0, w, h};
  c->Brush()->SetColor(frame_style_.BorderColor);
  c->FillRect(r);
  // The bar has no sides or bevel colours of its own: the value keeps their
  // defaults (every side, the system's bevel colours).
  TInnerOuterBorder b = InnerOuterBorder();
  b.Color = back_color_;
  b.ParentColor = Parent() ? Parent()->Color() : Color();
  b.FlatRectangle = true;
  r = PaintInnerOuterBorder(c, r, b);
  if (interior_offset_ > 0) {
    c->Pen()->SetColor(back_color_);
    c->Pen()->SetWidth(interior_offset_);
    c->Pen()->SetStyle(gui::psInsideFrame);
    c->Brush()->SetStyle(gui::bsClear);
    c->Rectangle(r);
    // Pen and brush are put back before the painters run, and the rectangle then shrinks past the
    // band: an offset of 1 turns 196 by 20 into 194 by 18.
    c->Pen()->SetWidth(1);
    c->Pen()->SetStyle(gui::psSolid);
    c->Brush()->SetStyle(gui::bsSolid);
    gui::InflateRect(r, -interior_offset_, -interior_offset_);
  }
  const std::string text = std::to_string(static_cast<unsigned>(percent_)) + "%";
  switch (bar_style_) {
    case bsTraditional:
      PaintTraditionalBar(c, r, orientation_, show_percent_, text, percent_, back_color_, bar_color_);
      break;
    case bsGradient:
      PaintGradientBar(c, r, orientation_, bar_color_, bar_color_stop_, back_color_, back_color_stop_,
                       gradient_direction_, percent_, show_percent_, text);
      break;
    case bsLED:
      PaintLedBar(c, r, orientation_, bar_color_, back_color_, num_segments_, percent_, false);
      break;
  }
  Canvas()->Draw(0, 0, &off);
}

}  // namespace ui
