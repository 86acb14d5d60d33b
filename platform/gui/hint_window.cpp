/*
 * Measures, places and paints a pop-up hint. CalcHintRect finds the size of the wrapped text,
 * ActivateHint shifts a rectangle onto the screen and shows the window there, and Paint draws the
 * stored text with the same wrapping flags as the measurement.
 */
#include "platform/gui/hint_window.h"

#include "platform/gui/draw_text.h"
#include "platform/gui/window_manager.h"

namespace gui {

THintWindow::THintWindow(rtl::TComponent* owner) : TCustomControl(owner) {
  SetVisible(false);
  SetParentColor(false);
  SetColor(clInfoBk);
  SetParentFont(false);
  Font()->SetColor(clInfoText);
}

void THintWindow::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.Style = WS_POPUP | WS_BORDER;
  p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

TRect THintWindow::CalcHintRect(int max_width, const std::string& hint) {
  TRect r = Rect(0, 0, max_width, 0);
  HDC dc = GetDC(nullptr);
  SelectObject(dc, Font()->Handle());
  DrawText(dc, hint, &r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  ReleaseDC(nullptr, dc);
  r.Right += 6;
  r.Bottom += 2;
  return r;
}

void THintWindow::ActivateHint(TRect rect, const std::string& hint) {
  SetText(hint);
  // Keep the hint on the screen.
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Right and bottom are corrected first so that left and top win for an oversized hint: 900
  // pixels on an 800 pixel screen moves to -100 and then back to 0, keeping the start of the text
  // visible.
  if (rect.Right > sw) OffsetRect(rect, sw - rect.Right, 0);
  if (rect.Bottom > sh) OffsetRect(rect, 0, sh - rect.Bottom);
  if (rect.Left < 0) OffsetRect(rect, -rect.Left, 0);
  if (rect.Top < 0) OffsetRect(rect, 0, -rect.Top);
  SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  SetVisible(true);
  Invalidate();
}

void THintWindow::ReleaseHint() { SetVisible(false); }

void THintWindow::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  c->Font()->Assign(Font());
  // Cleared only after the fill, which needs the solid background colour.
  c->Brush()->SetStyle(bsClear);
  TRect r = ClientRect();
  r.Left += 2;
  r.Top += 1;
  DrawText(c->Handle(), Caption(), &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

}  // namespace gui
