// TPen, TBrush and TFont: property storage and handle management.
#include "platform/gui/bitmap.h"
#include "platform/gui/brush.h"
#include "platform/gui/dc.h"
#include "platform/gui/font.h"
#include "platform/gui/pen.h"
#include "platform/gui/screen.h"

#include "platform/rtl/exception.h"

namespace gui {

// ---- TPen ----
TPen::~TPen() { DeleteObject(handle_); }

// Copies the properties but neither the handle nor OnChange: each pen owns its handle. Writing the
// fields directly gives one notification instead of one per setter.
void TPen::Assign(const rtl::TPersistent* source) {
  if (auto* p = dynamic_cast<const TPen*>(source)) {
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    mode_ = p->mode_;
    Changed();
    return;
  }
  rtl::TPersistent::Assign(source);
}
void TPen::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}
// Clamps before comparing, so a negative width on a pen of width 0 changes nothing.
void TPen::SetWidth(int w) {
  if (w < 0) w = 0;
  if (w == width_) return;
  width_ = w;
  Changed();
}
void TPen::SetStyle(TPenStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}
void TPen::SetMode(TPenMode m) {
  if (m == mode_) return;
  mode_ = m;
  Changed();
}
// Created on first use after a change and then cached. The kStyles table is indexed by TPenStyle,
// so both must keep the same order.
HPEN TPen::Handle() {
  if (!handle_) {
    static const int kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT,
                                  PS_NULL, PS_INSIDEFRAME};
    handle_ = CreatePen(kStyles[style_], width_, ColorToRGB(color_));
  }
  return handle_;
}
// Maps TPenMode to the GDI raster operation by position; the table must follow the enum's order.
int TPen::Rop2() const {
  static const int kRops[] = {R2_BLACK, R2_WHITE, R2_NOP, R2_NOT, R2_COPYPEN, R2_NOTCOPYPEN,
                              R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN,
                              R2_MERGEPEN, R2_NOTMERGEPEN, R2_MASKPEN, R2_NOTMASKPEN,
                              R2_XORPEN, R2_NOTXORPEN};
  return kRops[mode_];
}
// The order matters. Clearing handle_ first makes a Handle() call inside OnChange build the new
// pen, and the old one is deleted only after the listener has had the chance to select its
// replacement. TBrush and TFont follow the same sequence.
void TPen::Changed() {
  HPEN old = handle_;
  handle_ = nullptr;
  if (OnChange) OnChange(this);
  DeleteObject(old);
}

// ---- TBrush ----
TBrush::~TBrush() { DeleteObject(handle_); }

void TBrush::Assign(const rtl::TPersistent* source) {
  if (auto* b = dynamic_cast<const TBrush*>(source)) {
    color_ = b->color_;
    style_ = b->style_;
    bitmap_ = b->bitmap_;
    Changed();
    return;
  }
  rtl::TPersistent::Assign(source);
}
// Giving a clear brush a colour also makes it solid, so the early return is skipped for bsClear
// even when the colour is the same. Code that wants a clear brush must set the style after the
// colour.
void TBrush::SetColor(TColor c) {
  if (c == color_ && style_ != bsClear) return;
  color_ = c;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}
// Keeps the bare pointer without taking ownership, and Assign shares it. Handle() reads the bitmap
// whenever it rebuilds, so the bitmap must outlive its use here. There is no equality check:
// setting the same bitmap again picks up its new contents.
void TBrush::SetBitmap(TBitmap* bitmap) {
  bitmap_ = bitmap;
  Changed();
}
// A non-empty bitmap takes precedence over style and colour, even over bsClear.
HBRUSH TBrush::Handle() {
  if (!handle_) {
    if (bitmap_ && !bitmap_->Empty()) {
      handle_ = CreatePatternBrush(bitmap_);
    } else {
      switch (style_) {
        case bsSolid: handle_ = CreateSolidBrush(ColorToRGB(color_)); break;
        case bsClear: {
          LOGBRUSH lb;
          lb.lbStyle = BS_NULL;
          lb.lbColor = ColorToRGB(color_);
          handle_ = CreateBrushIndirect(lb);
          break;
        }
        default: {
          // The two leading zeros hold the places of bsSolid and bsClear, handled above, so that
          // the style can index the table directly.
          static const int kHatch[] = {0, 0, HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL,
                                       HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
          handle_ = CreateHatchBrush(kHatch[style_], ColorToRGB(color_));
        }
      }
    }
  }
  return handle_;
}
void TBrush::Changed() {
  HBRUSH old = handle_;
  handle_ = nullptr;
  if (OnChange) OnChange(this);
  DeleteObject(old);
}

// ---- TFont ----
TFont::~TFont() { DeleteObject(handle_); }

// Unlike the pen and brush versions, returns early when nothing differs, which keeps the existing
// handle and fires no OnChange.
void TFont::Assign(const rtl::TPersistent* source) {
  if (auto* f = dynamic_cast<const TFont*>(source)) {
    if (f->lf_ == lf_ && f->color_ == color_) return;
    lf_ = f->lf_;
    color_ = f->color_;
    Changed();
    return;
  }
  rtl::TPersistent::Assign(source);
}
void TFont::SetName(const std::string& name) {
  if (name.empty() || name == lf_.lfFaceName) return;
  lf_.lfFaceName = name;
  Changed();
}
void TFont::SetHeight(int h) {
  if (h == lf_.lfHeight) return;
  lf_.lfHeight = h;
  Changed();
}
int TFont::PixelsPerInch() const { return ScreenPixelsPerInch(); }
int TFont::Size() const { return -MulDiv(lf_.lfHeight, 72, PixelsPerInch()); }
// A negative lfHeight means character height without internal leading. At 96 pixels per inch, 10
// points gives MulDiv(10, 96, 72) = 13, stored as -13; Size() turns that into 9.75, rounded to 10.
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, PixelsPerInch(), 72)); }
void TFont::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}
TFontStyles TFont::Style() const {
  TFontStyles s = 0;
  if (lf_.lfWeight >= FW_BOLD) s |= fsBold;
  if (lf_.lfItalic) s |= fsItalic;
  if (lf_.lfUnderline) s |= fsUnderline;
  if (lf_.lfStrikeOut) s |= fsStrikeOut;
  return s;
}
// Compares with the derived style, so a weight of 900 counts as bold and survives setting fsBold
// again. Any real change, such as adding fsItalic, resets it to FW_BOLD.
void TFont::SetStyle(TFontStyles s) {
  if (s == Style()) return;
  lf_.lfWeight = (s & fsBold) ? FW_BOLD : FW_NORMAL;
  lf_.lfItalic = (s & fsItalic) != 0;
  lf_.lfUnderline = (s & fsUnderline) != 0;
  lf_.lfStrikeOut = (s & fsStrikeOut) != 0;
  Changed();
}
TFontPitch TFont::Pitch() const {
  switch (lf_.lfPitchAndFamily & 3) {
    case FIXED_PITCH: return fpFixed;
    case VARIABLE_PITCH: return fpVariable;
    default: return fpDefault;
  }
}
void TFont::SetPitch(TFontPitch p) {
  int bits = p == fpFixed ? FIXED_PITCH : p == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  if ((lf_.lfPitchAndFamily & 3) == bits) return;
  // The low two bits hold the pitch and the rest the font family, which is kept: 0x22 set to fixed
  // becomes 0x21.
  lf_.lfPitchAndFamily = (lf_.lfPitchAndFamily & ~3) | bits;
  Changed();
}
void TFont::SetCharset(int c) {
  if (c == lf_.lfCharSet) return;
  lf_.lfCharSet = c;
  Changed();
}
// Angle in tenths of a degree, 900 being a quarter turn. Escapement and orientation are kept equal
// so the glyphs turn with the baseline.
void TFont::SetOrientation(int tenths) {
  if (tenths == lf_.lfEscapement) return;
  lf_.lfEscapement = tenths;
  lf_.lfOrientation = tenths;
  Changed();
}
HFONT TFont::Handle() {
  if (!handle_) handle_ = CreateFontIndirect(lf_);
  return handle_;
}
// Takes ownership of an ordinary handle. For a stock font only the description is copied and
// handle_ stays null, so Handle() later creates a private font and the stock one is never deleted
// here. Changed() is not used because it would drop the handle just adopted.
void TFont::SetHandle(HFONT handle) {
  if (!handle || handle == handle_) return;
  lf_ = handle->font;
  HFONT old = handle_;
  if (handle->IsStock()) {
    handle_ = nullptr;
  } else {
    handle_ = handle;
  }
  if (OnChange) OnChange(this);
  DeleteObject(old);
}
void TFont::Changed() {
  HFONT old = handle_;
  handle_ = nullptr;
  if (OnChange) OnChange(this);
  DeleteObject(old);
}

}  // namespace gui
