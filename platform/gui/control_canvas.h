// TControlCanvas: the canvas of a control.  During painting it borrows the
// paint DC; used outside painting it gets a DC of the control's window (for a
// graphic control: of its parent's window, moved to the control and clipped to
// it) and releases that DC when it is given another or freed.
#pragma once

#include "platform/gui/canvas.h"

namespace gui {

class TControl;

class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl* control) : control_(control) {}
  ~TControlCanvas() override;
  std::string ClassName() const override { return "TControlCanvas"; }
  TControl* Control() const { return control_; }
  // Attaches a paint DC (releasing a DC of our own first); nullptr detaches.
  void SetPaintHandle(HDC dc);
  // Releases a DC of our own.
  void FreeHandle();

 protected:
  void CreateHandle() override;

 private:
  TControl* control_;
  HDC own_dc_ = nullptr;
};

}  // namespace gui
