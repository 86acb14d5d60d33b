/*
 * Turns mouse, keyboard and dialog messages into presses of a push button, and paints the state
 * they leave behind. The mouse and Space handlers change the pressed look through SetPressed,
 * which repaints when the state really changes, and they end in Click. Enter, Escape and
 * accelerators arrive through Dispatch and call Click directly, without a pressed look. Dispatch
 * also keeps active_, which marks the button that Enter presses and that Paint frames.
 */
#include "platform/gui/button.h"

#include "platform/gui/draw_text.h"
#include "platform/gui/form.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

// Only the first single "&" that has a character after it decides; a doubled "&&" is skipped as a
// pair. In "A&&B&C" the pair at 1 and 2 is passed over and the "&" at 4 makes C the accelerator.
bool IsAccel(char ch, const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return rtl::AnsiUpperChar(static_cast<unsigned char>(text[i + 1])) ==
           rtl::AnsiUpperChar(static_cast<unsigned char>(ch));
  }
  return false;
}

TButton::TButton(rtl::TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(csSetCaption | csDoubleClicks | csOpaque);
  StoreBounds(Left(), Top(), 75, 25);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clBtnFace);
}

void TButton::SetDefault(bool v) {
  if (v == default_) return;
  default_ = v;
  // With a form, active_ is left to the CM_FOCUSCHANGED case in Dispatch, since it also depends on
  // which control has the focus.
  if (TCustomForm* f = GetParentForm(this)) {
    f->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(f->ActiveControl()));
  } else {
    active_ = v;
  }
  Invalidate();
}

void TButton::Click() {
  // The form gets its result before the inherited Click, so an OnClick handler can still change
  // it.
  if (TCustomForm* f = GetParentForm(this)) f->SetModalResult(modal_result_);
  TCustomControl::Click();
}

void TButton::SetPressed(bool p) {
  if (p == pressed_) return;
  pressed_ = p;
  Invalidate();
}

void TButton::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (b == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    SetMouseCapture(true);
    tracking_ = true;
    SetPressed(true);
  }
  TCustomControl::MouseDown(b, s, x, y);
}

void TButton::MouseMove(TShiftState s, int x, int y) {
  if (tracking_) SetPressed(PtInRect(ClientRect(), {x, y}));
  TCustomControl::MouseMove(s, x, y);
}

void TButton::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (b == mbLeft && tracking_) {
    tracking_ = false;
    SetMouseCapture(false);
    // Tracking, capture and the pressed look are all reset before Click, so a handler finds the
    // button at rest.
    bool inside = PtInRect(ClientRect(), {x, y});
    SetPressed(false);
    if (inside) Click();
  }
  TCustomControl::MouseUp(b, s, x, y);
}

void TButton::KeyDown(std::uint16_t& key, TShiftState shift) {
  // space_down_ ignores the repeated key-down messages of a held Space.
  if (key == VK_SPACE && !space_down_) {
    space_down_ = true;
    SetPressed(true);
  }
  TCustomControl::KeyDown(key, shift);
}

void TButton::KeyUp(std::uint16_t& key, TShiftState shift) {
  if (key == VK_SPACE && space_down_) {
    space_down_ = false;
    SetPressed(false);
    Click();
  }
  TCustomControl::KeyUp(key, shift);
}

void TButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      m.Result = DLGC_BUTTON | (active_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      return;
    case CM_DIALOGKEY:
      if (((m.WParam == VK_RETURN && active_) || (m.WParam == VK_ESCAPE && cancel_)) &&
          KeyDataToShiftState(m.LParam) == 0 && CanFocus()) {
        Click();
        m.Result = 1;
        return;
      }
      break;
    case CM_DIALOGCHAR:
      if (IsAccel(static_cast<char>(m.WParam), Caption()) && CanFocus()) {
        Click();
        m.Result = 1;
        return;
      }
      break;
    case CM_FOCUSCHANGED: {
      auto* sender = reinterpret_cast<TControl*>(m.LParam);
      // A focused button takes the active role from the default one; when the focus is on another
      // kind of control, or on none, the role returns to default_.
      bool was = active_;
      if (dynamic_cast<TButton*>(sender))
        active_ = sender == this;
      else
        active_ = default_;
      if (was != active_) Invalidate();
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Without the focus the key-up for Space will not arrive here, so the press is dropped
      // without a Click.
      if (m.Msg == WM_KILLFOCUS && space_down_) {
        space_down_ = false;
        SetPressed(false);
      }
      Invalidate();
      break;
    case CM_ENABLEDCHANGED:
    case CM_TEXTCHANGED:
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::Dispatch(m);
}

void TButton::Paint() {
  TCanvas* c = Canvas();
  HDC dc = c->Handle();
  TRect r = ClientRect();
  if (active_) {
    c->Brush()->SetColor(clWindowFrame);
    c->FrameRect(r);
    InflateRect(r, -1, -1);
  }
  if (pressed_) {
    c->Brush()->SetColor(clBtnShadow);
    c->FrameRect(r);
    InflateRect(r, -1, -1);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(r);
  } else {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST | BF_MIDDLE);
  }
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsClear);
  TRect text = ClientRect();
  if (pressed_) OffsetRect(text, 1, 1);
  if (!Enabled()) {
    // The disabled caption is drawn twice: a highlight copy one pixel down and right, then the
    // shadow copy over it, which looks engraved.
    OffsetRect(text, 1, 1);
    c->Font()->SetColor(clBtnHighlight);
    DrawText(dc, Caption(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    OffsetRect(text, -1, -1);
    c->Font()->SetColor(clBtnShadow);
  }
  DrawText(dc, Caption(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    TRect f = ClientRect();
    InflateRect(f, -4, -4);
    DrawFocusRect(dc, f);
  }
}

}  // namespace gui
