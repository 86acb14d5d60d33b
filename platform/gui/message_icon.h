// The 32 x 32 icons of the message types, as message boxes show them and the
// system image list hands them out as stock icons.
#pragma once

#include "platform/gui/canvas.h"
#include "platform/gui/message_box.h"

namespace gui {

constexpr int kMessageIconSize = 32;

// Paints the icon of type (not mtCustom) with its top-left corner at (x, y).
void PaintMessageIcon(TCanvas* c, TMsgDlgType type, int x, int y);

}  // namespace gui
