/*
 * Builds a rotated copy of a font and measures fonts on a throwaway 1x1 bitmap canvas, so no
 * window is needed. The TrueType test and the line height both read MetricsOf; the average width
 * measures a text on its own probe.
 */
#include "ui/font_helpers.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/text_out.h"

namespace ui {

namespace {

// Text metrics of font as the screen shows it.
gui::TEXTMETRIC MetricsOf(const gui::TFont* font) {
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(font);
  gui::TEXTMETRIC tm;
  gui::GetTextMetrics(probe.Canvas()->Handle(), &tm);
  return tm;
}

}  // namespace

gui::HFONT CreateRotatedFont(const gui::TFont* font, int angle) {
  gui::LOGFONT lf;
  const gui::TFontStyles style = font->Style();
  // The sign is passed on unchanged: a negative height asks for a character height, a positive one
  // for a cell height. Width 0 leaves the width to the font mapper.
  lf.lfHeight = font->Height();
  lf.lfWidth = 0;
  lf.lfEscapement = angle * 10;
  lf.lfOrientation = 0;
  lf.lfWeight = (style & gui::fsBold) ? gui::FW_BOLD : gui::FW_NORMAL;
  lf.lfItalic = (style & gui::fsItalic) != 0;
  lf.lfUnderline = (style & gui::fsUnderline) != 0;
  lf.lfStrikeOut = (style & gui::fsStrikeOut) != 0;
  lf.lfCharSet = font->Charset();
  switch (font->Pitch()) {
    case gui::fpVariable: lf.lfPitchAndFamily = gui::VARIABLE_PITCH; break;
    case gui::fpFixed: lf.lfPitchAndFamily = gui::FIXED_PITCH; break;
    default: lf.lfPitchAndFamily = gui::DEFAULT_PITCH; break;
  }
  lf.lfFaceName = font->Name();
  return gui::CreateFontIndirect(lf);
}

bool FontIsTrueType(const gui::TFont* font) { return (MetricsOf(font).tmPitchAndFamily & gui::TMPF_TRUETYPE) != 0; }

int FontLineHeight(const gui::TFont* font) { return MetricsOf(font).tmHeight + 2; }

int AverageCharWidth(const gui::TFont* font) {
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(font);
  const int width = probe.Canvas()->TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Adding 26, half of 52, rounds to nearest: an extent of 337 gives 6, and 338 gives 7.
  return (width + 26) / 52;
}

}  // namespace ui
