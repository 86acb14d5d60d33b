// Small glyphs of the framed controls: arrows, the close cross, the 2-pixel
// gradient ring and the check-mark box.  The glyph painters keep the canvas's
// brush colour and pen style as they found them.
#pragma once

#include "platform/gui/canvas.h"
#include "ui/gradient.h"

namespace ui {

enum TVnButtonHotTrackStyle { htsInterior, htsFrame };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
// The toggle cycle of check boxes and check lists: unchecked -> checked (grayed
// first when allowed) -> unchecked; grayed -> checked.
TCheckBoxState NextCheckState(TCheckBoxState state, bool allow_grayed);

// Full-colour flag of the process (the screen shows more than 256 colours).
bool ScreenHasFullColor();

void PaintDropDownArrow(gui::TCanvas* canvas, gui::TRect rect, bool themed, bool enabled,
                        bool pressed);
// direction: 0 up, 1 down, 2 left, 3 right.
void PaintDirectionArrow(gui::TCanvas* canvas, gui::TRect rect, int direction, bool themed,
                         bool enabled, bool pressed);
void PaintCloseCross(gui::TCanvas* canvas, gui::TRect rect, bool themed, bool enabled,
                     bool pressed);
void PaintGradientRing(gui::TCanvas* canvas, gui::TRect rect, TGradientDirection direction,
                       gui::TColor start_color, gui::TColor stop_color);

struct TCheckMarkBox {
  TCheckBoxState State = cbUnchecked;
  int DrawState = 0;  // 0 normal, 1 pressed, 2 mouse over, 3 disabled
  bool Focused = false;
  TVnButtonHotTrackStyle HotTrackStyle = htsInterior;
  gui::TColor FrameColor = 0;
  gui::TColor MarkColor = 0;
  gui::TColor FillColor = 0;
  gui::TColor FocusColor = 0;
  gui::TColor DisabledColor = 0;
  gui::TColor HotGradientColor = 0;
  gui::TColor HotFrameColor = 0;
  bool ReadOnly = false;
  bool ReadOnlyColorOnFocus = false;
  gui::TColor ReadOnlyColor = 0;
};
void PaintCheckMarkBox(gui::TCanvas* canvas, gui::TRect rect, const TCheckMarkBox& box);

// The 21 pixels of the check mark, as offsets from the box's top-left corner.
struct TMarkPixel {
  int X, Y;
};
extern const TMarkPixel kCheckMarkPixels[21];

}  // namespace ui
