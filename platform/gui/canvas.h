// TCanvas: pen, brush and font over a device context, with the drawing methods
// of the component library (MoveTo/LineTo, Rectangle, FillRect, TextOut, ...).
//
// A canvas either owns its DC (a bitmap's canvas) or borrows one for a while
// (a control's canvas during painting: SetHandle(dc) ... SetHandle(nullptr)).
// Pen, brush and font are selected into the DC whenever they change or a DC is
// attached, and the DC's background mode and colour follow the brush (solid:
// opaque in the brush colour; clear: transparent) and its text colour the font,
// so Handle() is always ready for the classic GDI functions.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/brush.h"
#include "platform/gui/dc.h"
#include "platform/gui/font.h"
#include "platform/gui/pen.h"

namespace gui {

class TGraphic;
class TBitmap;

// Copy modes (raster operations) for CopyRect and Draw.
enum : unsigned {
  SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
  MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021,
  PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049, DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
};
using TCopyMode = unsigned;

// Text output flags of TextOut/TextRect (ETO_*).
enum : unsigned { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_RTLREADING = 0x80 };

class TCanvas : public rtl::TPersistent {
 public:
  TCanvas();
  // A canvas that owns dc.
  explicit TCanvas(HDC owned_dc);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  std::string ClassName() const override { return "TCanvas"; }

  // The DC, created on demand by CreateHandle (control canvases get one from
  // their window).
  HDC Handle() const { return H(); }
  // Attaches a borrowed DC (nullptr detaches; an owned DC is never replaced).
  void SetHandle(HDC dc);
  bool HandleAllocated() const { return dc_ != nullptr; }

  TPen* Pen() { return &pen_; }
  TBrush* Brush() { return &brush_; }
  TFont* Font() { return &font_; }
  TCopyMode CopyMode() const { return copy_mode_; }
  void SetCopyMode(TCopyMode m) { copy_mode_ = m; }
  unsigned TextFlags() const { return text_flags_; }
  void SetTextFlags(unsigned f) { text_flags_ = f; }
  TPoint PenPos() const;
  void SetPenPos(TPoint p) { MoveTo(p.X, p.Y); }
  // Clip box in logical coordinates.
  TRect ClipRect() const;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  void Polygon(const std::vector<TPoint>& points);
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int l, int t, int r, int b, int w, int h);
  void Ellipse(int l, int t, int r, int b);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  void CopyRect(const TRect& dest, TCanvas* source, const TRect& src);
  // Copies src of bitmap into dest, painting the pixels of colour `color` with
  // the brush instead.
  void BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& src, TColor color);
  void Draw(int x, int y, TGraphic* graphic);
  void StretchDraw(const TRect& rect, TGraphic* graphic);

  void TextOut(int x, int y, const std::string& text);
  void TextRect(const TRect& rect, int x, int y, const std::string& text);
  TSize TextExtent(const std::string& text);
  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void CreateHandle() {}
  // Detaches and returns the borrowed DC (control canvases release it).
  HDC DetachHandle() {
    HDC dc = dc_;
    SetHandle(nullptr);
    return dc;
  }

 private:
  HDC H() const {
    if (!dc_) const_cast<TCanvas*>(this)->CreateHandle();
    return dc_;
  }
  void SelectAll();
  void PenChanged();
  void BrushChanged();
  void FontChanged();
  void Changing() {
    if (OnChanging) OnChanging(this);
  }
  void Changed() {
    if (OnChange) OnChange(this);
  }

  HDC dc_ = nullptr;
  bool owns_dc_ = false;
  TPen pen_;
  TBrush brush_;
  TFont font_;
  TCopyMode copy_mode_ = SRCCOPY;
  unsigned text_flags_ = 0;
};

}  // namespace gui
