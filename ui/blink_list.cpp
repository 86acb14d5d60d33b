/*
 * Runs one timer and one list of blinking controls for the whole process. Attaching the first
 * control creates both and detaching the last destroys them. The list does not own the controls,
 * so each must detach before it goes away.
 */
#include "ui/blink_list.h"

#include <algorithm>

namespace ui {
namespace {
std::unique_ptr<TVnBlinkingControlsList>& Slot() {
  static std::unique_ptr<TVnBlinkingControlsList> list;
  return list;
}
}  // namespace

TVnBlinkingControlsList::TVnBlinkingControlsList() : timer_(std::make_unique<gui::TTimer>(nullptr)) {
  timer_->SetInterval(interval_off_);
  timer_->SetOnTimer([this](gui::TObject*) { BlinkTick(); });
  timer_->SetEnabled(true);
}

TVnBlinkingControlsList::~TVnBlinkingControlsList() { timer_->SetEnabled(false); }

void TVnBlinkingControlsList::Attach(gui::TControl* control) { controls_.push_back(control); }

void TVnBlinkingControlsList::Detach(gui::TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TVnBlinkingControlsList::BlinkTick() {
  // The interval set here is how long the state just entered will last.
  if (state_ == 0) {
    state_ = 1;
    timer_->SetInterval(interval_on_);
  } else {
    state_ = 0;
    timer_->SetInterval(interval_off_);
  }
  // Works on a copy, so a handler that attaches or detaches a control cannot invalidate the loop's
  // iterators.
  std::vector<gui::TControl*> targets = controls_;
  for (gui::TControl* c : targets)
    if (c->Perform(CM_BLINKQUERY, 0, 0) == 1) c->Perform(CM_BLINKSTATE, static_cast<gui::WPARAM>(state_), 0);
}

TVnBlinkingControlsList* BlinkingControls() { return Slot().get(); }

void AttachBlinkingControl(gui::TControl* control) {
  if (!Slot()) Slot() = std::make_unique<TVnBlinkingControlsList>();
  Slot()->Attach(control);
}

void DetachBlinkingControl(gui::TControl* control) {
  if (!Slot()) return;
  Slot()->Detach(control);
  if (Slot()->ControlCount() == 0) Slot().reset();
}

}  // namespace ui
