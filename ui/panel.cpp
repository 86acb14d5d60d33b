/*
 * Draws and sizes the panel and keeps its children in step with it. Paint works from the outside
 * in: the border is drawn first and yields the rectangle left over, and the client fill, grid and
 * caption use that rectangle before OnPaint runs. The setters here store a value and invalidate,
 * so the drawing waits for the next paint. Messages arrive in Dispatch, where a change of the
 * enabled state leads to EnabledChanged; Notification prunes its list of child states when a child
 * goes.
 */
#include "ui/panel.h"

#include <algorithm>

#include "platform/gui/draw_text.h"
#include "ui/frame_paint.h"
#include "ui/parent_image.h"

namespace ui {

using gui::TRect;

TVnPanel::TVnPanel(rtl::TComponent* owner)
    : gui::TCustomControl(owner), TFrameStyleProperties(kDefaultFrameStyle) {
  SetControlStyle(ControlStyle() | gui::csAcceptsControls | gui::csOpaque);
  // Without csSetCaption a name given to the panel does not also become its caption.
  SetControlStyle(ControlStyle() & ~gui::csSetCaption);
  SetParentColor(false);
  SetColor(gui::clBtnFace);
  SetBounds(Left(), Top(), 185, 41);
}

// The link is released while the panel is still whole, before the member and base destructors run.
TVnPanel::~TVnPanel() { frame_.Release(); }

void TVnPanel::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TCustomControl::Notification(component, operation);
  if (operation == rtl::opRemove) {
    frame_.Forget(component);
    // A freed child must leave the list, or a later control at the same address would inherit its
    // entry in EnabledChanged.
    remembered_.erase(std::remove_if(remembered_.begin(), remembered_.end(),
                                     [&](const auto& e) { return e.first == component; }),
                      remembered_.end());
  }
}

// Transparent children show the panel's surface, so a new gradient has to repaint them too; an
// equal value returns early and repaints nothing.
void TVnPanel::SetGradientColorStart(gui::TColor v) {
  if (v == gradient_start_) return;
  gradient_start_ = v;
  Invalidate();
  RepaintTransparentChildren(this);
}

void TVnPanel::SetGradientColorStop(gui::TColor v) {
  if (v == gradient_stop_) return;
  gradient_stop_ = v;
  Invalidate();
  RepaintTransparentChildren(this);
}

void TVnPanel::SetGradientDirection(TGradientDirection v) {
  if (v == gradient_direction_) return;
  gradient_direction_ = v;
  Invalidate();
  RepaintTransparentChildren(this);
}

void TVnPanel::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  // csOpaque declares that the control covers its whole area, which no longer holds once the
  // parent shows through.
  if (v) SetControlStyle(ControlStyle() & ~gui::csOpaque);
  else SetControlStyle(ControlStyle() | gui::csOpaque);
  Invalidate();
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

void TVnPanel::FrameControllerChanged() {
  TVnFrameController* c = frame_.Controller();
  if (c == nullptr || !c->FrameVisible()) return;
  TakeControllerFrame(frame_, *c);
  if (frame_.Wants(fcpColor)) SetColor(c->Color());
  if (frame_.Wants(fcpParentColor)) SetParentColor(c->ParentColor());
  // Color() is read after both setters, because following the parent's color can replace the one
  // just taken from the controller.
  if (frame_.Wants(fcpColor)) TakeShadesOf(Color());
  Invalidate();
}

TRect TVnPanel::InnerBordersRect(TRect r) const { return InsideStyledRings(r); }

void TVnPanel::AdjustClientRect(TRect& rect) const {
  gui::TCustomControl::AdjustClientRect(rect);
  // BorderWidth applies to all four sides, the styled rings to the chosen ones. With a two pixel
  // groove at the bottom and no border width, a 100 x 40 panel leaves its children 100 x 38.
  gui::InflateRect(rect, -frame_style_.BorderWidth, -frame_style_.BorderWidth);
  rect = InnerBordersRect(rect);
}

void TVnPanel::SetBounds(int left, int top, int width, int height) {
  // A bottom-aligned panel grows upward: Top 80 and Height 40 with a new height of 60 give 80 + 40
  // - 60 = 60, so the lower edge stays at 120.
  if (Align() == gui::alBottom && height != Height()) top = Top() + Height() - height;
  if (Align() == gui::alRight && width != Width()) left = Left() + Width() - width;
  // The partial repaint needs an empty caption, since an aligned caption moves when the size
  // changes.
  if (!full_repaint_ && Caption().empty() && HandleAllocated()) {
    TRect inner = InnerBordersRect({0, 0, Width(), Height()});
    gui::InflateRect(inner, -frame_style_.BorderWidth, -frame_style_.BorderWidth);
    // The strip runs from one pixel inside the old border to the old right edge. It is measured
    // with the old size, so this must come before the base call.
    if (width != Width()) InvalidateRect({inner.Right - 1, 0, Width(), Height()}, true);
    if (height != Height()) InvalidateRect({0, inner.Bottom - 1, Width(), Height()}, true);
  } else {
    Invalidate();
  }
  gui::TCustomControl::SetBounds(left, top, width, height);
}

void TVnPanel::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::WM_ERASEBKGND:
      if (transparent_ && paint_client_area_)
        PaintParentImageOnDC(this, reinterpret_cast<gui::HDC>(m.WParam), true);
      // A result of 1 reports the erase as done; the base class is not asked to fill the area.
      m.Result = 1;
      return;
    case gui::CM_MOUSEENTER:
      gui::TCustomControl::Dispatch(m);
      if (!HasState(rtl::csDesigning) && OnMouseEnter) OnMouseEnter(this);
      return;
    case gui::CM_MOUSELEAVE:
      gui::TCustomControl::Dispatch(m);
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case gui::CM_ENABLEDCHANGED:
      gui::TCustomControl::Dispatch(m);
      EnabledChanged();
      return;
    default:
      gui::TCustomControl::Dispatch(m);
  }
}

void TVnPanel::EnabledChanged() {
  Repaint();
  if (!Enabled()) {
    remembered_.clear();
    for (int i = 0; i < ControlCount(); ++i) {
      gui::TControl* child = Controls(i);
      remembered_.emplace_back(child, child->Enabled());
      // Asks for the removal notice that lets Notification drop this entry if the child is freed
      // first.
      child->FreeNotification(this);
    }
    // A second pass, so that the record is complete before any child is changed.
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetEnabled(false);
  } else {
    for (int i = 0; i < ControlCount(); ++i) {
      gui::TControl* child = Controls(i);
      auto it = std::find_if(remembered_.begin(), remembered_.end(),
                             [&](const auto& e) { return e.first == child; });
      // A child missing from the list, such as one added while the panel was disabled, is enabled.
      // Recorded states true, false, true enable the first and third.
      if (it == remembered_.end() || it->second) child->SetEnabled(true);
    }
  }
}

void TVnPanel::Paint() {
  gui::TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  TInnerOuterBorder b = InnerOuterBorder();
  // A preset color scheme also decides the flat frame color; custom gradient colors leave the
  // panel's own frame settings in place.
  if (visual_style_ == vsGradient && gradient_color_style_ != gcsCustom) {
    b.FlatColor = XpFrameColor(gradient_color_style_);
    b.FlatAdjustment = 0;
  }
  b.Color = Color();
  b.ParentColor = Parent() ? Parent()->Color() : Color();
  b.Transparent = transparent_;
  r = PaintInnerOuterBorder(c, r, b);
  if (!transparent_ && paint_client_area_) {
    if (visual_style_ == vsGradient) {
      TColorPair colors = gradient_color_style_ == gcsCustom
                              ? TColorPair{gradient_start_, gradient_stop_}
                              : XpGradientColors(gradient_color_style_);
      GradientFill(c, r, gradient_direction_, colors.Start, colors.Stop, 1);
    } else {
      c->Brush()->SetStyle(gui::bsSolid);
      c->Brush()->SetColor(Color());
      c->FillRect(r);
    }
  }
  if (show_grid_) PaintGrid(r);
  // The clear brush keeps the text from painting a box over the fill and grid; solid is set again
  // before OnPaint handlers draw.
  c->Brush()->SetStyle(gui::bsClear);
  PaintCaption(r);
  c->Brush()->SetStyle(gui::bsSolid);
  if (OnPaint) OnPaint(this);
}

void TVnPanel::PaintCaption(TRect r) {
  const std::string caption = Caption();
  if (caption.empty()) return;
  gui::TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  gui::InflateRect(r, -text_margin_, -text_margin_);
  unsigned flags = gui::DT_EXPANDTABS | gui::DT_VCENTER;
  flags |= alignment_ == taLeftJustify ? gui::DT_LEFT : alignment_ == taRightJustify ? gui::DT_RIGHT : gui::DT_CENTER;
  if (word_wrap_) flags |= gui::DT_WORDBREAK;
  TRect calc = r;
  // Measures with the same flags as the real drawing, so that wrapped lines count toward the
  // height used for vertical placement.
  gui::DrawText(c->Handle(), caption, &calc, flags | gui::DT_CALCRECT);
  const int h = calc.Height();
  switch (alignment_vertical_) {
    case avTop: r.Bottom = std::min(r.Bottom, r.Top + h); break;
    case avCenter:
      // With r from 0 to 40 and a text height of 13, Top becomes 27 / 2 = 13 and Bottom 26.
      r.Top = (r.Top + r.Bottom - h) / 2;
      r.Bottom = std::min(r.Bottom, r.Top + h);
      break;
    case avBottom: r.Top = std::max(r.Top, r.Bottom - h - 1); break;
  }
  if (!Enabled()) {
    TRect shifted = r;
    // Disabled text looks engraved: a highlight copy one pixel down and right goes first, then the
    // shadow-colored text over it.
    gui::OffsetRect(shifted, 1, 1);
    c->Font()->SetColor(gui::clBtnHighlight);
    gui::DrawText(c->Handle(), caption, &shifted, flags);
    c->Font()->SetColor(gui::clBtnShadow);
  }
  gui::DrawText(c->Handle(), caption, &r, flags);
}

void TVnPanel::PaintGrid(const TRect& r) {
  gui::TCanvas* c = Canvas();
  // A spacing of zero or less gives no marks in that direction and avoids a division by zero.
  // Width 100 with spacing 8 gives 12 columns, at offsets 7, 15 and so on up to 95.
  const int nx = grid_x_ > 0 ? r.Width() / grid_x_ : 0;
  const int ny = grid_y_ > 0 ? r.Height() / grid_y_ : 0;
  c->Pen()->SetColor(grid_color_);
  if (grid_style_ == gsDots) {
    for (int i = 1; i <= nx; ++i)
      for (int j = 1; j <= ny; ++j)
        c->SetPixel(r.Left + i * grid_x_ - 1, r.Top + j * grid_y_ - 1, grid_color_);
    return;
  }
  const bool solid = grid_style_ == gsSolidLines;
  for (int i = 1; i <= nx; ++i) {
    int x = r.Left + i * grid_x_ - 1;
    if (solid) {
      c->MoveTo(x, r.Top);
      // LineTo leaves out its end point, so the line stops at the last row inside r.
      c->LineTo(x, r.Bottom);
    } else {
      for (int y = r.Top + 1; y < r.Bottom; y += 2) c->SetPixel(x, y, grid_color_);
    }
  }
  for (int j = 1; j <= ny; ++j) {
    int y = r.Top + j * grid_y_ - 1;
    if (solid) {
      c->MoveTo(r.Left, y);
      c->LineTo(r.Right, y);
    } else {
      for (int x = r.Left + 1; x < r.Right; x += 2) c->SetPixel(x, y, grid_color_);
    }
  }
}

// Looks at direct children only and asks each for its current transparency; controls without the
// interface are passed over.
void RepaintTransparentChildren(gui::TWinControl* container) {
  for (int i = 0; i < container->ControlCount(); ++i) {
    gui::TControl* child = container->Controls(i);
    if (auto* t = dynamic_cast<IVnTransparentControl*>(child); t != nullptr && t->TransparentProperty())
      child->Invalidate();
  }
}

}  // namespace ui
