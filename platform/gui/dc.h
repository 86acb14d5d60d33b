// TDC: a device context, the drawing state that GDI functions work through.
//
// A DC draws on a pixel surface (a bitmap's buffer, or a form's window surface).
// Device coordinates start at the DC's origin on that surface (a window's client
// or window corner); logical coordinates are device coordinates moved by the
// viewport and window origins.  What may be touched is the system clip (the
// visible part of the window, or the whole bitmap) intersected with the
// application's clip region (SelectClipRgn and friends, in device coordinates).
// SaveDC/RestoreDC stack the whole state.  HDC is a pointer to a TDC; the
// classic free functions are declared here and in gdi_draw.h, gdi_blit.h and
// text_out.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/gdi_handles.h"
#include "platform/gui/pixel_buffer.h"
#include "platform/gui/region.h"
#include "platform/gui/types.h"

namespace gui {

class TBitmap;

enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : unsigned {
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
  TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256,
};
enum : int { R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
             R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8,
             R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
             R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16 };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : int { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7 };
enum : int { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24,
             LOGPIXELSX = 88, LOGPIXELSY = 90, RASTERCAPS = 38 };
constexpr int CLR_INVALID = -1;

struct TDCState {
  std::optional<TRegion> clip;  // application clip, device coordinates
  TPoint viewport_org;
  TPoint window_org;
  int bk_mode = OPAQUE;
  COLORREF bk_color = 0xFFFFFF;
  COLORREF text_color = 0;
  unsigned text_align = TA_LEFT | TA_TOP;
  int rop2 = R2_COPYPEN;
  int poly_fill_mode = 1;  // ALTERNATE
  int stretch_mode = BLACKONWHITE;
  int char_extra = 0;
  TPoint pos;
  TPoint brush_org;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HGDIOBJ bitmap = nullptr;
  LOGPEN lpen;
  LOGBRUSH lbrush;
  LOGFONT lfont;
};

// One text output, as a recording DC sees it (for tests of text effects).
struct TTextRecord {
  std::string text;
  TPoint logical;  // reference point as given
  TPoint device;   // the same in device coordinates
  COLORREF color = 0;
  COLORREF bk_color = 0;
  int bk_mode = 0;
  unsigned align = 0;
  LOGFONT font;
};

class TDC {
 public:
  // A DC on a surface whose device (0, 0) sits at origin on the surface; when
  // visible is given it is the system clip in surface coordinates, otherwise the
  // whole surface is visible.
  explicit TDC(TPixelBuffer* surface, TPoint origin = {}, std::optional<TRegion> visible = {});
  virtual ~TDC();
  TDC(const TDC&) = delete;
  TDC& operator=(const TDC&) = delete;

  TPixelBuffer* Surface() const { return surface_; }
  void SetSurface(TPixelBuffer* surface);
  TPoint Origin() const { return origin_; }
  void SetVisible(TPoint origin, std::optional<TRegion> visible);
  TDCState& State() { return state_; }
  const TDCState& State() const { return state_; }

  int Save();
  bool Restore(int level);

  // Logical to surface coordinates.
  int SX(int x) const { return x + state_.viewport_org.X - state_.window_org.X + origin_.X; }
  int SY(int y) const { return y + state_.viewport_org.Y - state_.window_org.Y + origin_.Y; }
  // Logical to device coordinates.
  int DX(int x) const { return x + state_.viewport_org.X - state_.window_org.X; }
  int DY(int y) const { return y + state_.viewport_org.Y - state_.window_org.Y; }

  // Effective clip in surface coordinates.
  const TRegion& Clip();
  void ClipChanged() { clip_valid_ = false; }
  bool Visible(int sx, int sy) { return Clip().Contains(sx, sy); }

  // Raw surface access through the clip (surface coordinates).
  void Plot(int sx, int sy, COLORREF c) {
    if (surface_ && Visible(sx, sy)) surface_->Set(sx, sy, c);
  }
  // Calls fn(sy, x0, x1) for each visible part of the run [x0, x1) of row sy.
  template <class Fn>
  void ForRun(int sy, int x0, int x1, Fn fn) {
    if (!surface_ || x1 <= x0) return;
    for (const TSpan& s : Clip().Row(sy)) {
      int a = std::max(s.X0, x0), b = std::min(s.X1, x1);
      if (a < b) fn(sy, a, b);
    }
  }
  // Plots with the pen's raster operation.
  void PlotRop2(int sx, int sy, COLORREF pen);
  // Fills the surface run with the current brush (pattern and background rules).
  void BrushRun(int sy, int x0, int x1, const LOGBRUSH& brush);
  void BrushRegion(const TRegion& surface_region, const LOGBRUSH& brush);

  // When set, every ExtTextOut through this DC is reported here too.
  std::function<void(const TTextRecord&)> OnText;

  // Selected bitmap of a memory DC (CreateCompatibleDC).
  TBitmap* SelectedBitmap() const { return selected_bitmap_; }
  void SelectBitmap(TBitmap* bitmap);
  bool OwnsDefaultBitmap() const { return default_bitmap_ != nullptr; }
  void MakeMemoryDC();

 private:
  TPixelBuffer* surface_;
  TPoint origin_;
  std::optional<TRegion> visible_;
  TDCState state_;
  std::vector<TDCState> stack_;
  TRegion clip_;
  bool clip_valid_ = false;
  int clip_w_ = -1, clip_h_ = -1;
  TBitmap* selected_bitmap_ = nullptr;
  TBitmap* default_bitmap_ = nullptr;
};

using HDC = TDC*;

HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, int kind);
int SaveDC(HDC dc);
bool RestoreDC(HDC dc, int saved);

int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int ExcludeClipRect(HDC dc, int l, int t, int r, int b);
int IntersectClipRect(HDC dc, int l, int t, int r, int b);
int OffsetClipRgn(HDC dc, int dx, int dy);
// Clip box in logical coordinates; NULLREGION when nothing can be drawn.
int GetClipBox(HDC dc, TRect* box);
// Copies the application clip (device coordinates): 1 when there is one, 0 when
// there is none, -1 on error.
int GetClipRgn(HDC dc, HRGN rgn);
bool PtVisible(HDC dc, int x, int y);
bool RectVisible(HDC dc, const TRect& r);

bool SetViewportOrgEx(HDC dc, int x, int y, TPoint* old);
bool GetViewportOrgEx(HDC dc, TPoint* org);
bool OffsetViewportOrgEx(HDC dc, int dx, int dy, TPoint* old);
bool SetWindowOrgEx(HDC dc, int x, int y, TPoint* old);
bool GetWindowOrgEx(HDC dc, TPoint* org);
bool LPtoDP(HDC dc, TPoint* points, int count);
bool DPtoLP(HDC dc, TPoint* points, int count);
bool SetBrushOrgEx(HDC dc, int x, int y, TPoint* old);

int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
unsigned SetTextAlign(HDC dc, unsigned align);
unsigned GetTextAlign(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int SetStretchBltMode(HDC dc, int mode);
int SetTextCharacterExtra(HDC dc, int extra);
int GetDeviceCaps(HDC dc, int index);

}  // namespace gui
