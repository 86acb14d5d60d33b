// The close and menu buttons at the end of a tab row.  Both show pressed while
// the pointer stays on them after a press and act on a release over them: the
// close button asks the tab control to close its current tab (CloseCurrent,
// which needs an OnClose that allows it); the menu button lists the visible
// tabs in a popup menu (the current one checked) and selects the chosen one
// through the normal TabIndex rules.
#pragma once

#include "platform/gui/custom_control.h"
#include "platform/gui/popup_menu.h"
#include "ui/tab_control.h"

namespace ui {

// What the two buttons share: the frame colour and the press tracking.
class TVnTabButton : public gui::TCustomControl {
 public:
  explicit TVnTabButton(TVnCustomTabControl* tabs);
  gui::TColor FrameColor() const { return frame_color_; }
  void SetFrameColor(gui::TColor v);
  bool Down() const { return down_; }
  void Dispatch(gui::TMessage& m) override;

 protected:
  virtual void Released() = 0;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void MouseMove(gui::TShiftState shift, int x, int y) override;
  void MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  TVnCustomTabControl* tabs_;

 private:
  gui::TColor frame_color_ = gui::clBtnShadow;
  bool pressing_ = false;
  bool down_ = false;
};

class TVnTabCloseButton : public TVnTabButton {
 public:
  using TVnTabButton::TVnTabButton;
  std::string ClassName() const override { return "TVnTabCloseButton"; }
  rtl::TNotifyEvent OnClose;

 protected:
  void Released() override;
  void Paint() override;
};

class TVnTabMenuButton : public TVnTabButton {
 public:
  explicit TVnTabMenuButton(TVnCustomTabControl* tabs);
  std::string ClassName() const override { return "TVnTabMenuButton"; }
  gui::TPopupMenu* Menu() { return menu_; }
  // Fills the menu from the tabs and pops it up next to the button.
  void DisplayMenu();

 protected:
  void Released() override { DisplayMenu(); }
  void Paint() override;

 private:
  gui::TPopupMenu* menu_;
};

}  // namespace ui
