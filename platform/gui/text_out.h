// Text output and measurement on a device context, with the DC's selected font.
//
// Text is Windows-1252; each byte maps to its Unicode character for the glyph
// lookup.  TextOut/ExtTextOut place the text by the DC's text alignment (left,
// right or centre; top, baseline or bottom; TA_UPDATECP moves the current
// position) and, in opaque background mode or with ETO_OPAQUE, fill the text's
// cell (or the given rectangle) with the background colour.  A font with an
// escapement draws along the rotated baseline.  Underline and strike-out are
// drawn as lines of the font's stroke thickness.
#pragma once

#include <string>
#include <string_view>

#include "platform/gui/dc.h"

namespace gui {

struct TEXTMETRIC {
  int tmHeight = 0;
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = 0;
  int tmOverhang = 0;
  int tmDigitizedAspectX = 96;
  int tmDigitizedAspectY = 96;
  unsigned char tmFirstChar = 0x20;
  unsigned char tmLastChar = 0xFF;
  unsigned char tmDefaultChar = 0x1F;
  unsigned char tmBreakChar = 0x20;
  bool tmItalic = false;
  bool tmUnderlined = false;
  bool tmStruckOut = false;
  // TMPF_FIXED_PITCH (1) set means a variable-pitch font, as in GDI.
  unsigned char tmPitchAndFamily = 0;
  unsigned char tmCharSet = 0;
};
enum : unsigned char { TMPF_FIXED_PITCH = 1, TMPF_VECTOR = 2, TMPF_TRUETYPE = 4, TMPF_DEVICE = 8 };

bool GetTextMetrics(HDC dc, TEXTMETRIC* tm);
bool GetTextExtentPoint32(HDC dc, std::string_view text, TSize* size);
// How many characters fit in max_extent (fit), and the extent after each
// character (dx, may be null; must hold text.size() entries).
bool GetTextExtentExPoint(HDC dc, std::string_view text, int max_extent, int* fit, int* dx,
                          TSize* size);
int GetTextFace(HDC dc, std::string* face);

bool TextOut(HDC dc, int x, int y, std::string_view text);
// options: ETO_OPAQUE, ETO_CLIPPED (rect may be null otherwise); dx gives the
// advance of each character when not null.
bool ExtTextOut(HDC dc, int x, int y, unsigned options, const TRect* rect, std::string_view text,
                const int* dx);
// Tab stops in pixels from tab_origin; a negative stop is right-aligned at its
// absolute value; with no stops, every 8 average character widths.  Returns the
// extent (width in the low word, height in the high word).
long TabbedTextOut(HDC dc, int x, int y, std::string_view text, int stop_count,
                   const int* stops, int tab_origin);
unsigned GetTabbedTextExtent(HDC dc, std::string_view text, int stop_count, const int* stops);

// Windows-1252 byte to Unicode.
char32_t AnsiToUnicode(unsigned char c);

}  // namespace gui
