// TButton: the classic push button.  Clicking it (mouse release inside, Space,
// its accelerator, or Enter/Escape when it is the default/cancel button) calls
// Click, which sets its form's ModalResult to the button's ModalResult and runs
// OnClick.  While a button has the focus it is the one Enter presses; otherwise
// the form's Default button is.
#pragma once

#include "platform/gui/custom_control.h"

namespace gui {

class TButton : public TCustomControl {
 public:
  explicit TButton(rtl::TComponent* owner);
  std::string ClassName() const override { return "TButton"; }
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int r) { modal_result_ = r; }
  void Click() override;
  void Dispatch(TMessage& m) override;
  bool Pressed() const { return pressed_; }

 protected:
  void Paint() override;
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void MouseMove(TShiftState s, int x, int y) override;
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void KeyUp(std::uint16_t& key, TShiftState shift) override;

 private:
  void SetPressed(bool p);
  bool default_ = false;
  bool cancel_ = false;
  bool active_ = false;
  bool pressed_ = false;
  bool tracking_ = false;
  bool space_down_ = false;
  int modal_result_ = 0;
};

// True when text has "&" before ch (case-insensitive), its accelerator.
bool IsAccel(char ch, const std::string& text);

}  // namespace gui
