/*
 * The constructor marks the form busy and saves each button's state before switching it off; the
 * destructor puts the saved states back. It leaves stop_requested_ alone, since the caller still
 * has to act on it.
 */
#include "app/busy_work.h"

#include "app/main_form.h"
#include "platform/gui/screen.h"

namespace app {

TBusyWork::TBusyWork(TfrmMain& form, std::initializer_list<gui::TControl*> page_buttons) : form_(form) {
  form_.busy_ = true;
  // A request left from an earlier loop would stop this one too.
  form_.stop_requested_ = false;
  gui::Screen()->SetCursor(gui::crHourGlass);
  std::vector<gui::TControl*> controls(page_buttons);
  controls.insert(controls.end(), {form_.btnPrevious, form_.btnNext, form_.btnFinish});
  for (gui::TControl* c : controls) {
    // A control listed twice would be saved as disabled the second time and stay off afterwards.
    saved_.emplace_back(c, c->Enabled());
    c->SetEnabled(false);
  }
}

TBusyWork::~TBusyWork() {
  for (auto& [control, enabled] : saved_) control->SetEnabled(enabled);
  gui::Screen()->SetCursor(gui::crDefault);
  form_.busy_ = false;
}

}  // namespace app
