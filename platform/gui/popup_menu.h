// TMenuItem and TPopupMenu: context menus.
//
// A popup menu shows its visible items in a pop-up window ("-" is a
// separator; checked items show a tick; disabled ones are greyed) and tracks
// the mouse and keyboard until an item is chosen or the menu is dismissed:
// Popup returns only then, after the chosen item's OnClick has run.  Up and
// Down move over the enabled items, Enter chooses, Escape or a click outside
// dismisses, and an item's "&" accelerator chooses it.  A control whose
// PopupMenu is set shows it on a right click (WM_CONTEXTMENU) when AutoPopup.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/custom_control.h"

namespace gui {

class TMenuItem : public rtl::TComponent {
 public:
  explicit TMenuItem(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  ~TMenuItem() override;
  std::string ClassName() const override { return "TMenuItem"; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }
  bool IsLine() const { return caption_ == "-"; }
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_.at(static_cast<size_t>(i)); }
  TMenuItem* Parent() const { return parent_; }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  void Clear();
  virtual void Click();
  TNotifyEvent OnClick;

 private:
  std::string caption_;
  bool checked_ = false, enabled_ = true, visible_ = true, default_ = false;
  std::string hint_;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
};

class TPopupMenu : public rtl::TComponent {
 public:
  explicit TPopupMenu(rtl::TComponent* owner);
  ~TPopupMenu() override;
  std::string ClassName() const override { return "TPopupMenu"; }
  TMenuItem* Items() { return &root_; }
  bool AutoPopup() const { return auto_popup_; }
  void SetAutoPopup(bool v) { auto_popup_ = v; }
  rtl::TComponent* PopupComponent() const { return popup_component_; }
  void SetPopupComponent(rtl::TComponent* c) { popup_component_ = c; }
  // Shows the menu at screen point (x, y) and tracks it until it closes.
  virtual void Popup(int x, int y);
  // The window while the menu is up (nullptr otherwise).
  TCustomControl* MenuWindow() const { return window_; }
  TNotifyEvent OnPopup;

 private:
  TMenuItem root_{nullptr};
  bool auto_popup_ = true;
  rtl::TComponent* popup_component_ = nullptr;
  TCustomControl* window_ = nullptr;
};

}  // namespace gui
