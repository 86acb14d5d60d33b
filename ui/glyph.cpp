/*
 * Keeps a control's painting, opacity and size in step with the bitmap it holds. A bitmap altered
 * in place repaints through OnChange but does not resize the control, while SetGlyph and
 * SetAutoSize also go through SizeToGlyph. Paint chooses the blend from the pixel format and the
 * transparency, and an empty bitmap shows a dotted outline in design and nothing otherwise.
 */
#include "ui/glyph.h"

#include "ui/page_drawing.h"

namespace ui {

TPnGlyph::TPnGlyph(rtl::TComponent* owner) : gui::TGraphicControl(owner) {
  SetControlStyle(ControlStyle() | gui::csOpaque);
  SetBounds(Left(), Top(), 100, 100);
  glyph_.OnChange = [this](gui::TObject*) { Invalidate(); };
}

// The handler captures this, so it is cleared before the bitmap member is destroyed.
TPnGlyph::~TPnGlyph() { glyph_.OnChange = nullptr; }

void TPnGlyph::SetGlyph(const gui::TBitmap* bitmap) {
  glyph_.Assign(bitmap);
  Invalidate();
  SizeToGlyph();
}

void TPnGlyph::SetAutoSize(bool v) {
  auto_size_ = v;
  SizeToGlyph();
}

void TPnGlyph::SetTransparent(bool v) {
  if (v == transparent_) return;
  if (v) SetControlStyle(ControlStyle() & ~gui::csOpaque);
  else SetControlStyle(ControlStyle() | gui::csOpaque);
  Invalidate();
  transparent_ = v;
}

void TPnGlyph::SizeToGlyph() {
  if (auto_size_ && !glyph_.Empty()) SetBounds(Left(), Top(), glyph_.Width(), glyph_.Height());
}

void TPnGlyph::Paint() {
  gui::TCanvas* c = Canvas();
  if (!glyph_.Empty()) {
    if (glyph_.PixelFormat() == gui::pf32bit) {
      if (transparent_) DrawAlphaOverCanvas(c, 0, 0, &glyph_);
      else DrawAlphaOverColor(c, 0, 0, &glyph_, Color());
    } else {
      c->Draw(0, 0, &glyph_);
    }
  } else if (HasState(rtl::csDesigning)) {
    c->Pen()->SetColor(gui::clGrayText);
    c->Pen()->SetStyle(gui::psDot);
    c->Brush()->SetColor(Color());
    c->Rectangle(ClientRect());
    c->Pen()->SetStyle(gui::psSolid);
  }
}

}  // namespace ui
