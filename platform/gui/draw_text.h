// DrawText and DrawTextEx: formatted text in a rectangle.
//
// Lines break at CR, LF and CR LF (unless DT_SINGLELINE); DT_WORDBREAK wraps at
// spaces so each line fits the rectangle's width (a word wider than the width
// keeps a line of its own; the spaces at a break are dropped); DT_EXPANDTABS
// expands tabs to stops every 8 average character widths (or the DT_TABSTOP
// count in the high byte of the format); "&" marks the next character as an
// accelerator, drawn underlined ("&&" is a literal "&") unless DT_NOPREFIX.
// DT_END_ELLIPSIS, DT_WORD_ELLIPSIS and DT_PATH_ELLIPSIS shorten a line that does
// not fit with "..." (the path form keeps the part after the last "\" and cuts
// the middle).  DT_LEFT, DT_CENTER, DT_RIGHT align each line; DT_VCENTER and
// DT_BOTTOM place a single line.  DT_CALCRECT draws nothing and sets the
// rectangle's right to left + the widest line and its bottom to top + the lines'
// height.  The result is the height of the text (with DT_VCENTER or DT_BOTTOM,
// its bottom relative to the rectangle's top).  Lines are line height tall:
// the font's cell height, plus its external leading with DT_EXTERNALLEADING.
#pragma once

#include <string>
#include <string_view>

#include "platform/gui/dc.h"

namespace gui {

constexpr unsigned DT_TOP = 0;
constexpr unsigned DT_LEFT = 0;
constexpr unsigned DT_CENTER = 1;
constexpr unsigned DT_RIGHT = 2;
constexpr unsigned DT_VCENTER = 4;
constexpr unsigned DT_BOTTOM = 8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_EXPANDTABS = 0x40;
constexpr unsigned DT_TABSTOP = 0x80;
constexpr unsigned DT_NOCLIP = 0x100;
constexpr unsigned DT_EXTERNALLEADING = 0x200;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_INTERNAL = 0x1000;
constexpr unsigned DT_EDITCONTROL = 0x2000;
constexpr unsigned DT_PATH_ELLIPSIS = 0x4000;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;
constexpr unsigned DT_MODIFYSTRING = 0x10000;
constexpr unsigned DT_RTLREADING = 0x20000;
constexpr unsigned DT_WORD_ELLIPSIS = 0x40000;
constexpr unsigned DT_NOFULLWIDTHCHARBREAK = 0x80000;
constexpr unsigned DT_HIDEPREFIX = 0x100000;
constexpr unsigned DT_PREFIXONLY = 0x200000;

struct DRAWTEXTPARAMS {
  int iTabLength = 0;   // in average character widths
  int iLeftMargin = 0;
  int iRightMargin = 0;
  unsigned uiLengthDrawn = 0;
};

int DrawText(HDC dc, std::string_view text, TRect* rect, unsigned format);
// With DT_MODIFYSTRING and an ellipsis flag, text receives the shortened line.
int DrawTextEx(HDC dc, std::string& text, TRect* rect, unsigned format, DRAWTEXTPARAMS* params);

}  // namespace gui
