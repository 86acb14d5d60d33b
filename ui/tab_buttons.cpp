/*
 * Tracks presses on the small buttons of a tab row, paints them and runs their actions. The base
 * class reduces the mouse events to two flags, pressing_ while a press is in progress and down_
 * while the pointer is also over the button, and calls Released when the press ends inside. One
 * button passes that on through OnClose; the other fills a popup menu and hands the choice to
 * SetTabIndex.
 */
#include "ui/tab_buttons.h"

#include "ui/glyph_paint.h"
#include "ui/tab_scroller.h"

namespace ui {

TVnTabButton::TVnTabButton(TVnCustomTabControl* tabs) : gui::TCustomControl(tabs), tabs_(tabs) {
  SetControlStyle(ControlStyle() | gui::csNoDesignVisible);
}

void TVnTabButton::SetFrameColor(gui::TColor v) {
  if (frame_color_ == v) return;
  frame_color_ = v;
  Invalidate();
}

void TVnTabButton::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseDown(button, shift, x, y);
  pressing_ = down_ = true;
  Invalidate();
  // Capture keeps the moves and the release coming here after the pointer leaves the button;
  // without it pressing_ could stay set.
  SetMouseCapture(true);
}

void TVnTabButton::MouseMove(gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseMove(shift, x, y);
  if (!pressing_) return;
  const bool down = gui::PtInRect(ClientRect(), {x, y});
  // Repaints only when the pointer crosses the button's edge, not on each move inside or outside
  // it.
  if (down == down_) return;
  down_ = down;
  Invalidate();
}

void TVnTabButton::MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseUp(button, shift, x, y);
  SetMouseCapture(false);
  pressing_ = false;
  // A press dragged off the button has down_ false by now and ends without an action. Otherwise
  // both flags are cleared before Released runs, so its handler sees Down() false.
  if (!down_) return;
  down_ = false;
  Invalidate();
  Released();
}

void TVnTabButton::Dispatch(gui::TMessage& m) {
  if (m.Msg == gui::WM_ERASEBKGND) {
    m.Result = 1;
    return;
  }
  gui::TCustomControl::Dispatch(m);
}

void TVnTabCloseButton::Released() {
  if (OnClose) OnClose(this);
}

void TVnTabCloseButton::Paint() {
  PaintTabButtonFace(Canvas(), ClientRect(), tabs_, Down(), FrameColor());
  PaintCloseCross(Canvas(), ClientRect(), false, true, Down());
}

TVnTabMenuButton::TVnTabMenuButton(TVnCustomTabControl* tabs)
    : TVnTabButton(tabs), menu_(new gui::TPopupMenu(this)) {}

void TVnTabMenuButton::DisplayMenu() {
  menu_->Items()->Clear();
  for (int i = 0; i < tabs_->TabCount(); ++i) {
    const TVnTabData& tab = tabs_->Tab(i);
    if (!tab.Visible) continue;
    auto* item = new gui::TMenuItem(menu_);
    item->SetCaption(tab.Caption);
    item->SetEnabled(tab.Enabled);
    item->SetChecked(i == tabs_->TabIndex());
    // The tag holds the tab's index, not the menu position: with tab 1 of three hidden, the second
    // item carries 2.
    item->SetTag(i);
    item->OnClick = [this, item](rtl::TPersistent*) { tabs_->SetTabIndex(item->Tag()); };
    menu_->Items()->Add(item);
  }
  // Under the button for top tabs, above it for bottom tabs, beside it for
  // left and right tabs.
  gui::TPoint at{0, Height()};
  switch (tabs_->TabOrientation()) {
    case toTop: at = {0, Height()}; break;
    case toBottom: at = {0, 0}; break;
    case toLeft: at = {Width(), 0}; break;
    case toRight: at = {0, 0}; break;
  }
  at = ClientToScreen(at);
  menu_->Popup(at.X, at.Y);
}

void TVnTabMenuButton::Paint() {
  PaintTabButtonFace(Canvas(), ClientRect(), tabs_, Down(), FrameColor());
  int direction = 1;
  switch (tabs_->TabOrientation()) {
    case toTop: direction = 1; break;
    case toBottom: direction = 0; break;
    case toLeft: direction = 3; break;
    case toRight: direction = 2; break;
  }
  PaintDirectionArrow(Canvas(), ClientRect(), direction, false, true, Down());
}

}  // namespace ui
