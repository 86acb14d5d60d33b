/*
 * Draws the two scroll buttons as halves of one control and turns mouse input into clicks.
 * MouseDown picks the half and starts the timer, MouseMove keeps down_ in step with the pointer,
 * and MouseUp stops the timer before the last click. Both the timer and the release click through
 * ClickHalf, and Paint reads the same half_ and down_.
 */
#include "ui/tab_scroller.h"

#include "ui/glyph_paint.h"
#include "ui/gradient.h"

namespace ui {

void PaintTabButtonFace(gui::TCanvas* c, const gui::TRect& rect, TVnCustomTabControl* tabs, bool pressed,
                        gui::TColor frame_color) {
  const TVnTabColors& colors = tabs->TabColors();
  if (tabs->UseGradients()) {
    gui::TRect inside = rect;
    gui::InflateRect(inside, -1, -1);
    GradientFill(c, inside, gdHorizontalEnd, pressed ? colors.Shadow : colors.Unselected,
                 pressed ? colors.Unselected : colors.Shadow, 1);
    // A clear brush makes Rectangle draw the outline alone and leaves the gradient inside it;
    // solid is then set again for later drawing.
    c->Brush()->SetStyle(gui::bsClear);
    c->Pen()->SetColor(frame_color);
    c->Rectangle(rect);
    c->Brush()->SetStyle(gui::bsSolid);
  } else {
    c->Pen()->SetColor(frame_color);
    c->Brush()->SetStyle(gui::bsSolid);
    c->Brush()->SetColor(colors.Unselected);
    c->Rectangle(rect);
  }
}

TVnTabScroller::TVnTabScroller(TVnCustomTabControl* tabs) : gui::TCustomControl(tabs), tabs_(tabs) {
  SetControlStyle(ControlStyle() | gui::csNoDesignVisible);
}

void TVnTabScroller::SetFrameColor(gui::TColor v) {
  if (frame_color_ == v) return;
  frame_color_ = v;
  Invalidate();
}

void TVnTabScroller::SetOrientation(TOrientation v) {
  if (orientation_ == v) return;
  orientation_ = v;
  Invalidate();
}

// The vertical split must match the one in MouseDown: with a Height of 20, y from 0 to 10 is half
// 1 and 11 to 19 is half 0.
bool TVnTabScroller::InPressedHalf(int x, int y) const {
  if (orientation_ == orHorizontal) {
    const int w = Width() / 2;
    const int left = half_ == 0 ? 0 : w;
    return x >= left && x < left + w && y >= 0 && y < Height();
  }
  if (x < 0 || x >= Width()) return false;
  const bool upper = y >= 0 && y <= Height() / 2;
  const bool lower = y > Height() / 2 && y < Height();
  return half_ == 1 ? upper : lower;
}

void TVnTabScroller::ClickHalf() {
  if (half_ == 0) {
    if (OnDownLeftClick) OnDownLeftClick(this);
  } else if (OnUpRightClick) {
    OnUpRightClick(this);
  }
}

void TVnTabScroller::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseDown(button, shift, x, y);
  half_ = orientation_ == orHorizontal ? (x < Width() / 2 ? 0 : 1) : (y <= Height() / 2 ? 1 : 0);
  // pressing_ lasts until the release, while down_ drops whenever the pointer leaves the half.
  pressing_ = down_ = true;
  Invalidate();
  // Capture brings the moves and the release here even when the pointer is outside the control.
  SetMouseCapture(true);
  if (!timer_) {
    timer_ = std::make_unique<gui::TTimer>(nullptr);
    timer_->OnTimer = [this](rtl::TPersistent*) {
      // The first tick comes after initial_delay_; from then on the shorter interval holds. Ticks
      // with the pointer off the half do nothing, so repeating resumes when it returns.
      timer_->SetInterval(repeat_interval_);
      if (down_ && MouseCapture()) {
        try {
          ClickHalf();
        } catch (...) {
          // Stops the repeat, so a failing handler is not called again on each tick.
          timer_->SetEnabled(false);
          throw;
        }
      }
    };
  }
  timer_->SetEnabled(false);
  // An earlier press may have left the interval at 100, so it goes back to 400.
  timer_->SetInterval(initial_delay_);
  timer_->SetEnabled(true);
}

void TVnTabScroller::MouseMove(gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseMove(shift, x, y);
  if (!pressing_) return;
  const bool down = InPressedHalf(x, y);
  if (down == down_) return;
  down_ = down;
  Invalidate();
}

void TVnTabScroller::MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseUp(button, shift, x, y);
  if (timer_) timer_->SetEnabled(false);
  SetMouseCapture(false);
  pressing_ = false;
  // Released off the half: no click, and MouseMove has already asked for the unpressed look.
  if (!down_) return;
  down_ = false;
  ClickHalf();
  Invalidate();
}

void TVnTabScroller::Paint() {
  gui::TCanvas* c = Canvas();
  const gui::TRect client = ClientRect();
  // Which half scrolls back depends on how the row runs.
  const bool right_tabs = tabs_->TabOrientation() == toRight;
  const bool up_right_forward = right_tabs ? tabs_->TabSequence() == tsReverse : tabs_->TabSequence() == tsStandard;
  const int last = tabs_->LastVisibleTab();
  const bool back_enabled = tabs_->FirstTab() != 0;
  const bool forward_enabled = last >= 0 && !tabs_->FullyShown(last);
  // For tabs not on the right in tsStandard order, up/right is forward, so at tab 0 the left or
  // lower half is disabled.
  const bool first_enabled = up_right_forward ? back_enabled : forward_enabled;
  const bool second_enabled = up_right_forward ? forward_enabled : back_enabled;
  gui::TRect first = client, second = client;
  int first_direction, second_direction;
  // The halves overlap so that their frames share the middle: at a width of 20 the first spans 0
  // to 11 and the second 9 to 20.
  if (orientation_ == orHorizontal) {
    first.Right = first.Left + Width() / 2 + 1;
    second.Left = second.Right - Width() / 2 - 1;
    first_direction = 2, second_direction = 3;
  } else {
    first.Top = first.Bottom - Height() / 2 - 1;
    second.Bottom = second.Top + Height() / 2 + 1;
    first_direction = 1, second_direction = 0;
  }
  const bool first_pressed = down_ && half_ == 0, second_pressed = down_ && half_ == 1;
  PaintTabButtonFace(c, first, tabs_, first_pressed, frame_color_);
  PaintDirectionArrow(c, first, first_direction, false, first_enabled, first_pressed);
  PaintTabButtonFace(c, second, tabs_, second_pressed, frame_color_);
  PaintDirectionArrow(c, second, second_direction, false, second_enabled, second_pressed);
}

void TVnTabScroller::Dispatch(gui::TMessage& m) {
  if (m.Msg == gui::WM_ERASEBKGND) {
    // Reports the background as erased; Paint covers the client area itself, which avoids flicker.
    m.Result = 1;
    return;
  }
  gui::TCustomControl::Dispatch(m);
}

}  // namespace ui
