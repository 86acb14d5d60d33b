/*
 * Builds a push button in three layers: mouse tracking, caption drawing and transparent corners at
 * the base, then default and cancel keys, groups and frames, then a picture from a glyph strip, a
 * standard kind or an image list. A mouse click or the space bar ends in PerformClick, while
 * dialog keys go straight to Click. Painting goes from Paint to PaintContent, which asks
 * CaptionRect and GlyphRect where things belong. Setters mostly store a value and invalidate, so
 * the look is worked out anew from the current state at each paint.
 */
#include "ui/button.h"

#include "platform/gui/action.h"
#include "platform/gui/button.h"
#include "platform/gui/dc.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/form.h"
#include "ui/color_math.h"
#include "ui/frame_paint.h"
#include "ui/glyph_paint.h"
#include "ui/gradient.h"
#include "ui/parent_image.h"

namespace ui {

using gui::TRect;

// ---- TVnCustomButton ---------------------------------------------------------

TVnCustomButton::TVnCustomButton(rtl::TComponent* owner) : gui::TCustomControl(owner) {
  // csOpaque declares that the control covers its whole rectangle, so the erase handler below has
  // to fill the rounded corners itself.
  SetControlStyle(gui::csCaptureMouse | gui::csSetCaption | gui::csOpaque | gui::csDoubleClicks |
                  gui::csReplicatable | gui::csReflector);
  SetBounds(Left(), Top(), 115, 17);
  SetTabStop(true);
}

void TVnCustomButton::SetHotTrack(bool v) {
  if (v == hot_track_) return;
  hot_track_ = v;
  // The hot-track look has rounded corners that show the parent, so transparency follows the flag
  // and any earlier value is overwritten.
  transparent_ = v;
  InvalidateRect(ClientRect(), true);
}

void TVnCustomButton::SetPressedLook(bool v) {
  if (v == pressed_look_) return;
  pressed_look_ = v;
  Invalidate();
}

void TVnCustomButton::PerformClick() {
  Invalidate();
  Click();
}

void TVnCustomButton::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseDown(button, shift, x, y);
  if (button != gui::mbLeft || !Enabled()) return;
  if (CanFocus()) SetFocus();
  // A press counts only once the focus has really arrived. If it has not, dragging_ stays false
  // and the later MouseUp does nothing.
  if (Focused()) {
    pressed_look_ = true;
    Invalidate();
    dragging_ = true;
  }
}

void TVnCustomButton::MouseMove(gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseMove(shift, x, y);
  if (!dragging_) return;
  // The right and bottom edges are exclusive: at a width of 75, x = 74 is inside and 75 is
  // outside. The button repaints only when the pointer crosses the edge.
  const bool inside = x >= 0 && x < ClientWidth() && y >= 0 && y < ClientHeight();
  if (inside != pressed_look_) {
    pressed_look_ = inside;
    Invalidate();
  }
}

void TVnCustomButton::MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseUp(button, shift, x, y);
  if (!dragging_ || button != gui::mbLeft) return;
  // Both flags are cleared before the click, because its handler can run for long, for instance in
  // a dialog, and the button must not look pressed or follow the mouse meanwhile.
  dragging_ = false;
  pressed_look_ = false;
  if (x >= 0 && x < ClientWidth() && y >= 0 && y < ClientHeight()) PerformClick();
  Invalidate();
}

void TVnCustomButton::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::CM_MOUSEENTER:
      // In the designer the message is dropped, so the button never takes on its hover look there.
      if (HasState(rtl::csDesigning)) return;
      mouse_over_ = true;
      gui::TCustomControl::Dispatch(m);
      if (OnMouseEnter) OnMouseEnter(this);
      // Hovering changes only the inside of the button, so the background is not erased again.
      if (hot_track_) InvalidateRect(ClientRect(), false);
      return;
    case gui::CM_MOUSELEAVE:
      mouse_over_ = false;
      gui::TCustomControl::Dispatch(m);
      if (OnMouseLeave) OnMouseLeave(this);
      if (hot_track_) InvalidateRect(ClientRect(), false);
      return;
    case gui::WM_SETFOCUS:
    case gui::WM_KILLFOCUS:
      gui::TCustomControl::Dispatch(m);
      Repaint();
      return;
    case gui::CM_ENABLEDCHANGED:
      // A disabled button must not keep the focus; the form is told before the base class handles
      // the change.
      if (!Enabled() && Parent() != nullptr)
        if (gui::TCustomForm* f = ParentForm()) f->DefocusControl(this, false);
      gui::TCustomControl::Dispatch(m);
      Invalidate();
      return;
    case gui::CM_TEXTCHANGED:
      gui::TCustomControl::Dispatch(m);
      Repaint();
      return;
    case gui::WM_ERASEBKGND:
      // Painting covers the whole button but its rounded-off corners; when
      // transparent those show the parent, with every other part clipped out.
      if (transparent_) {
        auto dc = reinterpret_cast<gui::HDC>(m.WParam);
        // The exclusions below stay in force until the DC is restored; left in place they would
        // keep later drawing off the button.
        const int saved = gui::SaveDC(dc);
        TRect inner = ClientRect();
        // Enabled, a 75 x 25 button excludes (1,1)-(74,24), (0,2)-(75,23) and (2,0)-(73,25),
        // leaving three pixels in each corner for the parent. Disabled, the shapes start one pixel
        // further in, so a one-pixel border shows the parent as well.
        const int d = Enabled() ? 1 : 2;
        gui::InflateRect(inner, -d, -d);
        const TRect wide{inner.Left - 1, inner.Top + 1, inner.Right + 1, inner.Bottom - 1};
        const TRect tall{wide.Left + 2, wide.Top - 2, wide.Right - 2, wide.Bottom + 2};
        for (const TRect& r : {inner, wide, tall}) gui::ExcludeClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
        PaintParentImageOnDC(this, dc, false);
        gui::RestoreDC(dc, saved);
      }
      // Reports the background as done in the opaque case too, so no default erase flickers before
      // Paint.
      m.Result = 1;
      return;
    default:
      gui::TCustomControl::Dispatch(m);
  }
}

// Measures the wrapped caption, places that height by the vertical alignment, then draws one or
// more offset copies with the real text last. The flags carry the horizontal alignment; measuring
// can use fixed ones because only the height is taken from it.
void TVnCustomButton::DrawCaption(gui::TCanvas* c, TRect r, unsigned flags) {
  const std::string caption = Caption();
  c->Brush()->SetStyle(gui::bsClear);
  c->Font()->Assign(Font());
  TRect calc = r;
  gui::DrawText(c->Handle(), caption, &calc,
                gui::DT_CALCRECT | gui::DT_WORDBREAK | gui::DT_CENTER | gui::DT_VCENTER | gui::DT_EXPANDTABS);
  const int h = calc.Height();
  switch (alignment_vertical_) {
    case avTop: r.Bottom = r.Top + h; break;
    case avCenter:
      // From 5 to 20 with a text 13 high, the top becomes (5 + 20 - 13) / 2 = 6 and the bottom 19.
      // A text taller than the rectangle sticks out about equally at both ends.
      r.Top = (r.Top + r.Bottom - h) / 2;
      r.Bottom = r.Top + h;
      break;
    case avBottom: r.Top = r.Bottom - h - 1; break;
  }
  auto copy = [&](int dx, int dy, gui::TColor color) {
    // Each copy moves its own rectangle, so offsets count from r and do not add up.
    TRect cr = r;
    gui::OffsetRect(cr, dx, dy);
    c->Font()->SetColor(color);
    gui::DrawText(c->Handle(), caption, &cr, flags);
  };
  if (Enabled()) {
    if (text_style_ == tsRaised || text_style_ == tsRecessed) {
      gui::TColor c1 = text_style_ == tsRaised ? text_shadow_color_ : text_highlight_color_;
      gui::TColor c2 = text_style_ == tsRaised ? text_highlight_color_ : text_shadow_color_;
      // The light style keeps just the highlight edge: at the lower right for recessed text, at
      // the upper left for raised text. Otherwise both edges are drawn.
      if (text_style_ == tsRecessed || !light_text_style_) copy(1, 1, c1);
      if (text_style_ == tsRaised || !light_text_style_) copy(-1, -1, c2);
    } else if (text_style_ == tsShadow) {
      copy((flags & gui::DT_RIGHT) ? 0 : text_shadow_depth_, text_shadow_depth_, text_shadow_color_);
    }
    // This holds for every text style: right-aligned text moves left by the shadow depth. A shadow
    // drawn above stays at the right edge, inside the rectangle, instead of running out of it.
    if (flags & gui::DT_RIGHT) gui::OffsetRect(r, -text_shadow_depth_, 0);
    copy(0, 0, Font()->Color());
  } else {
    // Disabled text is always embossed, whatever the text style; the highlight copy goes first so
    // that the grey text lies on top.
    copy(1, 1, gui::clBtnHighlight);
    copy(0, 0, gui::clBtnShadow);
  }
  // The fills that follow need a solid brush; the clear one was only for the text.
  c->Brush()->SetStyle(gui::bsSolid);
}

// ---- TVnButton ---------------------------------------------------------------

TVnButton::TVnButton(rtl::TComponent* owner) : TVnCustomButton(owner) {
  SetBounds(Left(), Top(), 75, 25);
  SetParentColor(false);
  SetColor(gui::clBtnFace);
}

void TVnButton::SetDefault(bool v) {
  default_ = v;
  // Set directly for a button that has no form yet. With a form, the broadcast can turn it off
  // again if another button has the focus.
  active_ = v;
  if (gui::TCustomForm* f = ParentForm()) {
    // The form re-announces its active control so every button recomputes.
    gui::TMessage m{gui::CM_FOCUSCHANGED, 0, reinterpret_cast<gui::LPARAM>(f->ActiveControl()), 0};
    f->Broadcast(m);
  }
  Invalidate();
}

void TVnButton::SetDown(bool v) {
  // A button outside any group cannot stay down.
  if (group_index_ == 0) v = false;
  if (v == down_) return;
  // A button that is down may come up by this call only if the group allows all buttons up.
  if (down_ && !allow_all_up_) return;
  down_ = v;
  Invalidate();
  // Comes after down_ is stored, because the other buttons read Down() from the sender. Going up
  // needs no message.
  if (v) UpdateGroup();
}

void TVnButton::SetGroupIndex(int v) {
  if (v == group_index_) return;
  group_index_ = v;
  UpdateGroup();
}

void TVnButton::SetAllowAllUp(bool v) {
  if (v == allow_all_up_) return;
  allow_all_up_ = v;
  // AllowAllUp is meant to be one value for the whole group; the broadcast makes the others copy
  // it.
  UpdateGroup();
}

// The message goes through the parent, so equal group numbers under different parents are separate
// groups. It carries the group number and the sender.
void TVnButton::UpdateGroup() {
  if (group_index_ == 0 || Parent() == nullptr) return;
  gui::TMessage m{CM_VNBUTTONPRESSED, static_cast<gui::WPARAM>(group_index_),
                  reinterpret_cast<gui::LPARAM>(this), 0};
  Parent()->Broadcast(m);
}

void TVnButton::PerformClick() {
  // The group state changes before Click, so the handler already sees the new Down value.
  if (group_index_ != 0) SetDown(!down_);
  else Invalidate();
  // Paint keeps the dark outer frame while this is set. The catch clears it too, or a handler that
  // throws would leave the frame behind.
  clicking_ = true;
  try {
    Click();
  } catch (...) {
    clicking_ = false;
    throw;
  }
  clicking_ = false;
}

void TVnButton::Click() {
  // Set before the handler runs, so the handler can still choose another result. A button whose
  // result is 0 writes that 0 as well.
  if (gui::TCustomForm* f = ParentForm()) f->SetModalResult(modal_result_);
  TVnCustomButton::Click();
}

void TVnButton::KeyDown(std::uint16_t& key, gui::TShiftState shift) {
  // Alt+Space is left alone, as it opens the window's system menu. key_toggle_ records that the
  // press began on this button.
  if (key == gui::VK_SPACE && (shift & gui::ssAlt) == 0) {
    key_toggle_ = true;
    SetPressedLook(true);
    Invalidate();
  }
  TVnCustomButton::KeyDown(key, shift);
}

void TVnButton::KeyUp(std::uint16_t& key, gui::TShiftState shift) {
  if (key == gui::VK_SPACE) {
    SetPressedLook(false);
    // Only a press that began here clicks: a space bar pressed elsewhere and released here does
    // not, nor does one after the focus was lost, since WM_KILLFOCUS clears the flag.
    if (key_toggle_) {
      key_toggle_ = false;
      PerformClick();
    }
    Invalidate();
  }
  TVnCustomButton::KeyUp(key, shift);
}

void TVnButton::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::CM_DIALOGKEY:
      // Return goes to the active button and Escape to the cancel button, both without modifier
      // keys. Click is called directly, so a grouped button does not toggle this way. Result 1
      // marks the key as used.
      if (((m.WParam == gui::VK_RETURN && active_) || (m.WParam == gui::VK_ESCAPE && cancel_)) &&
          gui::KeyDataToShiftState(m.LParam) == 0 && CanFocus()) {
        Click();
        m.Result = 1;
        return;
      }
      break;
    case gui::CM_DIALOGCHAR:
      if (gui::IsAccel(static_cast<char>(m.WParam), Caption()) && CanFocus()) {
        Click();
        m.Result = 1;
        return;
      }
      break;
    case gui::CM_FOCUSCHANGED: {
      // The sender is the control that now has the focus. If it is a button, that one alone is
      // active and the default button gives way; otherwise, also for a null sender, the default
      // button is active again.
      auto* sender = reinterpret_cast<gui::TControl*>(m.LParam);
      const bool was = active_;
      if (dynamic_cast<TVnButton*>(sender) != nullptr || dynamic_cast<gui::TButton*>(sender) != nullptr)
        active_ = sender == this;
      else
        active_ = default_;
      if (was != active_) Repaint();
      break;
    }
    case gui::WM_KILLFOCUS:
      key_toggle_ = false;
      SetPressedLook(false);
      Invalidate();
      break;
    case gui::WM_GETDLGCODE:
      m.Result = gui::DLGC_BUTTON | (active_ ? gui::DLGC_DEFPUSHBUTTON : gui::DLGC_UNDEFPUSHBUTTON);
      return;
    case CM_VNBUTTONPRESSED: {
      auto* sender = reinterpret_cast<TVnButton*>(m.LParam);
      // A sender that is down raises the others in its group. down_ is written directly because
      // SetDown would refuse to raise a button when AllowAllUp is off, and no new broadcast is
      // sent, so the message does not echo.
      if (sender != this && static_cast<int>(m.WParam) == group_index_) {
        if (sender->Down() && down_) {
          down_ = false;
          Invalidate();
        }
        allow_all_up_ = sender->AllowAllUp();
      }
      return;
    }
    default:
      break;
  }
  TVnCustomButton::Dispatch(m);
}

TRect TVnButton::CaptionRect() {
  TRect r = ClientRect();
  // A 75 x 25 button leaves (5,5)-(70,20) for the content, moved by one pixel when pressed, except
  // with hot tracking.
  gui::InflateRect(r, -5, -5);
  if (!HotTrack() && LooksPressed()) gui::OffsetRect(r, 1, 1);
  return r;
}

void TVnButton::PaintContent(gui::TCanvas* c) {
  unsigned flags = gui::DT_WORDBREAK | gui::DT_EXPANDTABS;
  flags |= Alignment() == taLeftJustify ? gui::DT_LEFT : Alignment() == taRightJustify ? gui::DT_RIGHT : gui::DT_CENTER;
  DrawCaption(c, CaptionRect(), flags);
}

// Draws one of three looks: hot-track enabled, hot-track disabled, or the classic frame. Each step
// shrinks r to what is still free, so the order of the frames matters. The down pattern, the
// content and the focus rectangle then go on top.
void TVnButton::Paint() {
  gui::TCanvas* c = Canvas();
  TRect r = ClientRect();
  const bool in_group = group_index_ != 0;
  const bool pressed = down_ || PressedLook();
  TRect focus = ClientRect();
  gui::InflateRect(focus, HotTrack() ? -3 : -4, HotTrack() ? -3 : -4);
  if (in_group && pressed) gui::OffsetRect(focus, 1, 1);
  c->Pen()->SetStyle(gui::psSolid);
  c->Pen()->SetWidth(1);
  if (HotTrack() && Enabled()) {
    const gui::TColor s = ShadeColor(gui::clBtnFace, 20), t = TintColor(gui::clBtnFace, 20);
    auto line = [&](gui::TColor col, int x1, int y1, int x2, int y2) {
      c->Pen()->SetColor(col);
      c->MoveTo(x1, y1);
      c->LineTo(x2, y2);
    };
    // The lines stop two pixels short of the corners and single pixels close the gaps, which
    // leaves exactly the three corner pixels the erase handler filled from the parent.
    line(s, r.Left, r.Top + 2, r.Left, r.Bottom - 2);
    line(s, r.Left + 2, r.Top, r.Right - 2, r.Top);
    line(t, r.Right - 1, r.Top + 2, r.Right - 1, r.Bottom - 2);
    line(t, r.Left + 2, r.Bottom - 1, r.Right - 2, r.Bottom - 1);
    c->SetPixel(r.Left + 1, r.Top + 1, s);
    c->SetPixel(r.Right - 2, r.Top + 1, s);
    c->SetPixel(r.Left + 1, r.Bottom - 2, s);
    c->SetPixel(r.Right - 2, r.Bottom - 2, t);
    gui::InflateRect(r, -1, -1);
    PaintFlatRectangle(c, r, frame_color_);
    gui::InflateRect(r, -1, -1);
    c->Brush()->SetStyle(gui::bsSolid);
    if (pressed) {
      c->Brush()->SetColor(ShadeColor(Color(), 10));
      c->FillRect(r);
    } else {
      // The two bottom rows get darker lines as a lower edge; the face above is shortened by two
      // rows so the gradient does not cover them.
      line(ShadeColor(Color(), 20), r.Left, r.Bottom - 2, r.Right, r.Bottom - 2);
      line(ShadeColor(Color(), 30), r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
      TRect face = r;
      face.Bottom -= 2;
      if (ScreenHasFullColor())
        GradientFill(c, face, gdHorizontalEnd, TintColor(Color(), 30), ShadeColor(Color(), 10), 1);
      else {
        c->Brush()->SetColor(Color());
        c->FillRect(face);
      }
      // The hover ring takes precedence over the ring for a default or focused button.
      if (MouseOver()) {
        if (HotTrackColorType() == htctActual)
          PaintGradientRing(c, face, gdHorizontalEnd, MixColors(gui::clWhite, HotTrackColor(), 190), HotTrackColor());
        else {
          gui::TColor start = OppositeHueColor(HotTrackColor(), 180);
          PaintGradientRing(c, face, gdHorizontalEnd, start, ShadeColor(start, 30));
        }
      } else if (!in_group && (active_ || Focused()) && !PressedLook()) {
        // A highlight close to the button face would hardly be seen, so it is darkened first.
        gui::TColor h = ColorsNearlyEqual(HighlightColor(), gui::clBtnFace) ? ShadeColor(HighlightColor(), 30)
                                                                           : HighlightColor();
        gui::TColor l = TintColor(Color(), 30);
        PaintGradientRing(c, face, gdHorizontalEnd, MixColors(h, l, 60), MixColors(h, l, 160));
      }
    }
  } else if (HotTrack()) {
    // The outermost pixel is skipped; it belongs to the border that the erase handler filled from
    // the parent for a disabled button.
    gui::InflateRect(r, -1, -1);
    PaintFlatRectangle(c, r, Color() == gui::clBtnFace ? TintColor(gui::clBtnShadow, 30) : ShadeColor(Color(), 80));
    gui::InflateRect(r, -1, -1);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  } else {
    // The dark outer frame marks an active or focused button while it is up, and stays during a
    // click. Grouped buttons never get it.
    if (!in_group && (((active_ || Focused()) && !PressedLook()) || clicking_))
      r = PaintSides(c, r, gui::clWindowFrame, gui::clWindowFrame, sdAllSides);
    if (Color() == gui::clBtnFace) {
      if (in_group) r = PaintStyledFrame(c, r, pressed ? fsLowered : fsButtonUp);
      else r = PaintButtonFrame(c, r, PressedLook());
    } else if (!in_group) {
      r = PaintColorButtonFrame(c, r, Color(), PressedLook());
    } else if (pressed) {
      r = PaintColorStyledFrame(c, r, Color(), fsLowered);
    } else {
      r = PaintColorButtonFrame(c, r, Color(), false);
    }
    c->Brush()->SetStyle(gui::bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  }
  if (down_ && show_down_pattern_) {
    // The pattern's other pixels are the button's colour.
    const gui::TColor dots = Color() == gui::clSilver ? gui::clGray : gui::clSilver;
    // A checkerboard: (4,4) and (5,5) get the dot colour, (4,5) the button's own.
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) c->SetPixel(x, y, (x % 2) == (y % 2) ? dots : gui::ColorToRGB(Color()));
  }
  c->Font()->Assign(Font());
  c->Brush()->SetColor(Color());
  PaintContent(c);
  if (Focused() && show_focus_rect_) PaintDottedFocusRect(c, focus);
}

// ---- TVnBitBtn ---------------------------------------------------------------

TVnBitBtn::TVnBitBtn(rtl::TComponent* owner) : TVnButton(owner) {
  // The change hooks are the route by which edits to the bitmap or the list reach the button after
  // it has been set up.
  glyph_.OnChange = [this](gui::TObject*) { GlyphChanged(); };
  images_link_.OnChange = [this](gui::TObject*) { Invalidate(); };
}

// Unregisters the change link, which is a member of this button; a list that lives longer would
// otherwise keep a pointer to it.
TVnBitBtn::~TVnBitBtn() { SetImages(nullptr); }

void TVnBitBtn::SetImages(gui::TImageList* list) {
  if (list == images_) return;
  // The old list is let go before the new one is stored. Two registrations are needed: the change
  // link for repainting and the free notification for learning that the list is destroyed.
  if (images_ != nullptr) {
    images_->UnRegisterChanges(&images_link_);
    images_->RemoveFreeNotification(this);
  }
  images_ = list;
  if (images_ != nullptr) {
    images_->RegisterChanges(&images_link_);
    images_->FreeNotification(this);
  }
  Invalidate();
}

void TVnBitBtn::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TVnButton::Notification(component, operation);
  if (operation == rtl::opRemove && component == images_) {
    // The list has already dropped its change links; it is only forgotten here.
    images_ = nullptr;
    Invalidate();
  }
}

void TVnBitBtn::ActionChange(gui::TBasicAction* sender, bool check_defaults) {
  TVnButton::ActionChange(sender, check_defaults);
  // At link time check_defaults is set and only an unset index of -1 is filled in; later changes
  // of the action are always taken over.
  if (auto* action = dynamic_cast<gui::TAction*>(sender))
    if (!check_defaults || image_index_ == -1) SetImageIndex(action->ImageIndex());
}

bool TVnBitBtn::HasPicture() const { return UsesImageList() || !glyph_.Empty(); }

void TVnBitBtn::SetGlyph(const gui::TBitmap* bitmap) {
  glyph_.Assign(bitmap);
  // Makes Kind() answer bkCustom from now on, even if the other properties still match.
  glyph_replaced_ = true;
  GlyphChanged();
}

void TVnBitBtn::GlyphChanged() {
  // Cells are taken to be square: 32 x 16 gives 2, while 80 x 16 gives 5, which is out of range
  // and becomes 1. At 40 x 16 the count stays as it was. The height test also prevents a division
  // by zero for an empty bitmap.
  if (glyph_.Height() != 0 && glyph_.Width() % glyph_.Height() == 0) {
    int n = glyph_.Width() / glyph_.Height();
    num_glyphs_ = n >= 1 && n <= 4 ? n : 1;
  }
  Invalidate();
}

void TVnBitBtn::SetNumGlyphs(int v) {
  if (v < 1 || v > 4) return;
  Set(num_glyphs_, v);
}

void TVnBitBtn::SetMargin(int v) {
  // -1 is the one negative value accepted; with the picture above or below the text it centres
  // both, while 0 and up is a distance from the edge.
  if (v < -1) return;
  Set(margin_, v);
}

namespace {
struct KindInfo {
  const char* caption;
  int modal_result;
  bool is_default, is_cancel;
};
// Indexed directly by TBitBtnKind, so the rows must stay in the order of that enumeration, with
// bkCustom first.
const KindInfo kKinds[] = {{"", 0, false, false},       {"OK", 1, true, false},
                           {"Cancel", 2, false, true},   {"&Help", 0, false, false},
                           {"&Yes", 6, true, false},     {"&No", 7, false, true},
                           {"&Close", 0, false, false},  {"Abort", 3, false, false},
                           {"&Retry", 4, false, false},  {"&Ignore", 5, false, false},
                           {"&All", 8, false, false}};
}  // namespace

void TVnBitBtn::SetKind(TBitBtnKind v) {
  if (v == kind_) return;
  // Choosing bkCustom only stores the kind; the caption, modal result and picture of the former
  // kind remain.
  if (v != bkCustom) {
    const KindInfo& k = kKinds[v];
    SetDefault(k.is_default);
    SetCancel(k.is_cancel);
    // While the form is being loaded, a caption already read is kept; at other times the kind's
    // caption replaces it.
    if (!(HasState(rtl::csReading) && !Caption().empty())) SetCaption(k.caption);
    SetModalResult(k.modal_result);
    glyph_.OnChange = nullptr;  // NumGlyphs is the kind's, whatever the picture's shape
    glyph_.Assign(KindPicture(v));
    glyph_.OnChange = [this](gui::TObject*) { GlyphChanged(); };
    num_glyphs_ = 2;
    glyph_replaced_ = false;
  }
  kind_ = v;
  Invalidate();
}

TBitBtnKind TVnBitBtn::Kind() {
  // The kind is checked when asked for: if Default, Cancel, ModalResult or the picture no longer
  // fits, it becomes bkCustom for good. With bkOK, setting the modal result to 0 and asking has
  // that effect, and setting it back to 1 does not restore bkOK. The caption is not compared.
  if (kind_ != bkCustom) {
    const KindInfo& k = kKinds[kind_];
    if (Default() != k.is_default || Cancel() != k.is_cancel || ModalResult() != k.modal_result ||
        glyph_replaced_)
      kind_ = bkCustom;
  }
  return kind_;
}

gui::TSize TVnBitBtn::GlyphSize() const {
  // The list decides the size even while a kind's picture is the one drawn. Without a list it is
  // one cell of the strip: 32 x 16 with two glyphs gives 16 x 16.
  if (UsesImageList()) return {images_->Width(), images_->Height()};
  return {glyph_.Width() / std::max(num_glyphs_, 1), glyph_.Height()};
}

int TVnBitBtn::CaptionHeight(TRect r) {
  // A throwaway bitmap supplies a canvas, so the layout can be worked out outside of painting. The
  // caption wraps at the width of r.
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(Font());
  gui::DrawText(probe.Canvas()->Handle(), Caption(), &r,
                gui::DT_CALCRECT | gui::DT_WORDBREAK | gui::DT_CENTER | gui::DT_VCENTER | gui::DT_EXPANDTABS);
  return r.Height();
}

TRect TVnBitBtn::CaptionRect() {
  TRect r = TVnButton::CaptionRect();
  if (!HasPicture()) return r;
  const gui::TSize g = GlyphSize();
  const int m = margin_;
  const int h = Height();
  switch (layout_) {
    case blGlyphLeft: r.Left += m + g.cx + spacing_; break;
    case blGlyphRight: r.Right -= m + g.cx + spacing_; break;
    case blGlyphTop:
      if (m >= 0) {
        r.Top += m + g.cy + spacing_;
      } else {
        int ch = CaptionHeight(r);
        // Example: height 60, text 13, picture 16, spacing 4 and r.Top 5. The free space is 27,
        // half of it 13, so the text starts at 5 + 16 + 13 = 34.
        r.Top = r.Top + g.cy + (h - ch - g.cy - spacing_) / 2;
        r.Bottom = r.Top + ch;
      }
      break;
    case blGlyphBottom:
      if (m >= 0) {
        r.Bottom -= m + g.cy + spacing_;
      } else {
        int ch = CaptionHeight(r);
        r.Top = r.Top + (h - ch - g.cy - spacing_) / 2;
        r.Bottom = r.Top + ch;
      }
      break;
  }
  return r;
}

TRect TVnBitBtn::GlyphRect() {
  // Starts from the base rectangle, because this class's own CaptionRect has already given up the
  // picture's space.
  TRect r = TVnButton::CaptionRect();
  const gui::TSize g = GlyphSize();
  // The shift for a pressed button is taken out here and put back at the end, since the centred
  // layouts compute r.Top from the height and would lose it.
  if (PressedLook()) gui::OffsetRect(r, -1, -1);
  const int h = Height();
  if (margin_ >= 0) {
    switch (layout_) {
      case blGlyphLeft: r.Left += margin_; break;
      case blGlyphRight: r.Left = r.Right - margin_ - g.cx; break;
      case blGlyphTop: r.Top += margin_; break;
      case blGlyphBottom: r.Top = r.Bottom - margin_ - g.cy; break;
    }
  } else {
    const int ch = CaptionHeight(r);
    switch (layout_) {
      case blGlyphLeft: break;
      case blGlyphRight: r.Left = r.Right - g.cx; break;
      case blGlyphTop: r.Top = (h - ch - g.cy - spacing_) / 2; break;
      case blGlyphBottom: r.Top = r.Top + ch + (h - ch - g.cy - spacing_) / 2; break;
    }
  }
  // Centres across the other axis, rounding up: a picture 16 wide in a width of 65 moves (65 - 16
  // + 1) / 2 = 25. This must precede the next two lines, which cut r down to the picture's size.
  if (layout_ == blGlyphTop || layout_ == blGlyphBottom) r.Left += (r.Width() - g.cx + 1) / 2;
  else r.Top += (r.Height() - g.cy + 1) / 2;
  r.Right = r.Left + g.cx;
  r.Bottom = r.Top + g.cy;
  if (PressedLook()) gui::OffsetRect(r, 1, 1);
  return r;
}

void TVnBitBtn::PaintContent(gui::TCanvas* c) {
  TVnButton::PaintContent(c);
  // Calls Kind() and not kind_, so a kind whose properties were changed counts as custom and lets
  // the list draw.
  if (Kind() == bkCustom && UsesImageList()) {
    const TRect r = GlyphRect();
    // Without a DisabledIndex the list makes its own greyed look from the normal image; with one,
    // that image is drawn in its normal look.
    if (disabled_index_ == -1) images_->Draw(c, r.Left, r.Top, image_index_, Enabled());
    else if (Enabled()) images_->Draw(c, r.Left, r.Top, image_index_, true);
    else images_->Draw(c, r.Left, r.Top, disabled_index_, true);
    return;
  }
  if (glyph_.Empty()) return;
  const TRect r = GlyphRect();
  const int w = r.Width(), h = r.Height();
  int cell = 0;
  // Cells are 0 normal, 1 disabled, 2 pressed and 3 down, each used only if the strip has it: with
  // two glyphs a pressed button keeps cell 0. Down is tested first, so a four-cell strip shows
  // cell 3 even when disabled.
  if (num_glyphs_ == 4 && Down()) cell = 3;
  else if (num_glyphs_ >= 3 && PressedLook()) cell = 2;
  else if (num_glyphs_ >= 2 && !Enabled()) cell = 1;
  gui::TBitmap tile(w, h, gui::pf24bit);
  // Copies what is already painted under the picture, so transparent pixels show the button's
  // face; cell 1 at width 16 is then taken from columns 16 to 31 of the strip.
  tile.Canvas()->CopyRect({0, 0, w, h}, c, r);
  DrawTransparentStretched(tile.Canvas(), &glyph_, {0, 0, w, h}, {cell * w, 0, cell * w + w, h},
                           glyph_.TransparentColor());
  c->Draw(r.Left, r.Top, &tile);
}

}  // namespace ui
