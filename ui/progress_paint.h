// Painters of the progress bar's three styles.  Each paints the bar into rect
// for a percentage; the text (when given) shows in the back colour over the
// filled part and in the bar colour over the empty part.
#pragma once

#include <string>

#include "platform/gui/canvas.h"
#include "ui/frame_types.h"
#include "ui/gradient.h"

namespace ui {


// Segment layout of an LED bar of the given extent: Count segments of Size
// pixels with Margin pixels before the first.
struct TLedLayout {
  int Count = 0;
  int Size = 0;
  int Margin = 0;
};
TLedLayout LedSegmentLayout(int extent, int segment_count);

// The filled length for a percentage: round(percent x extent / 100), the whole
// extent at 100 % and above.
int FilledLength(int percent, int extent);

void PaintTraditionalBar(gui::TCanvas* canvas, gui::TRect rect, TOrientation orientation,
                         bool show_text, const std::string& text, int percent,
                         gui::TColor back_color, gui::TColor bar_color);
void PaintGradientBar(gui::TCanvas* canvas, gui::TRect rect, TOrientation orientation,
                      gui::TColor bar_color, gui::TColor bar_stop_color, gui::TColor back_color,
                      gui::TColor back_stop_color, TGradientDirection direction, int percent,
                      bool show_text, const std::string& text);
void PaintLedBar(gui::TCanvas* canvas, gui::TRect rect, TOrientation orientation,
                 gui::TColor bar_color, gui::TColor back_color, int segment_count, int percent,
                 bool transparent);

}  // namespace ui
