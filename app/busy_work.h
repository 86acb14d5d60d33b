// TBusyWork: the length of one of the wizard window's long loops (download,
// list load, import).  While it lasts the window is busy: the hourglass shows,
// the given page buttons and Previous, Next and Finish are off, and a close of
// the window (Cancel answered Yes, or the close box) only asks the loop to
// stop after its current item.  When it ends, in every way, the buttons get
// their states back, the cursor returns to the default and the window is no
// longer busy; a close asked for meanwhile is then carried out by the caller
// (TfrmMain::CloseIfAsked).
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/gui/control.h"

namespace app {

class TfrmMain;

class TBusyWork {
 public:
  TBusyWork(TfrmMain& form, std::initializer_list<gui::TControl*> page_buttons);
  ~TBusyWork();
  TBusyWork(const TBusyWork&) = delete;
  TBusyWork& operator=(const TBusyWork&) = delete;

 private:
  TfrmMain& form_;
  std::vector<std::pair<gui::TControl*, bool>> saved_;
};

}  // namespace app
