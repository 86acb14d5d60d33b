// The non-client frame of framed edits, memos, list boxes and combo boxes.
//
// PaintControlFrame paints over (0, 0, width, height) of the window's device
// context: unless keep_background, two rings of the control's colour first erase
// the frame area; then fsFlat draws one ring of frame_color on the chosen sides,
// fsFlatBold two, and every other style the styled frame (in system colours
// when the control's colour is clWindow, else in shades of that colour).
// RefreshWindowFrame asks for the frame of rect to be redrawn when anything of
// the window can be drawn at all.
#pragma once

#include "platform/gui/canvas.h"
#include "platform/gui/win_control.h"
#include "ui/frame_controller.h"
#include "ui/frame_types.h"

namespace ui {

void PaintControlFrame(gui::TCanvas* canvas, int width, int height, TFrameStyle style, gui::TColor color,
                       gui::TColor frame_color, TSides sides, bool keep_background);

void RefreshWindowFrame(gui::TWinControl* window, const gui::TRect& rect);

// The frame settings that framed edits, memos and list boxes share, and the
// painting of their frame over the control's non-client area: in the hot style
// and colour while FrameHotTrack is on and the control is hot (focused or under
// the mouse), else in the normal ones, with the control's colour as face.
struct TControlFrameSettings {
  gui::TColor FrameColor = gui::clBtnShadow;
  gui::TColor FrameHotColor = gui::clBtnShadow;
  bool FrameHotTrack = false;
  TFrameStyle FrameHotStyle = fsFlatBold;
  TSides FrameSides = sdAllSides;
  TFrameStyle FrameStyle = fsFlat;
  bool FrameVisible = false;
  TFramingPreference FramingPreference = fpXPThemes;
  // Themes are off on this platform, so the preference never hands the frame
  // to a theme.
  bool Themed() const { return false; }
};
void PaintFramedControl(gui::TWinControl* control, const TControlFrameSettings& settings, bool hot);

}  // namespace ui
