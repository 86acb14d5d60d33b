// The shared blink timer of blinking labels and status panes.  The first such
// control creates the process-wide list (BlinkingControls) and attaches itself;
// each detaches in its destructor and frees the list when it is the last one
// (ReleaseBlinkListIfUnused).  Every tick flips the blink state (1 shows the
// blink appearance, 0 the normal one; the interval alternates between the on and
// off intervals) and sends CM_BLINKSTATE to each control that answers 1 to
// CM_BLINKQUERY.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/control.h"
#include "platform/gui/timer.h"

namespace ui {

inline constexpr gui::UINT CM_BLINKQUERY = gui::CM_BASE + 1000;  // 0xB3E8
inline constexpr gui::UINT CM_BLINKSTATE = gui::CM_BASE + 1001;  // 0xB3E9

class TVnBlinkingControlsList {
 public:
  TVnBlinkingControlsList();
  ~TVnBlinkingControlsList();
  void Attach(gui::TControl* control);
  void Detach(gui::TControl* control);
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  int BlinkState() const { return state_; }
  unsigned IntervalOff() const { return interval_off_; }
  void SetIntervalOff(unsigned ms) { interval_off_ = ms; }
  unsigned IntervalOn() const { return interval_on_; }
  void SetIntervalOn(unsigned ms) { interval_on_ = ms; }
  void BlinkTick();
  gui::TTimer* Timer() { return timer_.get(); }

 private:
  int state_ = 1;
  std::vector<gui::TControl*> controls_;
  std::unique_ptr<gui::TTimer> timer_;
  unsigned interval_off_ = 500;
  unsigned interval_on_ = 500;
};

// The shared instance, or nullptr while no blinking control exists.
TVnBlinkingControlsList* BlinkingControls();
// Creates the shared list when needed and attaches control.
void AttachBlinkingControl(gui::TControl* control);
// Detaches control and frees the list once it is empty.
void DetachBlinkingControl(gui::TControl* control);

}  // namespace ui
