/*
 * Lets a transparent control show its parent by having the parent erase and paint into the
 * control's own device context, whose state is saved first and restored on success and on failure.
 */
#include "ui/parent_image.h"

#include "platform/gui/custom_control.h"
#include "platform/gui/form.h"

namespace ui {

void PaintParentImageOnDC(gui::TControl* control, gui::HDC dc, bool invalidate_parent) {
  gui::TWinControl* parent = control->Parent();
  if (parent == nullptr) return;
  const int saved = gui::SaveDC(dc);
  try {
    gui::TPoint origin;
    gui::GetViewportOrgEx(dc, &origin);
    // For a control at (10, 10) the parent's point (10, 10) lands on the context's old origin.
    gui::SetViewportOrgEx(dc, origin.X - control->Left(), origin.Y - control->Top(), nullptr);
    gui::IntersectClipRect(dc, 0, 0, parent->ClientWidth(), parent->ClientHeight());
    const bool designing = control->HasState(rtl::csDesigning);
    try {
      parent->Perform(gui::WM_ERASEBKGND, reinterpret_cast<gui::WPARAM>(dc), 0);
      parent->Perform(gui::WM_PAINT, reinterpret_cast<gui::WPARAM>(dc), 0);
    } catch (...) {
      // At design time a parent that fails to paint is ignored, so the control still appears.
      if (!designing) throw;
    }
  } catch (...) {
    gui::RestoreDC(dc, saved);
    throw;
  }
  gui::RestoreDC(dc, saved);
  if (invalidate_parent && !control->HasState(rtl::csDesigning) &&
      dynamic_cast<gui::TCustomControl*>(parent) == nullptr &&
      dynamic_cast<gui::TCustomForm*>(parent) == nullptr)
    parent->Invalidate();
}

void PaintParentImage(gui::TControl* control, gui::TCanvas* canvas, bool invalidate_parent) {
  PaintParentImageOnDC(control, canvas->Handle(), invalidate_parent);
}

}  // namespace ui
