// TGraphicControl and TCustomControl: controls that paint themselves on a
// canvas in Paint.  A graphic control has no window (it paints in its parent's
// window when the parent paints, receiving WM_PAINT with a DC whose origin is
// its corner and whose clip is its bounds); a custom control has a window of
// its own and paints through its WM_PAINT.
#pragma once

#include <memory>

#include "platform/gui/control_canvas.h"
#include "platform/gui/win_control.h"

namespace gui {

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(rtl::TComponent* owner);
  ~TGraphicControl() override;
  std::string ClassName() const override { return "TGraphicControl"; }
  TCanvas* Canvas() { return canvas_.get(); }
  void Dispatch(TMessage& m) override;

 protected:
  virtual void Paint() {}

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(rtl::TComponent* owner);
  ~TCustomControl() override;
  std::string ClassName() const override { return "TCustomControl"; }
  TCanvas* Canvas() { return canvas_.get(); }
  void Dispatch(TMessage& m) override;

 protected:
  virtual void Paint() {}
  void PaintWindow(HDC dc) override;
  void DestroyWnd() override;

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

}  // namespace gui
