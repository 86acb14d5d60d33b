/*
 * Draws through GDI functions on a device context while keeping that context in step with the
 * canvas's pen, brush and font. Change events from the three objects lead to PenChanged,
 * BrushChanged and FontChanged, which select the new handle and set the matching DC state;
 * attaching a DC runs all three. With no DC attached they do nothing, so settings made early take
 * effect on attachment. Methods that draw call Changing before and Changed after the output, and
 * reach the DC through H(), which asks CreateHandle for one if needed.
 */
#include "platform/gui/canvas.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/gdi_blit.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/text_out.h"

namespace gui {

TCanvas::TCanvas() {
  // The handlers capture this, so a canvas must stay at its address; the class is not copyable.
  pen_.OnChange = [this](TObject*) { PenChanged(); };
  brush_.OnChange = [this](TObject*) { BrushChanged(); };
  font_.OnChange = [this](TObject*) { FontChanged(); };
}

TCanvas::TCanvas(HDC owned_dc) : TCanvas() {
  dc_ = owned_dc;
  owns_dc_ = true;
  // Assigning dc_ fires no change event, so the initial pen, brush and font have to be selected by
  // hand.
  SelectAll();
}

TCanvas::~TCanvas() {
  if (dc_ && !owns_dc_) {
    // Leave a borrowed DC without references to our objects.
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  }
  if (owns_dc_) delete dc_;
}

void TCanvas::SetHandle(HDC dc) {
  // An owned DC stays for the life of the canvas. A borrowed one gets stock objects back before it
  // is let go, because the selected handles belong to this canvas's pen, brush and font.
  if (owns_dc_ || dc == dc_) return;
  if (dc_) {
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  }
  dc_ = dc;
  if (dc_) SelectAll();
}

void TCanvas::SelectAll() {
  PenChanged();
  BrushChanged();
  FontChanged();
}

void TCanvas::PenChanged() {
  if (!dc_) return;
  SelectObject(dc_, pen_.Handle());
  SetROP2(dc_, pen_.Rop2());
}

void TCanvas::BrushChanged() {
  if (!dc_) return;
  SelectObject(dc_, brush_.Handle());
  if (brush_.Style() == bsSolid) {
    SetBkColor(dc_, ColorToRGB(brush_.Color()));
    SetBkMode(dc_, OPAQUE);
  } else {
    // For a style other than solid the background colour is the inverse of the brush colour, cut
    // to 24 bits: 0x0000FF gives 0xFFFF00.
    SetBkColor(dc_, ~ColorToRGB(brush_.Color()) & 0xFFFFFF);
    SetBkMode(dc_, TRANSPARENT);
  }
}

void TCanvas::FontChanged() {
  if (!dc_) return;
  SelectObject(dc_, font_.Handle());
  SetTextColor(dc_, ColorToRGB(font_.Color()));
}

TPoint TCanvas::PenPos() const {
  TPoint p;
  GetCurrentPositionEx(H(), &p);
  return p;
}

TRect TCanvas::ClipRect() const {
  TRect r;
  GetClipBox(H(), &r);
  return r;
}

void TCanvas::MoveTo(int x, int y) { MoveToEx(H(), x, y, nullptr); }

void TCanvas::LineTo(int x, int y) {
  Changing();
  // Inside the class the plain name finds the member, so gui:: is needed to reach the GDI
  // function.
  gui::LineTo(H(), x, y);
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  Changing();
  gui::Polyline(H(), points.data(), static_cast<int>(points.size()));
  Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  Changing();
  gui::Polygon(H(), points.data(), static_cast<int>(points.size()));
  Changed();
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
  Changing();
  gui::Rectangle(H(), l, t, r, b);
  Changed();
}

void TCanvas::RoundRect(int l, int t, int r, int b, int w, int h) {
  Changing();
  gui::RoundRect(H(), l, t, r, b, w, h);
  Changed();
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  Changing();
  gui::Ellipse(H(), l, t, r, b);
  Changed();
}

void TCanvas::FillRect(const TRect& r) {
  Changing();
  gui::FillRect(H(), r, brush_.Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  Changing();
  gui::FrameRect(H(), r, brush_.Handle());
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& r) {
  Changing();
  gui::DrawFocusRect(H(), r);
  Changed();
}

TColor TCanvas::Pixel(int x, int y) const { return GetPixel(H(), x, y); }

void TCanvas::SetPixel(int x, int y, TColor c) {
  Changing();
  gui::SetPixel(H(), x, y, ColorToRGB(c));
  Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& src) {
  if (!source) return;
  Changing();
  StretchBlt(H(), dest.Left, dest.Top, dest.Width(), dest.Height(), source->Handle(), src.Left,
             src.Top, src.Width(), src.Height(), copy_mode_);
  Changed();
}

void TCanvas::BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& src, TColor color) {
  if (!bitmap || IsRectEmpty(dest)) return;
  Changing();
  int w = dest.Width(), h = dest.Height();
  // The source is stretched to the destination size first, so the colour test below runs on the
  // very pixels that will be shown.
  TBitmap copy(w, h);
  StretchBlt(copy.Canvas()->Handle(), 0, 0, w, h, bitmap->Canvas()->Handle(), src.Left, src.Top,
             src.Width(), src.Height(), SRCCOPY);
  BitBlt(H(), dest.Left, dest.Top, w, h, copy.Canvas()->Handle(), 0, 0, SRCCOPY);
  // Pixels of the replaced colour take the brush instead.
  COLORREF key = ColorToRGB(color) & 0xFFFFFF;
  TRegion area, run;
  for (int y = 0; y < h; ++y) {
    int x = 0;
    while (x < w) {
      while (x < w && copy.Pixels().Get(x, y) != key) ++x;
      int start = x;
      while (x < w && copy.Pixels().Get(x, y) == key) ++x;
      // Collects runs of matching pixels: matches at x 3 to 5 give start 3 and x 6, a rectangle
      // with an exclusive right edge. A row that ends without a match leaves x equal to start and
      // adds nothing.
      if (x > start) {
        run.SetRect({dest.Left + start, dest.Top + y, dest.Left + x, dest.Top + y + 1});
        area.Combine(area, run, RGN_OR);
      }
    }
  }
  // The region was built in logical coordinates and is moved to where the logical origin lies on
  // the device; with a viewport origin of (5, 6) it shifts by 5 and 6.
  TPoint dev[1] = {{0, 0}};
  LPtoDP(H(), dev, 1);
  area.Offset(dev[0].X, dev[0].Y);
  FillRgn(H(), &area, brush_.Handle());
  Changed();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  Changing();
  graphic->Draw(this, Bounds(x, y, graphic->Width(), graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  Changing();
  graphic->Draw(this, rect);
  Changed();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  Changing();
  ExtTextOut(H(), x, y, text_flags_, nullptr, text, nullptr);
  // Leaves the pen position at the end of the text, so a following LineTo starts there.
  MoveTo(x + TextWidth(text), y);
  Changed();
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const std::string& text) {
  Changing();
  unsigned options = ETO_CLIPPED | text_flags_;
  // Unless the brush is clear, the whole rectangle is filled with the DC's background colour,
  // which BrushChanged has set.
  if (brush_.Style() != bsClear) options |= ETO_OPAQUE;
  ExtTextOut(H(), x, y, options, &rect, text, nullptr);
  Changed();
}

TSize TCanvas::TextExtent(const std::string& text) {
  TSize s;
  GetTextExtentPoint32(H(), text, &s);
  return s;
}

}  // namespace gui
