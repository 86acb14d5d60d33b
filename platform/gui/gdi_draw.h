// Line, shape and fill functions of a device context, with GDI's pixel rules:
// a line leaves out its end point; Rectangle and Ellipse outline the box
// (l, t, r-1, b-1) with the pen and fill inside with the brush (with a null pen
// the fill covers l..r-2, t..b-2); polygons fill by the DC's fill mode
// (alternate by default) leaving out right and bottom edges, then the pen
// outlines them; a pen wider than 1 is centred on the path (inside-frame pens
// keep inside the box); dotted and dashed pens fill their gaps with the
// background colour when the background mode is opaque; DrawFocusRect inverts
// every other pixel of the frame, so drawing it twice restores the pixels.
#pragma once

#include "platform/gui/dc.h"

namespace gui {

bool MoveToEx(HDC dc, int x, int y, TPoint* old);
bool GetCurrentPositionEx(HDC dc, TPoint* pos);
bool LineTo(HDC dc, int x, int y);
bool Polyline(HDC dc, const TPoint* points, int count);
bool Polygon(HDC dc, const TPoint* points, int count);
bool PolyPolygon(HDC dc, const TPoint* points, const int* counts, int polygons);
bool Rectangle(HDC dc, int l, int t, int r, int b);
bool Ellipse(HDC dc, int l, int t, int r, int b);
bool RoundRect(HDC dc, int l, int t, int r, int b, int w, int h);
int FillRect(HDC dc, const TRect& r, HBRUSH brush);
int FrameRect(HDC dc, const TRect& r, HBRUSH brush);
bool InvertRect(HDC dc, const TRect& r);
bool DrawFocusRect(HDC dc, const TRect& r);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
bool FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
bool PaintRgn(HDC dc, HRGN rgn);
bool FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h);
bool InvertRgn(HDC dc, HRGN rgn);

enum : unsigned {
  BDR_RAISEDOUTER = 1, BDR_SUNKENOUTER = 2, BDR_RAISEDINNER = 4, BDR_SUNKENINNER = 8,
  BDR_OUTER = 3, BDR_INNER = 12, EDGE_RAISED = 5, EDGE_SUNKEN = 10, EDGE_ETCHED = 6,
  EDGE_BUMP = 9,
};
enum : unsigned {
  BF_LEFT = 1, BF_TOP = 2, BF_RIGHT = 4, BF_BOTTOM = 8, BF_TOPLEFT = 3,
  BF_BOTTOMRIGHT = 12, BF_RECT = 15, BF_MIDDLE = 0x800, BF_SOFT = 0x1000,
  BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000,
};
// Classic 3D edges in the system colours; BF_ADJUST shrinks rect to the inside.
bool DrawEdge(HDC dc, TRect* rect, unsigned edge, unsigned flags);

enum : unsigned { DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4 };
enum : unsigned {
  DFCS_BUTTONCHECK = 0, DFCS_BUTTONRADIO = 4, DFCS_BUTTON3STATE = 8, DFCS_BUTTONPUSH = 0x10,
  DFCS_SCROLLUP = 0, DFCS_SCROLLDOWN = 1, DFCS_SCROLLLEFT = 2, DFCS_SCROLLRIGHT = 3,
  DFCS_SCROLLCOMBOBOX = 5, DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200,
  DFCS_CHECKED = 0x400, DFCS_FLAT = 0x4000, DFCS_MONO = 0x8000,
};
// The classic check box, radio button, push button and scroll/combo buttons.
// A checked three-state box (the mixed state) shows its mark in the shadow
// colour on the face colour.
bool DrawFrameControl(HDC dc, TRect* rect, unsigned type, unsigned state);

}  // namespace gui
