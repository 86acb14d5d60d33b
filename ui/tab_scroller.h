// TVnTabScroller: the pair of arrow buttons that scrolls a tab row which does
// not fit.  A press on one half shows it pressed while the pointer stays on
// it; the release over it clicks once, and holding it clicks after 400 ms and
// then every 100 ms.  The half that scrolls back is drawn disabled while the
// first tab is shown, the other while the last tab is fully shown.
#pragma once

#include <memory>

#include "platform/gui/custom_control.h"
#include "platform/gui/timer.h"
#include "ui/tab_control.h"

namespace ui {

// The face shared by the small buttons of the tab strip: the tab control's
// unselected-to-shadow gradient (upside down while pressed) in a one-pixel
// outline of frame_color, or a plain rectangle without gradients.
void PaintTabButtonFace(gui::TCanvas* canvas, const gui::TRect& rect, TVnCustomTabControl* tabs, bool pressed,
                        gui::TColor frame_color);

class TVnTabScroller : public gui::TCustomControl {
 public:
  explicit TVnTabScroller(TVnCustomTabControl* tabs);
  std::string ClassName() const override { return "TVnTabScroller"; }

  gui::TColor FrameColor() const { return frame_color_; }
  void SetFrameColor(gui::TColor v);
  TOrientation Orientation() const { return orientation_; }
  void SetOrientation(TOrientation v);
  bool Down() const { return down_; }

  rtl::TNotifyEvent OnUpRightClick;
  rtl::TNotifyEvent OnDownLeftClick;

  void Dispatch(gui::TMessage& m) override;

 protected:
  void Paint() override;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void MouseMove(gui::TShiftState shift, int x, int y) override;
  void MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;

 private:
  bool InPressedHalf(int x, int y) const;
  void ClickHalf();
  TVnCustomTabControl* tabs_;
  gui::TColor frame_color_ = gui::clBtnShadow;
  TOrientation orientation_ = orHorizontal;
  bool pressing_ = false;
  bool down_ = false;
  int half_ = 0;  // 0 the down/left half, 1 the up/right half
  std::unique_ptr<gui::TTimer> timer_;
  unsigned initial_delay_ = 400;
  unsigned repeat_interval_ = 100;
};

}  // namespace ui
