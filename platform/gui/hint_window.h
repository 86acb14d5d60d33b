// THintWindow: the small pop-up that shows a control's hint, in clInfoBk with
// a one-pixel frame, its text word-wrapped to at most 300 pixels.
#pragma once

#include "platform/gui/custom_control.h"

namespace gui {

class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(rtl::TComponent* owner);
  std::string ClassName() const override { return "THintWindow"; }
  // The screen rectangle the text needs (position (0, 0)).
  TRect CalcHintRect(int max_width, const std::string& hint);
  // Shows the hint in rect (screen coordinates).
  void ActivateHint(TRect rect, const std::string& hint);
  void ReleaseHint();

 protected:
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
};

}  // namespace gui
