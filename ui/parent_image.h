// Paints what a control's parent shows under the control into a device context
// (for transparent controls): the parent's erase and paint run with the DC's
// origin moved to the control's corner and clipped to the parent's client area.
#pragma once

#include "platform/gui/canvas.h"
#include "platform/gui/control.h"

namespace ui {

void PaintParentImageOnDC(gui::TControl* control, gui::HDC dc, bool invalidate_parent);
void PaintParentImage(gui::TControl* control, gui::TCanvas* canvas, bool invalidate_parent);

}  // namespace ui
