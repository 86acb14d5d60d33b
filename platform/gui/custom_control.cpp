/*
 * Gives painted controls a canvas whose device context is either lent for one paint or created on
 * demand. For WM_PAINT, the controls here lend the incoming DC to the canvas, call Paint and then
 * clear the handle. Outside painting, CreateHandle makes a DC that the canvas owns until
 * FreeHandle deletes it.
 */
#include "platform/gui/custom_control.h"

#include "platform/gui/window_manager.h"

namespace gui {

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::SetPaintHandle(HDC dc) {
  FreeHandle();
  SetHandle(dc);
}

void TControlCanvas::FreeHandle() {
  // A lent DC never reaches own_dc_, so it is left alone here and stays its lender's to delete.
  if (!own_dc_) return;
  HDC dc = own_dc_;
  own_dc_ = nullptr;
  SetHandle(nullptr);
  delete dc;
}

void TControlCanvas::CreateHandle() {
  if (!control_) return;
  TPoint offset;
  TWinControl* w = WindowOf(control_, &offset);
  if (!w) return;
  HDC dc = GetDC(w);
  if (!control_->IsWindowed()) {
    // The origin must move before clipping, because the rectangle is logical: offset (10, 20) and
    // size 50 by 30 clip to (10, 20)-(60, 50).
    SetViewportOrgEx(dc, offset.X, offset.Y, nullptr);
    IntersectClipRect(dc, 0, 0, control_->Width(), control_->Height());
  }
  own_dc_ = dc;
  SetHandle(dc);
}

TGraphicControl::TGraphicControl(rtl::TComponent* owner)
    : TControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Dispatch(TMessage& m) {
  if (m.Msg == WM_PAINT && m.WParam) {
    canvas_->SetPaintHandle(reinterpret_cast<HDC>(m.WParam));
    Paint();
    canvas_->SetHandle(nullptr);
    return;
  }
  TControl::Dispatch(m);
}

TCustomControl::TCustomControl(rtl::TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::Dispatch(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    SetControlState(ControlState() | csCustomPaint);
    TWinControl::Dispatch(m);
    SetControlState(ControlState() & ~csCustomPaint);
    return;
  }
  TWinControl::Dispatch(m);
}

void TCustomControl::PaintWindow(HDC dc) {
  canvas_->SetPaintHandle(dc);
  Paint();
  canvas_->SetHandle(nullptr);
}

void TCustomControl::DestroyWnd() {
  canvas_->FreeHandle();
  TWinControl::DestroyWnd();
}

}  // namespace gui
