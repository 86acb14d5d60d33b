/*
 * Draws a static caption with alignment, vertical layout, word wrap and a disabled look, and can
 * size itself to its text. DoDrawText serves both measuring and painting, so the two agree on
 * text, font and prefix handling. Changes that affect the text's extent go through AdjustBounds,
 * which does nothing while the component is loading; Loaded then catches up. An accelerator in the
 * caption can pass the focus to a linked control.
 */
#include "platform/gui/label.h"

#include "platform/gui/button.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/window_manager.h"

namespace gui {

TCustomLabel::TCustomLabel(rtl::TComponent* owner) : TGraphicControl(owner) {
  SetControlStyle(ControlStyle() | csOpaque | csReplicatable);
  StoreBounds(Left(), Top(), 65, 17);
  SetColor(clBtnFace);
  SetParentColor(true);
}

void TCustomLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout l) {
  if (l == layout_) return;
  layout_ = l;
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
  if (v == show_accel_char_) return;
  show_accel_char_ = v;
  Invalidate();
}

void TCustomLabel::SetTransparent(bool v) {
  if (v == Transparent()) return;
  if (v)
    SetControlStyle(ControlStyle() & ~csOpaque);
  else
    SetControlStyle(ControlStyle() | csOpaque);
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
  if (v == word_wrap_) return;
  word_wrap_ = v;
  AdjustBounds();
  Invalidate();
}

// Registers for the linked control's free notification, so that Notification can drop the pointer
// when that control is removed.
void TCustomLabel::SetFocusControl(TWinControl* c) {
  if (focus_control_) focus_control_->RemoveFreeNotification(this);
  focus_control_ = c;
  if (c) c->FreeNotification(this);
}

void TCustomLabel::Notification(rtl::TComponent* c, rtl::TOperation op) {
  TGraphicControl::Notification(c, op);  // keeps the popup menu link too
  if (op == rtl::opRemove && c == focus_control_) focus_control_ = nullptr;
}

void TCustomLabel::DoDrawText(TRect& rect, unsigned flags) {
  std::string text = GetLabelText();
  // Measuring text that draws nothing would give no height, so a space stands in and an empty
  // label keeps the height of one line.
  if ((flags & DT_CALCRECT) && (text.empty() || (show_accel_char_ && text == "&"))) text += ' ';
  if (!show_accel_char_) flags |= DT_NOPREFIX;
  TCanvas* c = Canvas();
  // Assigned afresh on each call because the disabled branch below recolours the canvas font.
  c->Font()->Assign(Font());
  HDC dc = c->Handle();
  if (!Enabled()) {
    OffsetRect(rect, 1, 1);
    c->Font()->SetColor(clBtnHighlight);
    DrawText(dc, text, &rect, flags);
    OffsetRect(rect, -1, -1);
    c->Font()->SetColor(clBtnShadow);
    DrawText(dc, text, &rect, flags);
  } else {
    DrawText(dc, text, &rect, flags);
  }
}

void TCustomLabel::Paint() {
  // Indexed by alignment_, so the order must follow the values of TAlignment.
  static const unsigned kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  TCanvas* c = Canvas();
  if (!Transparent()) {
    c->Brush()->SetColor(Color());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(ClientRect());
  }
  c->Brush()->SetStyle(bsClear);
  TRect r = ClientRect();
  unsigned flags = DT_EXPANDTABS | (word_wrap_ ? DT_WORDBREAK : 0) | kAlign[alignment_];
  if (layout_ != tlTop) {
    TRect calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    // In a label 40 high with text 13 high, bottom layout moves the text down by 27 and centre
    // layout by 13. Text taller than the label gives a negative shift.
    int dy = layout_ == tlBottom ? r.Height() - calc.Height() : (r.Height() - calc.Height()) / 2;
    OffsetRect(r, 0, dy);
  }
  DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds() {
  if (!auto_size_ || HasState(rtl::csLoading) || HasState(rtl::csDestroying)) return;
  TRect r = ClientRect();
  HDC screen = GetDC(nullptr);
  auto* canvas = static_cast<TControlCanvas*>(Canvas());
  // Measuring happens outside painting, so the canvas borrows the screen's device context. It is
  // detached again before ReleaseDC, so the canvas does not keep a released handle.
  canvas->SetPaintHandle(screen);
  DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (word_wrap_ ? DT_WORDBREAK : 0));
  canvas->SetHandle(nullptr);
  ReleaseDC(nullptr, screen);
  int x = Left();
  // Keeps the right edge in place: shrinking from 65 to 40 wide moves the left side by 25.
  if (alignment_ == taRightJustify) x += Width() - r.Right;
  SetBounds(x, Top(), r.Right, r.Bottom);
}

void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TCustomLabel::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_TEXTCHANGED:
      Invalidate();
      AdjustBounds();
      return;
    case CM_FONTCHANGED:
      TGraphicControl::Dispatch(m);
      AdjustBounds();
      return;
    case CM_DIALOGCHAR:
      // The key is consumed only if the linked control can take the focus; otherwise the message
      // goes on to the base class.
      if (focus_control_ && Enabled() && show_accel_char_ && IsAccel(static_cast<char>(m.WParam), Caption()) &&
          focus_control_->CanFocus()) {
        focus_control_->SetFocus();
        m.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TGraphicControl::Dispatch(m);
}

}  // namespace gui
