// DrawHtml: layout, drawing and hit testing of the HTML label's markup.
//
// The markup is plain text with tags (B, I, U, S, FONT face/color/bgcolor/size,
// A, BR, HR, P, SUB, SUP, SH, Z, E, HI, UL/LI, IND, OF, BL, BO, R, IMG) and the
// entities &amp; &quot; &sect; &permil; &reg; &copy; &para; &trade; &euro;
// &nbsp; &lt; &gt;.  Each line is laid out in a measuring pass and then drawn (or,
// with CheckOnly, hit-tested) at its aligned position.  "&amp;" always shows one
// ampersand.  Nothing is nested or counted: tags switch styles on and off, and a
// closing tag restores the colour its opening tag saved.  IMG sources are
// "IDX:n" (image n of Images), a picture container name, or a "://" reference
// of the picture cache; an IMG under the point inside an anchor shows its ALT
// source instead, ALIGN "TOP"/"MIDDLE" lifts the line's text to the picture and
// WRAP keeps the text's own line height; BODY may lay a colour, a gradient and pictures (tiled,
// top-left, top-right) under the text; R turns the font by a number of degrees
// until /R.
#pragma once

#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/image_list.h"
#include "platform/gui/types.h"

namespace ui {

class TMarkupPictureCache;
class TPictureContainer;

struct THtmlDrawParams {
  int X = -1, Y = -1;  // the point to hit-test
  int FocusLink = -1;
  int HoverLink = -1;
  int ShadowOffset = 2;
  bool CheckOnly = false;
  bool HeightOnly = false;
  bool PrintMode = false;
  bool Selected = false;
  bool BlinkPhase = false;
  bool Hover = false;
  bool WordWrap = true;
  double ResizeFactor = 1.0;
  gui::TColor URLColor = gui::clBlue;
  gui::TColor HoverColor = gui::clNone;
  gui::TColor HoverFontColor = gui::clNone;
  gui::TColor ShadowColor = gui::clGray;
  const gui::TImageList* Images = nullptr;  // the "IDX:n" pictures
  TMarkupPictureCache* PictureCache = nullptr;
  TPictureContainer* PictureContainer = nullptr;
  int LineSpacing = 0;
};

struct THtmlDrawResult {
  bool Hit = false;  // (X, Y) lies on an anchor
  std::string Anchor;
  std::string PlainText;
  std::string FocusAnchor;
  int Width = 0;
  int Height = 0;
  int LinkCount = 0;
  int MouseLink = -1;
  gui::TRect HoverRect{-1, -1, -1, -1};
};

THtmlDrawResult DrawHtml(gui::TCanvas* canvas, const std::string& markup, const gui::TRect& rect,
                         const THtmlDrawParams& params);

// A gradient of steps equal bands across rect (left to right when horizontal,
// else top to bottom); band k has each channel at from + round(k x (to - from)
// / steps).
void DrawMarkupGradient(gui::TCanvas* canvas, const gui::TRect& rect, gui::TColor from, gui::TColor to, int steps,
                        bool horizontal);

// Colour of a markup colour value: "#RRGGBB", or a colour constant name such as
// "clRed" (ignoring case); unknown names give black.
gui::TColor HtmlColorValue(const std::string& value);

// The markup as plain text: "<BR>" and "<HR>" become CR LF, "<Z>" ... "</Z>" is
// dropped, every other tag removed; entities stay as written.
std::string HtmlToPlainText(const std::string& markup);

}  // namespace ui
